// File-specification resolution, the default directory, folder creation and
// wildcard matching.
#include "runtime/filespec.h"

#include <cerrno>
#include <vector>

#include "platform/dir.h"
#include "platform/textfile.h"
#include "runtime/descriptor.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "runtime/sys_fail.h"

namespace tv::runtime {

namespace {

LogicalTranslator g_translator = nullptr;
OsErrorMapper g_mapper = nullptr;
std::string g_default_directory;

constexpr size_t kMaxSpec = 8191;
constexpr int kMaxLevels = 64;

struct Split {
  std::string folder;  // with its final "/", or empty
  std::string name;
  std::string type;    // with its ".", or empty
};

Split split(const std::string& s) {
  Split out;
  size_t slash = s.rfind('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  out.folder = s.substr(0, name_at);
  std::string rest = s.substr(name_at);
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos || dot == 0) {  // a leading dot names the file (".profile")
    out.name = rest;
  } else {
    out.name = rest.substr(0, dot);
    out.type = rest.substr(dot);
  }
  return out;
}

// Removes "." and ".." components and doubled separators of an absolute path.
std::string normalise(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  if (!path.empty() && path.back() == '/') out += "/";
  if (out.empty()) out = "/";
  return out;
}

// Expands a device part; 0, or ENODEV for a device that is not a logical name.
int expand_device(std::string* s) {
  size_t colon = s->find(':');
  if (colon == std::string::npos || colon == 0) return 0;
  if (s->find('/') < colon) return 0;             // a colon inside a folder or name
  if (s->compare(colon, 3, "://") == 0) return 0;  // a scheme, not a device
  if (logical$expand_path(s) > 0) return 0;
  return ENODEV;
}

}  // namespace

void folder_slashes(std::string* path) {
  for (char& c : *path)
    if (c == '\\') c = '/';
}

void set_logical_translator(LogicalTranslator translator) { g_translator = translator; }

int32_t logical$expand_path(std::string* path) {
  size_t colon = path->find(':');
  if (colon == std::string::npos || colon == 0 || g_translator == nullptr) return 0;
  std::string_view name(path->data(), colon);
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return 0;
  if (path->compare(colon, 3, "://") == 0) return 0;
  std::string value;
  if (!g_translator(name, &value)) return 0;
  std::string rest = path->substr(colon + 1);
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  if (!value.empty() && value.back() != '/' && value.back() != '\\') value += '/';
  *path = value + rest;
  return static_cast<int32_t>(path->size());
}

void set_os_error_mapper(OsErrorMapper mapper) { g_mapper = mapper; }

int32_t map_os_error(int32_t os_error) {
  if (g_mapper != nullptr) return g_mapper(os_error);
  return os_error == 0 ? 0 : tv::status::FILEERROR;
}

void set$default$directory(std::string_view directory) {
  g_default_directory.assign(directory);
  folder_slashes(&g_default_directory);
  if (g_default_directory.empty() || g_default_directory.back() != '/') g_default_directory += '/';
}

const std::string& default_directory() {
  if (g_default_directory.empty()) {
    char buffer[8194];
    if (platform::current_directory(buffer, sizeof buffer) == 0)
      set$default$directory(buffer);
    else
      set$default$directory("/");
  }
  return g_default_directory;
}

int filespec$merge(std::string_view spec_in, std::string_view def_in, std::string* out, FileSpecParts* parts) {
  return filespec$merge_in(spec_in, def_in, default_directory(), out, parts);
}

int filespec$merge_in(std::string_view spec_in, std::string_view def_in, std::string_view directory, std::string* out,
                      FileSpecParts* parts) {
  std::string spec(spec_in), def(def_in);
  folder_slashes(&spec);
  folder_slashes(&def);
  bool relative_to_default = false;
  if (!spec.empty() && spec[0] == '@') {
    spec.erase(0, 1);
    relative_to_default = true;
    while (!spec.empty() && spec[0] == '/') spec.erase(0, 1);
  }
  if (int st = expand_device(&spec); st != 0) return st;
  if (int st = expand_device(&def); st != 0) return st;
  folder_slashes(&spec);  // logical values may use either separator
  folder_slashes(&def);
  Split s = split(spec), d = split(def);
  std::string folder = s.folder.empty() ? d.folder : s.folder;
  std::string name = s.name.empty() ? d.name : s.name;
  std::string type = s.type.empty() ? d.type : s.type;
  if (relative_to_default || folder.empty() || folder[0] != '/') {
    std::string base(directory);
    folder_slashes(&base);
    if (base.empty() || base.back() != '/') base += '/';
    folder = base + folder;
  }
  folder = normalise(folder);
  if (folder.back() != '/') folder += '/';
  std::string result = folder + name + type;
  if (result.size() > kMaxSpec) return ENAMETOOLONG;
  if (parts != nullptr) {
    parts->device = 0;
    parts->folder = static_cast<int32_t>(folder.size());
    parts->name = static_cast<int32_t>(name.size());
    parts->type = static_cast<int32_t>(type.size());
  }
  *out = std::move(result);
  return 0;
}

std::string include$file_spec(std::string_view name, bool library) {
  std::string spec(name);
  folder_slashes(&spec);
  const size_t slash = spec.rfind('/');
  const size_t dot = spec.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) spec += library ? ".tvlib" : ".tvinc";
  return spec;
}

int filespec$resolve(std::string_view spec, std::string_view def, std::string* out, FileSpecParts* parts) {
  int st = filespec$merge(spec, def, out, parts);
  last_system_error.store(st);
  if (st == 0) return 0;
  if (st == ENODEV) return tv::status::BADDIRNAME;
  if (st == ENAMETOOLONG) return tv::status::BADFILENAME;
  return map_os_error(st);
}

int filespec$resolve(const DESC_S* spec, const DESC_S* def, DESC_S* target, FileSpecParts* parts) {
  int32_t ls = 0, ld = 0;
  char *ps = nullptr, *pd = nullptr;
  str$text(const_cast<DESC_S*>(spec), &ls, &ps);
  if (def != nullptr) str$text(const_cast<DESC_S*>(def), &ld, &pd);
  std::string out;
  int st = filespec$resolve(std::string_view(ps == nullptr ? "" : ps, ls),
                            std::string_view(pd == nullptr ? "" : pd, ld), &out, parts);
  if (st != 0) return st;
  int cs = str$copy_text(target, static_cast<int32_t>(out.size()), out.data());
  return cs;
}

int make_directory_path(std::string_view path_in) {
  std::string path(path_in);
  folder_slashes(&path);
  size_t last = path.rfind('/');
  if (last == std::string::npos) return -1;
  path.resize(last + 1);
  int levels = 0;
  int st = -1;
  for (size_t i = 1; i < path.size() && levels < kMaxLevels; ++i) {
    if (path[i] != '/') continue;
    ++levels;
    std::string folder = path.substr(0, i);
    int rc = platform::dir_create(folder.c_str(), false);
    st = (rc == 0 || rc == EEXIST) ? 0 : -1;
  }
  if (levels == 0) return 0;  // the root exists
  return st;
}

namespace {

// The first entry of folder whose name matches pattern (our wildcard rules),
// or an empty name; skips ".".
struct Search {
  platform::DirSearch* handle = nullptr;
  std::string folder;
  std::string pattern;
};
Search g_search[2];

void end_search(Search* s) {
  if (s->handle != nullptr) platform::dir_search_close(s->handle);
  s->handle = nullptr;
}

std::string next_match(Search* s) {
  char name[4096];
  while (s->handle != nullptr && platform::dir_search_next(s->handle, name, sizeof name) == 0) {
    std::string_view n(name);
    if (n == ".") continue;
    if (!wildcard$match(s->pattern, n)) continue;
    std::string out = s->folder + std::string(n);
    if (out.size() > 256) out.resize(256);
    return out;
  }
  end_search(s);
  return {};
}

bool start_search(Search* s, std::string_view spec) {
  end_search(s);
  std::string resolved;
  if (filespec$resolve(spec, std::string_view(), &resolved, nullptr) != 0) return false;
  size_t slash = resolved.rfind('/');
  s->folder = resolved.substr(0, slash + 1);
  s->pattern = resolved.substr(slash + 1);
  return platform::dir_search_open(s->folder.c_str(), "*", &s->handle) == 0;
}

}  // namespace

int file_info_item(int64_t* result, std::string_view spec, int item) {
  if (item < 1 || item > 7) fail_with_message("file_info_item: unknown item");
  std::string resolved;
  if (int st = filespec$resolve(spec, std::string_view(), &resolved, nullptr); st != 0) return st;
  if (resolved.size() > 8192) return tv::status::BADFILENAME;
  Search s;
  std::string found;
  if (start_search(&s, resolved)) found = next_match(&s);
  end_search(&s);
  if (found.empty()) {
    last_system_error.store(ENOENT);
    return map_os_error(ENOENT);
  }
  platform::PathTimes times;
  if (int st = platform::path_times(found.c_str(), &times); st != 0) {
    last_system_error.store(st);
    return map_os_error(st);
  }
  switch (item) {
    case 2: *result = times.created; break;
    case 4: *result = times.written; break;
    case 5: *result = times.accessed; break;
    case 6: *result = 1; break;
    case 7: *result = static_cast<int64_t>(times.size); break;
    default: *result = 0;
  }
  return 0;
}

std::string dir$find_next(std::string_view spec, int context) {
  if (context == 0 || context == 1 || context < 0) {
    Search* s = &g_search[context == 0 ? 0 : 1];
    if (!start_search(s, spec)) return {};
    return next_match(s);
  }
  Search* s = &g_search[1];
  if (s->handle == nullptr && !start_search(s, spec)) return {};
  return next_match(s);
}

bool wildcard$match(std::string_view pattern, std::string_view name) {
  if (name == "..") return false;
  if (pattern.empty() || pattern == "*") return true;
  auto same = [](char a, char b) {
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    return a == b;
  };
  size_t p = 0, n = 0;
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*') {
      if (p + 1 == pattern.size()) return true;  // the rest of the name, none included
      // The run up to the next wildcard, sought at its first occurrence only.
      size_t run_end = pattern.find_first_of("*%", p + 1);
      if (run_end == std::string_view::npos) run_end = pattern.size();
      std::string_view run = pattern.substr(p + 1, run_end - p - 1);
      if (run.empty()) {
        ++p;
        continue;
      }
      bool found = false;
      for (size_t at = n; at + run.size() <= name.size(); ++at) {
        size_t k = 0;
        while (k < run.size() && same(run[k], name[at + k])) ++k;
        if (k == run.size()) {
          n = at + run.size();
          found = true;
          break;
        }
      }
      if (!found) return false;
      p = run_end;
      continue;
    }
    if (n >= name.size()) return false;
    if (c != '%' && !same(c, name[n])) return false;
    ++p;
    ++n;
  }
  return n == name.size();
}

}  // namespace tv::runtime
