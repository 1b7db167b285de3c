// kdxchk: see README.md, "How to use each program".
#include "tools/checker.h"

int main(int argc, char** argv) { return tv::tools::kdxchk_main(argc, argv); }
