// The mains of the backup and restore programs. The programs in apps/ call
// them; tests run them in-process. Each prints to standard output (progress on
// standard error when it is a terminal) and returns the exit code.
#pragma once

namespace tv::tools {

// kdxbackup infilespecs outfilepath [description] [flags] [nbackup] [ncopy]
// | kdxbackup -include filewithspecs [description] [flags] [nbackup] [ncopy].
int kdxbackup_main(int argc, char** argv);
// kdxrestore infilespecs outfilepath [flags] | kdxrestore -include filewithspecs [flags].
int kdxrestore_main(int argc, char** argv);

// For tests: called before the walk reads each bucket of a round (nullptr for
// none). A hook that sleeps widens the time a writer let go meanwhile has to
// write the buckets the walk has yet to read.
void kdxbackup_set_read_hook(void (*hook)());

struct WriteBehindLimits;
// For tests: the sizes (and write hook) of the output's write-behind for the
// backups that start after it (nullptr: the defaults).
void kdxbackup_set_output_limits(const WriteBehindLimits* limits);

}  // namespace tv::tools
