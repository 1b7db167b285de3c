// The diagnostic calls made all over tv4gl (the debug-log family, whose sink is
// empty: no line leaves the process), CDebugLog, a writer of dated or rotating
// log files, and the file-rotation routines it and the development environment
// share. Log files are made mode 0600; a name without a folder goes into the
// per-user log folder (debug_log_folder, mode 0700). The family keeps only its
// switch; a CDebugLog opened with use_lock may be written from several threads.
// The rotation routines never change the working folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::common {

// ---- the debug-log family ------------------------------------------------

// Switch of debug_log_printf and debug_log_printf_long; 0 at start, and only
// debug_logging_off writes it.
extern int32_t debug_logging_enabled;
// errno of the last failed write or flush inside CDebugLog::Write (0: none),
// and the log it failed on.
extern uint32_t last_log_exception_code;
extern const void* last_log_exception_address;

// Does nothing at all.
void debug_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Format (printf rules) and hand to log_text_cap with 1000 / 2048 characters,
// only while debug_logging_enabled is nonzero.
void debug_log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_log_printf_long(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Take over a formatted text and hand it to log_text_cap with 1000 or 2048.
void debug_log_cstring(std::string text);
void debug_log_cstring2(std::string text);
void debug_log_cstring3(std::string text);
void debug_log_cstring4(std::string text);
// The text capped at n characters: a longer one keeps its first n characters
// followed by "...[truncated at n of length]". The family then drops it.
std::string log_text_cap(std::string text, int32_t n);
void debug_logging_off();

// ---- CDebugLog -----------------------------------------------------------

// Flag bits of CDebugLog (set before opening).
inline constexpr int32_t kLogNoTimestamp = 1;  // entries carry no timestamp
inline constexpr int32_t kLogNoBreak = 2;      // with 1: no line break before an entry
inline constexpr int32_t kLogQuiet = 4;        // no created, reopened or closed lines
inline constexpr int32_t kLogBinary = 8;       // no meaning on Linux (kept for callers)

// Longest text one CDebugLog::Write puts in the file; a longer one is cut by
// log_text_cap, so one runaway entry cannot fill the disk.
inline constexpr int32_t kLogEntryCap = 65536;

class CDebugLog {
 public:
  CDebugLog() = default;
  CDebugLog(const CDebugLog&) = delete;
  CDebugLog& operator=(const CDebugLog&) = delete;
  virtual ~CDebugLog();

  // Opens "<base>_YYYYMMDD_<thread id %08X>.<extension>" (emptied when it
  // exists) and purges the oldest files of that base down to `keep`.
  bool OpenDated(const std::string& base, const std::string& extension, bool use_lock, int32_t keep);
  // Archives an existing `path` under its last-write date, purges the archives
  // down to `keep`, and opens `path` anew.
  bool OpenRotating(const std::string& path, bool use_lock, int32_t keep);
  // Opens `path` with a C mode text ("w" empties, "a" appends); kind 2 writes
  // the reopened line. True when the file is open.
  bool Reopen(const std::string& path, const char* mode, int32_t kind);
  // Appends one entry: "\n<MM/DD hh:mm:ss>: " (flags permitting), then the text.
  void Write(std::string_view text);
  void WriteTimestamp();
  void Close();

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  [[nodiscard]] const std::string& path() const { return path_; }

  int32_t flags = 0;   // kLog* bits
  int32_t use_lock = 0;

 private:
  bool open_file(const std::string& path, bool append);
  void put(std::string_view bytes);

  int fd_ = -1;
  std::string path_;
  std::mutex lock_;
};

// The per-user folder of log files: $XDG_STATE_HOME/tarvex/log when that is an
// absolute path, else ~/.local/state/tarvex/log. Not created here.
std::string debug_log_folder();

// ---- rotation routines ---------------------------------------------------

struct FileListEntry {
  std::string name;     // file name as the folder lists it
  int64_t written = 0;  // last-write time, 100-ns units since 1601
  int32_t number = 0;   // numbered-name suffix (modes 4..7), else 0
};
struct FileList {
  std::string folder;
  std::string pattern;
  int32_t mode = 0;
  std::vector<FileListEntry> entries;  // in the mode's order
};

// The files (not folders) of `folder` matching `pattern` ("*", "?"), ordered by
// mode: 2 oldest first, 3 newest first, 4/6 number ascending, 5/7 descending
// (numbers after '-' for 4/5, '_' for 6/7); equal keys keep oldest-first order. None
// for an invalid mode, a folder that can't be read or no match.
std::optional<FileList> list_files_sorted(const std::string& folder, const std::string& pattern, int32_t mode);
// Deletes files from the head of the sorted list until `keep` remain.
void purge_old_files(const std::string& folder, const std::string& pattern, int32_t keep, int32_t mode);
// The number of `name` as a numbered version of `base` (both without a
// folder): 0 for base itself, n for base + separator + digits (at most 9),
// -1 for every other name (prog.tvsrc.bak and prog.tvsrc-x are not versions
// of prog.tvsrc).
[[nodiscard]] int32_t numbered_version_of(std::string_view name, std::string_view base, char separator);
// Shifts the numbered versions of one file up. `pattern` is the file's name
// followed by "*" (REQUIRES: no other wildcard); only that file and its own
// versions (numbered_version_of) are touched, from the highest number down:
// a version n below `maximum` is copied to n + 1 (never over an existing name)
// and deleted once copied, the file itself copied to -1 and kept; versions at
// or above `maximum` are deleted. The file itself is never deleted (at 0 it is
// neither copied nor deleted) and a name without "." gets no versions. Copies
// keep the source's permission bits. Failures are not reported.
void rotate_numbered_files(const std::string& folder, const std::string& pattern, char separator, int32_t maximum);
// Copies an existing `path` to "<stem>_<month><day><year>.<ext>" (then "_0",
// "_1" ... on a clash) and deletes it. Returns true when the file existed and
// was archived; then `folder` and `pattern` name its archives ("app*.log*").
bool archive_existing_file(const std::string& path, std::string& folder, std::string& pattern);
// "prog.tvsrc-3" with '-' gives 3 and "prog.tvsrc"; false (number 0) otherwise.
bool split_numbered_name(std::string& name, char separator, int32_t& number);
// The version-file test: the text after the last "." holds a "-" and only
// digits follow the last "-" (an empty tail counts); no "." is never one.
bool has_numbered_extension(std::string_view name);
// The text after the last '.' that follows the first character; none without.
std::optional<std::string_view> extension_of(std::string_view text);
// folder = before the last separator; name/extension split at the rest's first
// '.'; a name without '.' gives an empty name and the whole name as extension.
void split_path_parts(std::string_view path, std::string& folder, std::string& name, std::string& extension);

}  // namespace tv::common
