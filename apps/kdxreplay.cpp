// kdxreplay: see README.md, "Recovering a file from a backup and its journal".
#include "tools/replay_main.h"

int main(int argc, char** argv) { return tv::tools::kdxreplay_main(argc, argv); }
