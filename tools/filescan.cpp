// File scans over the engine's directory search.
#include "tools/filescan.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "kdx/os_layer.h"

namespace tv::tools {

namespace {

bool ends_with_nocase(const char* name, const char* suffix) {
  const size_t n = std::strlen(name);
  const size_t s = std::strlen(suffix);
  return s <= n && ::strcasecmp(name + n - s, suffix) == 0;
}

// Scans one file pattern into the scan's list.
kdx::KDX_STATUS scan_one(kdxtool_filescan* scan, const std::string& spec) {
  if (spec.empty() || spec.size() >= kMaxFilespec) return kdx::ks::BADFILESPEC;
  std::memcpy(scan->spec, spec.c_str(), spec.size() + 1);
  // The full directory of the file pattern itself, not of a folder it names.
  char dir[kMaxFilespec];
  kdxtool_path_dir(spec.c_str(), dir);
  kdxtool_path_normal_dir(dir[0] != '\0' ? dir : ".", scan->dir);
  kdx::kdx_os_text_after_wildcard(scan->spec, scan->suffix);
  kdx::KdxSearch search;
  char hit[kMaxFilespec];
  int found = kdx::kdx_os_search_start(&search, scan->spec, hit);
  while (found == 1) {
    char name[kMaxFilespec];
    kdxtool_path_name(hit, name);
    std::string full = std::string(scan->dir) + name;
    if (ends_with_nocase(full.c_str(), scan->suffix)) scan->names.push_back(std::move(full));
    found = kdx::kdx_os_search_next(&search, hit);
  }
  kdx::kdx_os_search_end(&search);
  return kdx::ks::SUCCESS;
}

}  // namespace

kdx::KDX_STATUS kdxtool_filescan_open(kdxtool_filescan** out, const char* spec) {
  auto scan = std::make_unique<kdxtool_filescan>();
  const kdx::KDX_STATUS st = scan_one(scan.get(), spec);
  *out = kdx::kdx_ok(st) ? scan.release() : nullptr;
  return st;
}

kdx::KDX_STATUS kdxtool_filescan_open_list(kdxtool_filescan** out, const char* list) {
  *out = nullptr;
  auto scan = std::make_unique<kdxtool_filescan>();
  const std::string text(list);
  size_t items = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    if (!item.empty()) {
      const kdx::KDX_STATUS st = scan_one(scan.get(), item);
      if (!kdx::kdx_ok(st)) return st;
      ++items;
    }
    start = comma + 1;
  }
  if (items == 0) return kdx::ks::BADFILESPEC;
  *out = scan.release();
  return kdx::ks::SUCCESS;
}

int kdxtool_filescan_first(kdxtool_filescan* scan, char* name) {
  scan->cursor = 0;
  return kdxtool_filescan_next(scan, name);
}

int kdxtool_filescan_next(kdxtool_filescan* scan, char* name) {
  if (scan->cursor >= scan->names.size()) {
    scan->cursor = 0;
    name[0] = '\0';
    return 0;
  }
  const std::string& n = scan->names[scan->cursor++];
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 1;
}

void kdxtool_filescan_close(kdxtool_filescan* scan) { delete scan; }

}  // namespace tv::tools
