// Reading the configuration file into the process's configuration word.
#include "kdx/config.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"

namespace tv::kdx {

namespace {

std::atomic<uint32_t> g_config_word{0};   // process-wide; see the header on concurrency

constexpr const char* kDefaultPath = "/etc/kdx.kdxcfg";

struct Keyword {
  const char* name;
  uint32_t bit;
};
constexpr Keyword kKeywords[] = {{"CACHEFILE", KDX_CFG_CACHEFILE}, {"TRACEGBLALO", KDX_CFG_TRACEGBLALO},
                                 {"SMALLBKTS", KDX_CFG_SMALLBKTS}, {"MEMCLOSE", KDX_CFG_MEMCLOSE},
                                 {"CRCALWAYS", KDX_CFG_CRCALWAYS}, {"NOCRC", KDX_CFG_NOCRC}};

bool equal_nocase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return *a == '\0' && *b == '\0';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

struct KdxLineReader::Impl {
  std::string data;
  size_t pos = 0;
  bool open = false;
};

KdxLineReader::KdxLineReader() : impl_(std::make_unique<Impl>()) {}
KdxLineReader::~KdxLineReader() = default;

KDX_STATUS KdxLineReader::open(const char* path) {
  close();
  int fd = -1;
  if (platform::file_open(path, platform::kFileRead, &fd) != 0) return ks::OPENERR;
  uint64_t offset = 0;
  char buf[4096];
  for (;;) {
    size_t done = 0;
    if (platform::file_pread(fd, buf, sizeof buf, offset, &done) != 0) {
      platform::file_close(fd);
      impl_->data.clear();
      return ks::OPENERR;
    }
    if (done == 0) break;
    impl_->data.append(buf, done);
    offset += done;
  }
  platform::file_close(fd);
  impl_->open = true;
  return ks::SUCCESS;
}

KDX_STATUS KdxLineReader::next(char* out) {
  out[0] = '\0';
  if (!impl_->open || impl_->pos >= impl_->data.size()) return ks::NOMORE;
  const std::string& d = impl_->data;
  size_t n = 0;
  while (impl_->pos < d.size() && d[impl_->pos] != '\n' && n < kConfigLineMax) out[n++] = d[impl_->pos++];
  if (impl_->pos < d.size() && d[impl_->pos] == '\n') ++impl_->pos;   // the line end belongs to this line
  out[n] = '\0';
  return ks::SUCCESS;
}

void KdxLineReader::close() {
  impl_->data.clear();
  impl_->pos = 0;
  impl_->open = false;
}

const char* kdx_config_path() {
  const char* env = std::getenv("KDX_KDXCFG");
  return (env != nullptr && env[0] != '\0') ? env : kDefaultPath;
}

void kdx_config_apply_line(const char* raw, uint32_t* word) {
  char line[kConfigLineMax + 1];
  size_t i = 0;
  while (raw[i] != '\0' && static_cast<unsigned char>(raw[i]) < ' ') ++i;   // (1) leading controls
  std::strncpy(line, raw + i, kConfigLineMax);
  line[kConfigLineMax] = '\0';
  for (size_t k = 0; line[k] != '\0'; ++k) {                                 // (2) comments
    if (line[k] == '!' || (line[k] == '/' && line[k + 1] == '/')) {
      line[k] = '\0';
      break;
    }
  }
  size_t len = std::strlen(line);                                            // (3) trailing controls
  while (len > 0 && static_cast<unsigned char>(line[len - 1]) < ' ' && line[len - 1] != '\0') line[--len] = '\0';
  size_t w = 0;                                                              // (4) collapse runs
  bool in_run = false;
  for (size_t r = 0; r < len; ++r) {
    const bool space = static_cast<unsigned char>(line[r]) <= ' ';
    if (space) {
      if (!in_run) line[w++] = ' ';
      in_run = true;
    } else {
      line[w++] = line[r];
      in_run = false;
    }
  }
  line[w] = '\0';
  if (line[0] == '\0' || is_blank(line[0])) return;                          // (5) empty keyword
  char keyword[kConfigLineMax + 1];
  char value[kConfigLineMax + 1];
  size_t k = 0;
  while (line[k] != '\0' && !is_blank(line[k])) {
    keyword[k] = line[k];
    ++k;
  }
  keyword[k] = '\0';
  size_t v = 0;
  if (line[k] != '\0') {
    ++k;   // the one separator
    while (line[k] != '\0' && !is_blank(line[k])) value[v++] = line[k++];
  }
  value[v] = '\0';
  for (const Keyword& kw : kKeywords) {                                      // (6) find the keyword
    if (equal_nocase(keyword, kw.name)) {
      *word &= ~kw.bit;                                                      // (7) clear, set on "yes"
      if (equal_nocase(value, "yes")) *word |= kw.bit;
      return;
    }
  }
}

KDX_STATUS kdx_read_config() {
  KdxLineReader reader;
  if (reader.open(kdx_config_path()) != ks::SUCCESS) return ks::OPENERR;
  char line[kConfigLineMax + 1];
  uint32_t word = g_config_word.load(std::memory_order_relaxed);
  while (reader.next(line) == ks::SUCCESS) kdx_config_apply_line(line, &word);
  g_config_word.store(word, std::memory_order_relaxed);
  return ks::SUCCESS;
}

uint32_t kdx_config_word() { return g_config_word.load(std::memory_order_relaxed); }

KDX_STATUS kdx_get_config(void* buffer4) {
  const uint32_t word = kdx_config_word();
  std::memcpy(buffer4, &word, sizeof word);
  return ks::SUCCESS;
}

const std::atomic<uint32_t>* kdx_config_address() { return &g_config_word; }

void kdx_config_set_bits(uint32_t bits) { g_config_word.fetch_or(bits, std::memory_order_relaxed); }

}  // namespace tv::kdx
