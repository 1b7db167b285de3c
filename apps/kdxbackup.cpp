// kdxbackup: see README.md, "The record-file tools".
#include "tools/backup_mains.h"

int main(int argc, char** argv) { return tv::tools::kdxbackup_main(argc, argv); }
