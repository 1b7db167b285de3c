// kdxerr2text: see README.md, "The record-file tools".
#include "tools/tool_mains.h"

int main(int argc, char** argv) { return tv::tools::kdxerr2text_main(argc, argv); }
