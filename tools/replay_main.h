// The main of kdxreplay, which replays a record journal onto its file or a
// replacement (apps/kdxreplay.cpp calls it; tests run it in-process). Prints to
// standard output and returns the exit code.
#pragma once

namespace tv::tools {

// kdxreplay jnlfile [numrecs] [filetoopen] [flags] [errrec]: 0 after a complete
// replay (the journal's end or numrecs records), 2 after a replay error, 1 for
// the usage text and a journal that cannot be opened, 999 for status 234.
int kdxreplay_main(int argc, char** argv);

}  // namespace tv::tools
