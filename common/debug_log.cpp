// The debug-log family, CDebugLog and the rotation routines over platform/.
#include "common/debug_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/clock.h"
#include "platform/dir.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/private_file.h"
#include "platform/process.h"
#include "platform/textfile.h"

namespace tv::common {

int32_t debug_logging_enabled = 0;
uint32_t last_log_exception_code = 0;
const void* last_log_exception_address = nullptr;

namespace {

// Seconds between 1601-01-01 and 1970-01-01 (file times count from 1601).
constexpr int64_t kEpochGap1601 = 11644473600LL;

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(size_t(n));
  return out;
}

// Both separators are accepted in names given to these routines.
size_t last_separator(std::string_view path) { return path.find_last_of("/\\"); }

platform::CalendarTime now_local() { return platform::local_calendar_time(platform::wall_time().seconds); }

// The C library's asctime form: "Thu Mar  5 14:02:09 2026\n".
std::string asctime_text(const platform::CalendarTime& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[t.weekday % 7],
                kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second, t.year);
  return buf;
}

// A name without a folder goes into the per-user log folder, made 0700.
std::string placed_in_log_folder(const std::string& name) {
  if (last_separator(name) != std::string::npos) return name;
  const std::string folder = debug_log_folder();
  (void)platform::private_folder_create(folder.c_str());
  return folder + "/" + name;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace

// ---- the debug-log family ------------------------------------------------

void debug_trace(const char*, ...) {}

void debug_log_printf(const char* format, ...) {
  if (debug_logging_enabled == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  (void)log_text_cap(std::move(text), 1000);
}

void debug_log_printf_long(const char* format, ...) {
  if (debug_logging_enabled == 0) return;
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  (void)log_text_cap(std::move(text), 2048);
}

void debug_log_cstring(std::string text) { (void)log_text_cap(std::move(text), 1000); }
void debug_log_cstring2(std::string text) { (void)log_text_cap(std::move(text), 1000); }
void debug_log_cstring3(std::string text) { (void)log_text_cap(std::move(text), 2048); }
void debug_log_cstring4(std::string text) { (void)log_text_cap(std::move(text), 2048); }

std::string log_text_cap(std::string text, int32_t n) {
  if (n < 0) n = 0;
  if (text.size() > size_t(n)) {
    const size_t full = text.size();
    text.resize(size_t(n));
    char marker[64];
    std::snprintf(marker, sizeof marker, "...[truncated at %d of %zu]", n, full);
    text += marker;
  }
  return text;
}

void debug_logging_off() { debug_logging_enabled = 0; }

// ---- CDebugLog -----------------------------------------------------------

std::string debug_log_folder() { return platform::state_folder() + "/log"; }

CDebugLog::~CDebugLog() { Close(); }

bool CDebugLog::open_file(const std::string& path, bool append) {
  if (fd_ >= 0) {
    platform::private_file_close(fd_);
    fd_ = -1;
  }
  int fd = -1;
  const int err = append ? platform::private_file_open_append(path.c_str(), &fd)
                         : platform::private_file_open(path.c_str(), true, &fd);
  if (err != 0) return false;
  fd_ = fd;
  path_ = path;
  return true;
}

void CDebugLog::put(std::string_view bytes) {
  const int err = platform::private_file_write(fd_, bytes.data(), bytes.size());
  if (err != 0) {
    last_log_exception_code = uint32_t(err);
    last_log_exception_address = this;
  }
}

bool CDebugLog::OpenDated(const std::string& base, const std::string& extension, bool lock, int32_t keep) {
  use_lock = lock ? 1 : 0;
  const platform::CalendarTime t = now_local();
  const std::string placed = placed_in_log_folder(base);
  char tail[64];
  std::snprintf(tail, sizeof tail, "_%04d%02d%02d_%08X.", t.year, t.month, t.day, platform::current_tid());
  const std::string name = placed + tail + extension;
  if (!open_file(name, false)) return false;
  if ((flags & kLogQuiet) == 0) put("Log file " + name + " created on " + asctime_text(t));
  const size_t sep = last_separator(name);
  if (sep != std::string::npos) {
    const std::string folder = name.substr(0, sep);
    const std::string stem = placed.substr(last_separator(placed) + 1);
    purge_old_files(folder, stem + "*" + extension, keep, 2);
  }
  return true;
}

bool CDebugLog::OpenRotating(const std::string& path_in, bool lock, int32_t keep) {
  use_lock = lock ? 1 : 0;
  const std::string path = placed_in_log_folder(path_in);
  const size_t dot = path.rfind('.');
  const size_t sep = last_separator(path);
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
    std::string folder, pattern;
    if (archive_existing_file(path, folder, pattern) && !folder.empty()) purge_old_files(folder, pattern, keep, 5);
  }
  if (!open_file(path, false)) return false;
  if ((flags & kLogQuiet) == 0) put("Log file " + path + " created on " + asctime_text(now_local()));
  return true;
}

bool CDebugLog::Reopen(const std::string& path_in, const char* mode, int32_t kind) {
  const std::string path = placed_in_log_folder(path_in);
  const bool append = mode != nullptr && mode[0] == 'a';
  if (!open_file(path, append)) return false;
  if ((flags & kLogQuiet) == 0) {
    const platform::CalendarTime t = now_local();
    if (kind == 2) {
      std::string line = "\n\nFile reopened for append at " + asctime_text(t);
      put(line);
    } else {
      put("Log file " + path + " created on " + asctime_text(t));
    }
  }
  return true;
}

void CDebugLog::WriteTimestamp() {
  const platform::CalendarTime t = now_local();
  char head[48];
  std::snprintf(head, sizeof head, "\n%02d/%02d %02d:%02d:%02d: ", t.month, t.day, t.hour, t.minute, t.second);
  put(head);
}

void CDebugLog::Write(std::string_view text) {
  if (fd_ < 0) return;
  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  if (use_lock != 0) guard.lock();
  if ((flags & kLogNoTimestamp) == 0) WriteTimestamp();
  else if ((flags & kLogNoBreak) == 0) put("\n");
  if (text.size() > size_t(kLogEntryCap)) put(log_text_cap(std::string(text), kLogEntryCap));
  else put(text);
  // Each entry goes straight to the file (no user-space buffer to flush).
}

void CDebugLog::Close() {
  if (fd_ < 0) return;
  if ((flags & kLogQuiet) == 0) put("\n\nLog file closed on " + asctime_text(now_local()));
  platform::private_file_close(fd_);
  fd_ = -1;
}

// ---- rotation routines ---------------------------------------------------

std::optional<FileList> list_files_sorted(const std::string& folder_in, const std::string& pattern, int32_t mode) {
  if (mode < 2 || mode > 7) return std::nullopt;
  const std::string folder = folder_in.empty() ? "/" : folder_in;
  platform::DirSearch* search = nullptr;
  if (platform::dir_search_open(folder.c_str(), pattern.c_str(), &search) != 0) return std::nullopt;
  FileList list{folder, pattern, mode, {}};
  std::vector<char> name(8192);
  while (platform::dir_search_next(search, name.data(), name.size()) == 0) {
    FileListEntry e;
    e.name = name.data();
    const std::string full = join(folder, e.name);
    platform::PathInfo info;
    if (platform::path_stat(full.c_str(), &info) != 0 || info.is_dir) continue;
    platform::PathTimes times;
    if (platform::path_times(full.c_str(), &times) == 0) e.written = times.written;
    if (mode >= 4) {
      std::string stripped = e.name;
      (void)split_numbered_name(stripped, mode <= 5 ? '-' : '_', e.number);
    }
    list.entries.push_back(std::move(e));
  }
  platform::dir_search_close(search);
  if (list.entries.empty()) return std::nullopt;
  // Oldest first (then by name) before the mode's order, so equal keys come
  // out the same on every listing and a purge among unnumbered files (the
  // dated archives of a rotating log) takes the oldest.
  std::sort(list.entries.begin(), list.entries.end(), [](const FileListEntry& a, const FileListEntry& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });
  std::stable_sort(list.entries.begin(), list.entries.end(), [mode](const FileListEntry& a, const FileListEntry& b) {
    switch (mode) {
      case 2: return a.written < b.written;
      case 3: return a.written > b.written;
      case 4:
      case 6: return a.number < b.number;
      default: return a.number > b.number;
    }
  });
  return list;
}

void purge_old_files(const std::string& folder, const std::string& pattern, int32_t keep, int32_t mode) {
  const std::optional<FileList> list = list_files_sorted(folder, pattern, mode);
  if (!list) return;
  if (keep < 0) keep = 0;
  const size_t excess = list->entries.size() > size_t(keep) ? list->entries.size() - size_t(keep) : 0;
  for (size_t i = 0; i < excess; ++i)
    (void)platform::file_remove(join(list->folder, list->entries[i].name).c_str());
}

int32_t numbered_version_of(std::string_view name, std::string_view base, char separator) {
  if (name == base) return 0;
  if (name.size() <= base.size() + 1 || name.substr(0, base.size()) != base || name[base.size()] != separator)
    return -1;
  const std::string_view digits = name.substr(base.size() + 1);
  if (digits.size() > 9) return -1;
  int32_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

void rotate_numbered_files(const std::string& folder, const std::string& pattern, char separator, int32_t maximum) {
  const std::string base = !pattern.empty() && pattern.back() == '*' ? pattern.substr(0, pattern.size() - 1) : pattern;
  if (base.find('.') == std::string::npos) return;
  const std::optional<FileList> list = list_files_sorted(folder, pattern, 5);
  if (!list) return;
  // The file and its own versions, highest number first; the listing's other
  // matches (prog.tvsrc.bak, prog.tvsrc-old) are left alone.
  std::vector<std::pair<int32_t, std::string>> own;
  for (const FileListEntry& e : list->entries) {
    const int32_t n = numbered_version_of(e.name, base, separator);
    if (n >= 0) own.emplace_back(n, e.name);
  }
  std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::string base_path = join(list->folder, base);
  for (const auto& [number, name] : own) {
    const std::string full = join(list->folder, name);
    if (number < maximum) {
      const std::string next = base_path + separator + std::to_string(number + 1);
      if (platform::file_copy_keep_mode(full.c_str(), next.c_str()) == 0 && number > 0)
        (void)platform::file_remove(full.c_str());
    } else if (number > 0) {
      (void)platform::file_remove(full.c_str());
    }
  }
}

bool archive_existing_file(const std::string& path, std::string& folder, std::string& pattern) {
  platform::PathTimes times;
  if (platform::path_times(path.c_str(), &times) != 0) return false;
  const size_t dot = path.rfind('.');
  const std::string stem = path.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  const platform::CalendarTime t = platform::local_calendar_time(times.written / 10000000 - kEpochGap1601);
  char date[48];
  std::snprintf(date, sizeof date, "%c%d%d%d", '_', t.month, t.day, t.year);
  const std::string archive_stem = stem + date;
  std::string target = archive_stem + "." + ext;
  for (int n = 0;; ++n) {
    const int err = platform::private_file_copy(path.c_str(), target.c_str());
    if (err == 0) {
      (void)platform::file_remove(path.c_str());
      break;
    }
    if (err != EEXIST) break;  // the new log then overwrites the old file
    target = archive_stem + "_" + std::to_string(n) + "." + ext;
  }
  const size_t sep = last_separator(stem);
  folder = sep == std::string::npos ? std::string() : stem.substr(0, sep);
  pattern = stem.substr(sep == std::string::npos ? 0 : sep + 1) + "*." + ext.substr(0, 3);
  if (ext.size() >= 3) pattern += "*";
  return true;
}

bool split_numbered_name(std::string& name, char separator, int32_t& number) {
  number = 0;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const size_t at = name.rfind(separator);
  if (at == std::string::npos || at < dot) return false;
  const std::string digits = name.substr(at + 1);
  if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return false;
  number = std::atoi(digits.c_str());
  name.resize(at);
  return true;
}

bool has_numbered_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || dash < dot) return false;
  const std::string_view digits = name.substr(dash + 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string_view> extension_of(std::string_view text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return text.substr(dot + 1);
}

void split_path_parts(std::string_view path, std::string& folder, std::string& name, std::string& extension) {
  const size_t sep = last_separator(path);
  folder = sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
  const std::string_view rest = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = rest.find('.');
  if (dot == std::string_view::npos) {
    name.clear();
    extension = std::string(rest);
  } else {
    name = std::string(rest.substr(0, dot));
    extension = std::string(rest.substr(dot + 1));
  }
}

}  // namespace tv::common
