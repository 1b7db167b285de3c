// Node settings of the record-file service: the file, defaults, checks.
#include "kdx/service_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/dir.h"
#include "platform/file.h"
#include "platform/system_info.h"

namespace tv::kdx {
namespace {

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> split_list(const std::string& v) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string::npos) comma = v.size();
    std::string item = trim(v.substr(start, comma - start));
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

bool parse_ipv4(const std::string& a, int part[4]) {
  int n = 0;
  char tail = 0;
  if (std::sscanf(a.c_str(), "%d.%d.%d.%d%c", &part[0], &part[1], &part[2], &part[3], &tail) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (part[i] < 0 || part[i] > 255) return false;
  }
  (void)n;
  return true;
}

bool read_whole(const std::string& path, std::string* out, uint32_t* mode) {
  int fd = -1;
  if (platform::file_open(path.c_str(), platform::kFileRead, &fd) != 0) return false;
  bool ok = platform::file_permissions(fd, mode) == 0;
  uint64_t size = 0;
  ok = ok && platform::file_size(fd, &size) == 0 && size < 65536;
  if (ok) {
    out->assign(size, '\0');
    size_t done = 0;
    ok = platform::file_pread(fd, out->data(), size, 0, &done) == 0 && done == size;
  }
  platform::file_close(fd);
  return ok;
}

}  // namespace

bool kdxx_is_loopback(const std::string& address) {
  int p[4];
  return parse_ipv4(address, p) && p[0] == 127;
}

bool kdxx_address_text(const std::string& address, char out[40]) {
  int p[4];
  if (!parse_ipv4(address, p)) return false;
  std::snprintf(out, 40, "%03d.%03d.%03d.%03d", p[0], p[1], p[2], p[3]);
  return true;
}

void kdxx_settings_defaults(KdxxSettings* s) {
  if (s->node.empty()) {
    char name[256] = {};
    if (platform::host_name(name, sizeof name) == 0) s->node = name;
    if (s->node.empty()) s->node = "localhost";
  }
  if (s->node.size() > 60) s->node.resize(60);
}

bool kdxx_settings_load(const std::string& path, KdxxSettings* s, std::string* error) {
  std::string text;
  uint32_t mode = 0;
  if (!read_whole(path, &text, &mode)) {
    *error = "cannot read the settings file " + path;
    return false;
  }
  s->from_file = true;
  size_t pos = 0;
  int line_no = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++line_no;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = path + ":" + std::to_string(line_no) + ": expected key = value";
      return false;
    }
    const std::string key = trim(line.substr(0, eq));
    const std::string value = trim(line.substr(eq + 1));
    if (key == "node") {
      s->node = value;
    } else if (key == "listen") {
      s->listen = value;
    } else if (key == "port") {
      const long p = std::strtol(value.c_str(), nullptr, 10);
      if (p <= 0 || p > 65535) {
        *error = path + ":" + std::to_string(line_no) + ": bad port";
        return false;
      }
      s->port = uint16_t(p);
    } else if (key == "peers") {
      s->peers = split_list(value);
    } else if (key == "key_file") {
      s->key_file = value;
    } else if (key == "data") {
      s->data.clear();
      for (const std::string& d : split_list(value)) {
        std::string real;
        if (platform::path_canonical(d.c_str(), &real) != 0) {
          *error = "data folder " + d + " cannot be resolved";
          return false;
        }
        s->data.push_back(real);
      }
    } else if (key == "memory") {
      s->memory = value;
    } else {
      *error = path + ":" + std::to_string(line_no) + ": unknown key " + key;
      return false;
    }
  }
  kdxx_settings_defaults(s);
  char text40[40];
  if (!kdxx_address_text(s->listen, text40)) {
    *error = "listen address " + s->listen + " is not a dotted IPv4 address";
    return false;
  }
  for (const std::string& p : s->peers) {
    if (!kdxx_address_text(p, text40)) {
      *error = "peer " + p + " is not a dotted IPv4 address";
      return false;
    }
  }
  if (!s->key_file.empty()) {
    uint32_t key_mode = 0;
    if (!read_whole(s->key_file, &s->key, &key_mode)) {
      *error = "cannot read the key file";
      return false;
    }
    if ((key_mode & 077) != 0) {
      *error = "the key file is readable by others (chmod 600)";
      return false;
    }
    s->key = trim(s->key);
    if (s->key.size() < 16) {
      *error = "the key is shorter than 16 characters";
      return false;
    }
  }
  bool outside = !kdxx_is_loopback(s->listen);
  for (const std::string& p : s->peers) outside = outside || !kdxx_is_loopback(p);
  if (outside && s->key.empty()) {
    *error = "an address that is not loopback needs key_file";
    return false;
  }
  return true;
}

const KdxxSettings* kdxx_node_settings() {
  static std::once_flag once;
  static KdxxSettings settings;
  static bool ok = true;
  std::call_once(once, [] {
    const char* path = std::getenv("KDXX_CONFIG");
    if (path != nullptr && path[0] != 0) {
      std::string error;
      ok = kdxx_settings_load(path, &settings, &error);
      if (!ok) std::fprintf(stderr, "kdxx: %s\n", error.c_str());
    } else {
      kdxx_settings_defaults(&settings);
    }
  });
  return ok ? &settings : nullptr;
}

bool kdxx_path_allowed(const KdxxSettings& s, const char* path) {
  // Only whole names: a relative one would be resolved in the service's own folder.
  if (path == nullptr || path[0] != '/') return false;
  std::string real;
  if (platform::path_canonical(path, &real) != 0) return false;
  for (const std::string& d : s.data) {
    if (real.size() > d.size() && real.compare(0, d.size(), d) == 0 && (d.back() == '/' || real[d.size()] == '/')) {
      return true;
    }
  }
  return false;
}

bool kdxx_node_named() {
  const char* path = std::getenv("KDXX_CONFIG");
  return path != nullptr && path[0] != 0 && kdxx_node_settings() != nullptr;
}

const char* kdxx_node_tag() {
  static std::once_flag once;
  static char tag[16] = "";
  std::call_once(once, [] {
    const KdxxSettings* s = kdxx_node_settings();
    if (!kdxx_node_named() || s->memory == KdxxSettings{}.memory) return;
    uint32_t h = 2166136261u;
    for (unsigned char ch : s->memory) h = (h ^ ch) * 16777619u;
    std::snprintf(tag, sizeof tag, "N%08X", h);
  });
  return tag;
}

}  // namespace tv::kdx
