// The mains of the backup and restore programs. The programs in apps/ call
// them; tests run them in-process. Each prints to standard output (progress on
// standard error when it is a terminal) and returns the exit code.
#pragma once

#include <cstdint>

namespace tv::tools {

// kdxbackup infilespecs outfilepath [description] [flags] [nbackup] [ncopy]
// | kdxbackup -include filewithspecs [description] [flags] [nbackup] [ncopy].
int kdxbackup_main(int argc, char** argv);
// kdxrestore infilespecs outfilepath [flags] | kdxrestore -include filewithspecs [flags].
int kdxrestore_main(int argc, char** argv);

// Test hook, null outside tests: called with the file's lock-table section and
// block 0 each time the bucket walk has let the operation lock go (writers may
// run), and with a bucket's first block each time the writers are told the
// bucket is copied.
extern void (*kdxbackup_test_hook)(void* section, uint32_t block);
// For tests: called before the walk reads each bucket of a round (nullptr for
// none). A hook that sleeps widens the time a writer let go meanwhile has to
// write the buckets the walk has yet to read.
void kdxbackup_set_read_hook(void (*hook)());

struct WriteBehindLimits;
// For tests: the sizes (and write hook) of the output's write-behind for the
// backups that start after it (nullptr: the defaults).
void kdxbackup_set_output_limits(const WriteBehindLimits* limits);

}  // namespace tv::tools
