// kdx2fdl: see README.md, "How to use each program".
#include "tools/fdl_mains.h"

int main(int argc, char** argv) { return tv::tools::kdx2fdl_main(argc, argv); }
