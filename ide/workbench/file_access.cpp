// TVDEV's file-name resolution and file-dialog helpers (see file_access.h).
#include "ide/workbench/file_access.h"

#include <algorithm>

#include "platform/file.h"
#include "runtime/filespec.h"

namespace tv::ide {

std::string resolve_file_name(std::string_view name, std::string_view def) {
  std::string out;
  runtime::FileSpecParts parts;
  if (runtime::filespec$merge(name, def, &out, &parts) != 0) return std::string();
  return out;
}

int read_file_bytes(const std::string& path, std::string* out) {
  out->clear();
  int fd = -1;
  if (const int error = platform::file_open(path.c_str(), platform::kFileRead, &fd); error != 0) return error;
  uint64_t size = 0;
  int error = platform::file_size(fd, &size);
  if (error == 0) out->resize(static_cast<size_t>(size));
  size_t have = 0;
  while (error == 0 && have < out->size()) {
    size_t done = 0;
    error = platform::file_pread(fd, out->data() + have, out->size() - have, have, &done);
    if (done == 0) break;
    have += done;
  }
  platform::file_close(fd);
  out->resize(have);
  return error;
}

std::string log_dialog_initial_name(std::string_view name, std::string_view def) {
  std::string out = resolve_file_name(name, def);
  if (out.empty()) out.assign(name);
  // No drive letters here: a "name:" prefix left standing is an
  // untranslated logical name, and the name is shown without it.
  const size_t colon = out.find(':');
  if (colon != std::string::npos && out.compare(colon, 3, "://") != 0) {
    size_t rest = colon + 1;
    while (rest < out.size() && (out[rest] == '/' || out[rest] == '\\')) ++rest;
    out.erase(0, rest);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> split_filter(std::string_view filter) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == std::string_view::npos) bar = filter.size();
    pieces.emplace_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (pieces[i].empty()) break;   // "||" ends the list
    out.emplace_back(pieces[i], pieces[i + 1]);
  }
  return out;
}

std::vector<std::string> include_opener_names(const std::vector<std::string>& includes,
                                              std::string_view source_folder) {
  std::vector<std::string> names;
  for (const std::string& include : includes) {
    std::string path = resolve_file_name(include, source_folder);
    if (!path.empty()) names.push_back(std::move(path));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace tv::ide
