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

}  // namespace tv::tools
