// FILESPEC$ (FILEINFO$) and FINDFILE$: parts of a resolved file
// specification, one fact about a file or its contents, and the two wildcard
// searches. In safe mode the decision is taken on the resolved path (links
// followed), so no spelling of a name reaches a file outside the safe folder.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "builtins/file_functions.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "runtime/channel_block.h"
#include "runtime/filespec.h"
#include "runtime/safe_mode.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

constexpr const char* kKeywords[] = {"device",          "directory",   "name",         "type",
                                     "version",         "location",    "all",          "backup_date",
                                     "creation_date",   "expiration_date", "revision_date", "access_date",
                                     "revision",        "size",        "contents"};

enum PartFlag : unsigned { kDevice = 1, kFolder = 2, kName = 4, kType = 8, kVersion = 16 };

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

// fileinfo$parse_parts: part flags and information item (0 none, 1..8) of a
// parts text; 0 or 336.
int fileinfo$parse_parts(std::string_view parts, unsigned* flags, int* item) {
  *flags = 0;
  *item = 0;
  if (parts.empty()) parts = "all";
  int pieces = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = parts.find(',', start);
    std::string_view piece = parts.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    int position = 0;
    for (int k = 0; k < 15; ++k)
      if (same_word(piece, kKeywords[k])) position = k + 1;
    if (position == 0) return status::BADFORMAT;
    ++pieces;
    switch (position) {
      case 1: *flags |= kDevice; break;
      case 2: *flags |= kFolder; break;
      case 3: *flags |= kName; break;
      case 4: *flags |= kType; break;
      case 5: *flags |= kVersion; break;
      case 6: *flags |= kDevice | kFolder; break;
      case 7: *flags |= kDevice | kFolder | kName | kType | kVersion; break;
      case 15:
        *flags |= kDevice | kFolder | kName | kType | kVersion;
        *item = 8;
        break;
      default: *item = position - 7; break;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return *item != 0 && pieces > 1 ? status::BADFORMAT : 0;
}

namespace {

std::string local_time_text(int64_t units_since_1601) {
  const time_t t = time_t(units_since_1601 / 10000000 - 11644473600LL);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return "16010101 000000";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

// FILESPEC$ worker: 0 with the result text, or a status.
int fileinfo$get(std::string_view spec, std::string_view parts, std::string_view def, std::string& out) {
  out.clear();
  unsigned flags;
  int item;
  if (int st = fileinfo$parse_parts(parts, &flags, &item); st != 0) return st;
  std::string full;
  runtime::FileSpecParts p;
  if (int st = runtime::filespec$resolve(spec, def, &full, &p); st != 0) return st;
  if (item == 0) {
    size_t at = 0;
    const int32_t lengths[4] = {p.device, p.folder, p.name, p.type};
    const unsigned bits[4] = {kDevice, kFolder, kName, kType};
    for (int k = 0; k < 4; ++k) {
      if (flags & bits[k]) out.append(full, at, size_t(lengths[k]));
      at += size_t(lengths[k]);
    }
    return 0;
  }
  if (item <= 7) {
    int64_t value = 0;
    if (runtime::file_info_item(&value, full, item) != 0) return 0;  // no such file: ""
    if (item == 6) out = "1";
    else if (item == 7) out = std::to_string(value);
    else out = local_time_text(value);
    return 0;
  }
  int64_t size = 0;
  if (runtime::file_info_item(&size, full, 7) != 0) return 0;
  if (size >= runtime::kMaxStringLength) return status::STROVF;
  std::ifstream in(full, std::ios::binary);
  if (!in) return 0;
  out.resize(size_t(size));
  in.read(out.data(), std::streamsize(size));
  out.resize(size_t(in.gcount()));
  return 0;
}

// FILESPEC$(spec [, parts = "all" [, default = ""]]) and FILEINFO$.
uint8_t* fn$fileinfo$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const ArgText parts = f.has(2) ? arg_text(f.string(2)) : ArgText{};
  const ArgText def = f.has(3) ? arg_text(f.string(3)) : ArgText{};
  const std::string_view spec(s.p, size_t(s.n)), d(def.p, size_t(def.n));
  if (runtime::safe_mode$check_path(spec) != 0)
    runtime::signal_error_text(status::NOTALLOWED, "Accessing this file is not allowed in SAFE mode");
  std::string out;
  IntrinsicFrame::check(fileinfo$get(spec, std::string_view(parts.p, size_t(parts.n)), d, out));
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

// FINDFILE$(spec [, search = 0]): 0 and 1 start a search in that context, 2
// and up continue context 1; "" when nothing (more) matches.
uint8_t* fn$findfile$() {
  IntrinsicFrame f;
  const ArgText s = arg_text(f.string(1));
  const int32_t search = f.has(2) ? f.integer(2) : 0;
  const std::string_view spec(s.p, size_t(s.n));
  if (search < 2 && runtime::safe_mode$check_path(spec) != 0)
    runtime::signal_error_text(status::NOTALLOWED, "This file specification is not allowed in SAFE mode");
  const std::string out = runtime::dir$find_next(spec, search);
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
