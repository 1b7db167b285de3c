// kdxrestore: see README.md, "The record-file tools".
#include "tools/backup_mains.h"

int main(int argc, char** argv) { return tv::tools::kdxrestore_main(argc, argv); }
