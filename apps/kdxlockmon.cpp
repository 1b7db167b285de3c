// kdxlockmon: see README.md, "The record-file tools".
#include "tools/tool_mains.h"

int main(int argc, char** argv) { return tv::tools::kdxlockmon_main(argc, argv); }
