// Registry path texts over the file-backed store, logical names and the copy of
// the ini file's logicals (see registry.h).
#include "console/registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/dir.h"
#include "platform/registry_store.h"
#include "platform/std_stream.h"
#include "platform/textfile.h"
#include "runtime/filespec.h"
#include "runtime/logical_names.h"
#include "runtime/registry_hooks.h"
#include "runtime/symbols.h"

namespace tv::console {

namespace {

constexpr std::string_view kStampPath = "hkey_current_user\\software\\tv4gl\\ini_revision_time";

struct RootRow {
  std::string_view name;
  RegistryRoot root;
};
constexpr RootRow kRoots[] = {
    {"HKEY_LOCAL_MACHINE", RegistryRoot::kLocalMachine},   {"HKEY_CLASSES_ROOT", RegistryRoot::kClassesRoot},
    {"HKEY_DYN_DATA", RegistryRoot::kDynData},             {"HKEY_CURRENT_USER", RegistryRoot::kCurrentUser},
    {"HKEY_CURRENT_CONFIG", RegistryRoot::kCurrentConfig}, {"HKEY_USERS", RegistryRoot::kUsers},
    {"HKEY_PERFORMANCE_DATA", RegistryRoot::kPerformanceData},
};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The trees a root reads, newest first: the current user's volatile keys
// shadow its persistent ones. Roots the system has no place for read nothing.
int trees_of(RegistryRoot root, platform::RegistryTree* out) {
  switch (root) {
    case RegistryRoot::kCurrentUser:
      out[0] = platform::RegistryTree::kVolatile;
      out[1] = platform::RegistryTree::kCurrentUser;
      return 2;
    case RegistryRoot::kLocalMachine:
      out[0] = platform::RegistryTree::kMachine;
      return 1;
    default:
      return 0;
  }
}

int read_value(RegistryRoot root, std::string_view key, std::string_view value, std::string* out) {
  platform::RegistryTree trees[2];
  const int n = trees_of(root, trees);
  int st = ENOENT;
  for (int i = 0; i < n; ++i) {
    st = platform::registry_read(trees[i], key, value, out);
    if (st != ENOENT) return st;
  }
  return st;
}

// Leading characters below "!" are dropped; so is the text after a NUL.
std::string_view trimmed(std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  while (!text.empty() && static_cast<unsigned char>(text[0]) < '!') text.remove_prefix(1);
  return text;
}

}  // namespace

RegistryPath registry$resolve_path(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text[0] == '\\') text.remove_prefix(1);
  RegistryPath p;
  std::string_view rest = text;
  const size_t slash = text.find('\\');
  if (slash != std::string_view::npos) {
    const std::string_view segment = text.substr(0, slash);
    for (const RootRow& row : kRoots) {
      if (segment.size() > row.name.size()) continue;
      bool match = true;
      for (size_t i = 0; i < segment.size() && match; ++i) match = upper(segment[i]) == row.name[i];
      if (match) {
        p.root = row.root;
        rest = text.substr(slash + 1);
        break;
      }
    }
  }
  // No root: the current user, for reads and writes alike.
  p.remainder.assign(rest);
  const size_t last = rest.rfind('\\');
  if (last == std::string_view::npos) {
    p.value.assign(rest);
  } else if (last + 1 == rest.size()) {
    p.value.assign(rest.substr(0, last));
  } else {
    p.key.assign(rest.substr(0, last));
    p.value.assign(rest.substr(last + 1));
  }
  return p;
}

int registry_get_text(std::string_view path, std::string* out) {
  out->clear();
  if (path.size() > static_cast<size_t>(kRegistryBuffer)) path = path.substr(0, kRegistryBuffer);
  const RegistryPath p = registry$resolve_path(path);
  int st = read_value(p.root, p.key, p.value, out);
  if (st != 0) {
    // The whole remainder as a key: its default value.
    std::string fallback;
    if (read_value(p.root, p.remainder, "", &fallback) == 0) {
      *out = std::move(fallback);
      st = 0;
    }
  }
  if (st != 0) return st;
  const size_t nul = out->find('\0');
  if (nul != std::string::npos) out->resize(nul);
  if (out->size() > static_cast<size_t>(kRegistryBuffer)) out->resize(kRegistryBuffer);
  return 0;
}

int registry$get_value(int32_t* out_length, char* buffer, int32_t buffer_length, std::string_view path) {
  std::string text;
  const int st = registry_get_text(path, &text);
  if (st != 0) return st;
  const int32_t room = buffer_length < kRegistryBuffer ? buffer_length : kRegistryBuffer;
  const int32_t n = static_cast<int32_t>(text.size()) < room ? static_cast<int32_t>(text.size()) : room;
  if (n > 0) std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  if (buffer_length > n) std::memset(buffer + n, 0, static_cast<size_t>(buffer_length - n));
  if (out_length != nullptr) *out_length = n;
  return 0;
}

int set_registry_internal(std::string_view path, std::string_view value, int key_option, int* error) {
  int dummy = 0;
  int* err = error != nullptr ? error : &dummy;
  *err = 0;
  const RegistryPath p = registry$resolve_path(path.substr(0, std::min<size_t>(path.size(), kRegistryBuffer)));
  platform::RegistryTree tree;
  switch (p.root) {
    case RegistryRoot::kCurrentUser:
      tree = key_option == 1 ? platform::RegistryTree::kVolatile : platform::RegistryTree::kCurrentUser;
      break;
    case RegistryRoot::kLocalMachine:
      tree = platform::RegistryTree::kMachine;
      break;
    default:
      *err = EACCES;  // no store for this root on this system
      return -1;
  }
  // The key's folders are made only when the write finds them missing, so a
  // value set again costs no folder calls; the retry writes under the lock of
  // the folder just made.
  int st = platform::registry_write(tree, p.key, p.value, value);
  if (st == ENOENT || st == ENOTDIR || st == ENAMETOOLONG) {
    if (int made = platform::registry_create_key(tree, p.key); made != 0) {
      *err = made;
      return -1;
    }
    st = platform::registry_write(tree, p.key, p.value, value);
  }
  if (st != 0) {
    *err = st;
    return -2;
  }
  // One current-user value lives in one tree: a copy in the other one would
  // shadow (or be shadowed by) the new value.
  if (p.root == RegistryRoot::kCurrentUser) {
    const platform::RegistryTree other =
        tree == platform::RegistryTree::kVolatile ? platform::RegistryTree::kCurrentUser : platform::RegistryTree::kVolatile;
    (void)platform::registry_delete(other, p.key, p.value);
  }
  return 0;
}

int registry$delete_value(std::string_view path) {
  const RegistryPath p = registry$resolve_path(path.substr(0, std::min<size_t>(path.size(), kRegistryBuffer)));
  platform::RegistryTree trees[2];
  const int n = trees_of(p.root, trees);
  for (int i = 0; i < n; ++i) (void)platform::registry_delete(trees[i], p.key, p.value);
  return 0;
}

int logical$registry_lookup(int32_t* out_length, int32_t buffer_length, char* buffer, int32_t name_length,
                            const char* name) {
  if (buffer == nullptr || name == nullptr || buffer_length <= 0 || name_length <= 0 || name_length >= 8193) return -1;
  std::string_view n(name, static_cast<size_t>(name_length));
  n = trimmed(n);
  while (!n.empty() && n[0] == '\\') n.remove_prefix(1);
  return registry$get_value(out_length, buffer, buffer_length, runtime::logical$registry_path(n));
}

namespace {

bool is_blankish(char c) { return static_cast<unsigned char>(c) < '!'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_blankish(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blankish(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of a line and what follows it.
std::string_view first_word(std::string_view s, std::string_view* rest) {
  s = strip(s);
  size_t i = 0;
  while (i < s.size() && !is_blankish(s[i])) ++i;
  if (rest != nullptr) *rest = strip(s.substr(i));
  return s.substr(0, i);
}

bool logical_defined(std::string_view name) {
  std::string value;
  return registry_get_text(runtime::logical$registry_path(name), &value) == 0;
}

// Writes a logical unless it already holds that value (start-up writes the
// defaults every time; an equal value needs no write and no sync).
int define_logical(std::string_view name, std::string_view value) {
  const std::string path = runtime::logical$registry_path(name);
  std::string old;
  if (registry_get_text(path, &old) == 0 && old == value) return 0;
  int error = 0;
  return set_registry_internal(path, value, 0, &error) == 0 ? 0 : error;
}

}  // namespace

int logicals$sync_ini(std::string_view program_path) {
  std::string stamp_text;
  uint32_t stamp = 0;
  if (registry_get_text(kStampPath, &stamp_text) == 0) stamp = static_cast<uint32_t>(std::strtoul(stamp_text.c_str(), nullptr, 10));
  const std::string image = program_path.empty() ? platform::executable_path() : std::string(program_path);
  const size_t slash = image.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : image.substr(0, slash + 1);
  if (int st = define_logical("tarvex", folder); st != 0) return st;
  (void)define_logical("tarvex_image", image);
  static constexpr struct {
    std::string_view name, sub;
  } kDefaults[] = {{"kmx_run", "TVTOOLS/"}, {"tvtools", "TVTOOLS/"}, {"tvdoc", "TVDOC/"}, {"tvkdx", "TVKDX/"}};
  for (const auto& d : kDefaults)
    if (int st = define_logical(d.name, folder + std::string(d.sub)); st != 0) return st;

  const std::string ini = folder + "tv4gl.ini";
  platform::PathTimes times{};
  if (platform::path_times(ini.c_str(), &times) != 0) return 0;
  // The last-write time in seconds (since 1601), low 32 bits.
  const uint32_t written = static_cast<uint32_t>(static_cast<uint64_t>(times.written / 10000000LL));
  if (written == stamp) return 0;
  std::ifstream in(ini, std::ios::binary);
  if (!in) return 0;
  std::string line;
  bool in_section = false;
  int result = 0;
  while (result == 0 && std::getline(in, line)) {
    if (line.size() > 4095) line.resize(4095);
    std::string_view rest;
    const std::string_view word = first_word(line, &rest);
    if (!in_section) {
      if (word.size() == 10) {
        bool same = true;
        for (size_t i = 0; i < 10 && same; ++i)
          same = (word[i] >= 'A' && word[i] <= 'Z' ? char(word[i] - 'A' + 'a') : word[i]) == "[logicals]"[i];
        in_section = same;
      }
      continue;
    }
    if (!word.empty() && word[0] == '[') break;
    // Comments, then a blank on each side of every "=".
    const size_t cut = line.find_first_of("!#");
    if (cut != std::string::npos) line.resize(cut);
    std::string spaced;
    for (char c : line) {
      if (c == '=') {
        spaced += " = ";
      } else {
        spaced += c;
      }
    }
    if (spaced.size() > 4095) spaced.resize(4095);
    std::string_view after_name, after_eq;
    const std::string_view name = first_word(spaced, &after_name);
    const std::string_view eq = first_word(after_name, &after_eq);
    if (name.empty() || eq.empty() || eq[0] != '=') continue;
    if (logical_defined(name)) continue;  // definitions in the registry win
    int error = 0;
    if (set_registry_internal(runtime::logical$registry_path(name), after_eq, 0, &error) != 0)
      result = error;
  }
  if (result != 0) return result;
  int error = 0;
  if (set_registry_internal(kStampPath, std::to_string(written), 0, &error) != 0) return error;
  return 0;
}

void comspec$complete(char* buffer, int32_t buffer_length) {
  if (buffer == nullptr || buffer_length <= 0) return;
  std::string text(buffer, strnlen(buffer, static_cast<size_t>(buffer_length)));
  if (text.empty()) {
    text = "/bin/sh";
  } else if (text[0] == '%') {
    const size_t close = text.find('%', 1);
    const std::string name = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    const std::string after = close == std::string::npos ? std::string() : text.substr(close + 1);
    const char* v = std::getenv(name.c_str());
    text = std::string(v != nullptr ? v : "") + after;
  }
  (void)str$copy_bounded(buffer, buffer_length, text.c_str(), buffer_length - 1);
}

int32_t str$copy_bounded(char* destination, int32_t destination_length, const char* source, int32_t maximum) {
  int32_t n = 0;
  while (n < destination_length && n < maximum && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  for (int32_t i = n; i < destination_length; ++i) destination[i] = '\0';
  return n;
}

namespace {

int hook_logical_lookup(std::string_view name, std::string* out) {
  if (name.empty() || name.size() >= 8193) return -1;
  std::string n(trimmed(name));
  while (!n.empty() && n[0] == '\\') n.erase(0, 1);
  return registry_get_text(runtime::logical$registry_path(n), out);
}

int hook_sync_ini() { return logicals$sync_ini(); }

// The file-name layer's translator: the first use copies the ini file's
// logicals in (runtime::lnm$init_directories).
bool translate_for_files(std::string_view name, std::string* value) {
  runtime::lnm$init_directories();
  if (hook_logical_lookup(name, value) != 0) return false;
  if (value->size() > 255) value->resize(255);  // a translation is at most 255 characters
  return true;
}

}  // namespace

void install_registry_services() {
  runtime::RegistryHooks& h = runtime::registry_hooks();
  h.get_text = registry_get_text;
  h.set_value = set_registry_internal;
  h.delete_value = registry$delete_value;
  h.logical_lookup = hook_logical_lookup;
  h.sync_ini = hook_sync_ini;
  runtime::set_logical_translator(translate_for_files);
}

}  // namespace tv::console
