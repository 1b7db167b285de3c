// File specifications: the one resolution step every file name passes before it
// reaches the file system (logical-name device part expanded, missing parts taken
// from a default, "@" names taken relative to the default directory, the result
// made a full path), the folders made for a new file, and the OS-error mapping
// hook. On Linux both "\" and "/" separate folders, "/" is emitted, and the case
// of names is kept (file systems here are case-sensitive).
// Thread safety: interpreter thread only; the default directory is process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::runtime {

struct DESC_S;

// Lengths of the parts of a resolved specification: device (always 0 on Linux,
// logical devices are expanded), folder (with its final "/"), name, type (with
// its ".").
struct FileSpecParts {
  int32_t device = 0;
  int32_t folder = 0;
  int32_t name = 0;
  int32_t type = 0;
};

// folder_slashes: every "\" of path becomes "/". Both separate folders here;
// the file system is given "/" only. The one rule every place that hands a
// program's file name to the file system follows.
void folder_slashes(std::string* path);

// The logical-name translator (the registry of the console runtime). Answers
// true with the value when the name is defined. Default: no names defined.
using LogicalTranslator = bool (*)(std::string_view name, std::string* value);
void set_logical_translator(LogicalTranslator translator);

// logical$expand_path: a leading "name:" (not a "scheme://") whose name is a
// defined logical name is replaced by its value followed by "/". Returns the new
// length, or 0 when nothing was expanded.
int32_t logical$expand_path(std::string* path);

// The OS-error mapper (the status table's map$os_error, installed at start-up).
// Default: 0 -> 0, anything else -> 324 FILEERROR.
using OsErrorMapper = int32_t (*)(int32_t os_error);
void set_os_error_mapper(OsErrorMapper mapper);
int32_t map_os_error(int32_t os_error);

// The current default directory ("/" terminated). Read from the process on the
// first resolution; SET DEFAULT replaces it.
void set$default$directory(std::string_view directory);
const std::string& default_directory();

// filespec$merge: merges spec with def against the default directory into out.
// Answers 0, ENODEV when the file specification (or default) names a device part that is not a
// defined logical name, ENAMETOOLONG past 8191 bytes.
int filespec$merge(std::string_view spec, std::string_view def, std::string* out, FileSpecParts* parts);

// filespec$merge_in: filespec$merge with `directory` in place of the default
// directory ("@" names and relative folders are taken from it): a tool that
// resolves names as a program run in that folder would.
int filespec$merge_in(std::string_view spec, std::string_view def, std::string_view directory, std::string* out,
                      FileSpecParts* parts);

// include$file_spec: an include name as a source writes it, made a file
// specification: "\" becomes "/" and a last part without "." gets the
// default type (".tvlib" for a library, else ".tvinc"). The compiler's
// include opener and TVDEV's include scanner both name files through it.
std::string include$file_spec(std::string_view name, bool library);

// filespec$resolve: merges and maps the status through the OS-error table.
// Returns 0 or a run-time error number (282 BADDIRNAME for an unknown device,
// 314 BADFILENAME for an over-long name). The status is kept as the last system
// error.
int filespec$resolve(std::string_view spec, std::string_view def, std::string* out, FileSpecParts* parts);
int filespec$resolve(const DESC_S* spec, const DESC_S* def, DESC_S* target, FileSpecParts* parts);

// make_directory_path: creates every folder along the path before its last "/"
// (at most 64 levels; folders that exist are no fault). 0 when the deepest
// folder exists afterwards, -1 otherwise.
int make_directory_path(std::string_view path);

// file_info_item: facts about the first file matching spec (wildcards in
// the name allowed): items 1 and 3 give 0, 2 the creation time, 4 the last
// write, 5 the last access (100-ns units since 1601), 6 gives 1, 7 the size.
// 0 or a run-time error (the resolution's, 314 past 8192 bytes, 309 and the
// like for no match). Another item ends the run (SYS$FAIL).
int file_info_item(int64_t* result, std::string_view spec, int item);

// dir$find_next: the next path matching spec. Context 0 and 1 (or negative)
// start a new search of that context; 2 and more continue context 1 (or start
// it). An empty result ends the search; failures give the empty result too.
std::string dir$find_next(std::string_view spec, int context);

// wildcard$match: "%" one character, "*" a run; letters A-Z without case.
bool wildcard$match(std::string_view pattern, std::string_view name);

}  // namespace tv::runtime
