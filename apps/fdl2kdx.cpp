// fdl2kdx: see README.md, "How to use each program".
#include "tools/fdl_mains.h"

int main(int argc, char** argv) { return tv::tools::fdl2kdx_main(argc, argv); }
