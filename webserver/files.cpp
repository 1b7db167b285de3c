// The server's record files (hosts, URL translation, container) and what a
// request takes from them: its wwwroot and its translated URL.
#include <strings.h>

#include <cstring>

#include "kdx/create.h"
#include "kdx/open_close.h"
#include "kdx/record_journal.h"
#include "kdx/record_ops.h"
#include "kdx/status.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

constexpr size_t kKeyBytes = 200;

kdx::kdxctx_def* ctx_of(void* p) { return static_cast<kdx::kdxctx_def*>(p); }

std::string padded(const std::string& key) {
  std::string k = key.substr(0, kKeyBytes);
  k.resize(kKeyBytes, ' ');
  return k;
}

std::string field(const std::string& rec, size_t at, size_t len) {
  if (rec.size() <= at) return "";
  std::string f = rec.substr(at, len);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.pop_back();
  return f;
}

}  // namespace

RecordFile::~RecordFile() { close(); }

int RecordFile::open(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  kdx::kdxctx_def* ctx = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0);
  if (!kdx::kdx_ok(st)) return static_cast<int>(st);
  ctx_ = ctx;
  return 1;
}

void RecordFile::close() {
  std::lock_guard<std::mutex> g(lock_);
  if (ctx_) (void)kdx::kdx_close(ctx_of(ctx_));
  ctx_ = nullptr;
}

int RecordFile::find(const std::string& key, std::string* record) {
  if (key.size() > kKeyBytes) return 116;
  std::string k = padded(key);
  std::lock_guard<std::mutex> g(lock_);
  if (!ctx_) return 116;
  std::vector<char> buf(65536);
  kdx::kdxrecptr_def rp{};
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx_of(ctx_), &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len,
                                            &pos, k.data(), 1);
  if (!kdx::kdx_ok(st) && len > buf.size() && len <= (256u << 20)) {
    // A record longer than the buffer (a container document): *len is its
    // length; find it again with room for all of it.
    buf.resize(len);
    pos = {};
    st = kdx::kdx_find_by_key(ctx_of(ctx_), &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len, &pos, k.data(),
                              1);
  }
  if (!kdx::kdx_ok(st) || len < kKeyBytes || strncasecmp(buf.data(), k.data(), kKeyBytes) != 0) return 116;
  record->assign(buf.data(), len);
  return 1;
}

int RecordFile::find_prefix(const std::string& key, std::string* record) {
  std::string k = padded(key);
  std::lock_guard<std::mutex> g(lock_);
  if (!ctx_) return 116;
  std::vector<char> buf(65536);
  kdx::kdxrecptr_def rp{};
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx_of(ctx_), &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len,
                                            &pos, k.data(), 1);
  // The record found or the one after it must have a key that is the lookup
  // text (compared without regard to case).
  for (int round = 0; round < 2 && kdx::kdx_ok(st); ++round) {
    std::string rec(buf.data(), len);
    std::string from = field(rec, 0, kKeyBytes);
    if (from.size() >= key.size() && strncasecmp(from.c_str(), key.c_str(), from.size()) == 0 &&
        from.size() == key.size()) {
      *record = rec;
      return 1;
    }
    st = kdx::kdx_key_step(ctx_of(ctx_), kdx::KDX_OP_KEYNEXT, &rp, static_cast<uint32_t>(buf.size()), buf.data(), &len,
                           &pos, 1);
  }
  return 116;
}

std::string find_wwwroot(HttpMain* m, HttpConnection* c, const Request& r) {
  if (!r.host.empty()) {
    std::string rec;
    if (m->hosts.is_open() && m->hosts.find(r.host, &rec) == 1 && rec.size() >= 610 &&
        rec.compare(600, 10, "ACTIVE    ") == 0) {
      std::string root = field(rec, 200, 200);
      if (!root.empty()) {
        if (root.back() != '/') root += '/';
        return root;
      }
    }
    for (const auto& v : m->settings.virtual_hosts)
      if (strcasecmp(v.host.c_str(), r.host.c_str()) == 0) return v.wwwroot;
  }
  return c->listener->config.wwwroot;
}

void translate_url(HttpMain* m, Request* r) {
  if (!m->urltrans.is_open() || r->path.size() > kKeyBytes) return;
  std::string rec;
  if (m->urltrans.find_prefix(r->path, &rec) != 1) return;
  // Only an active mapping applies: the tool's INACTIVE state switches it off.
  if (rec.size() >= 410 && rec.compare(400, 10, "ACTIVE    ") != 0) return;
  std::string to = field(rec, 200, 200);
  std::string normal;
  // The replacement is a path like any other: it is normalised so that a
  // mapping cannot lead out of the root either.
  if (to.empty() || !normalise_path(to, &normal)) return;
  r->path = normal;
}

int read_container(HttpMain* m, const std::string& url, std::string* content, time_t* modified) {
  std::string rec;
  if (!m->container.is_open() || url.size() > kKeyBytes || m->container.find(url, &rec) != 1) return 116;
  if (rec.size() < 224) return 116;
  auto u16 = [&](size_t at) { return static_cast<int>(static_cast<uint8_t>(rec[at]) | static_cast<uint8_t>(rec[at + 1]) << 8); };
  uint32_t len = 0;
  memcpy(&len, rec.data() + 220, 4);
  if (len > rec.size() - 224) return 116;  // a length past the record's end: not a document
  content->assign(rec, 224, len);
  // The time is a calendar time of the record (UTC): year, month, weekday, day, hour, minute, second.
  struct tm t {};
  t.tm_year = u16(200) - 1900;
  t.tm_mon = u16(202) - 1;
  t.tm_mday = u16(206);
  t.tm_hour = u16(208);
  t.tm_min = u16(210);
  t.tm_sec = u16(212);
  *modified = timegm(&t);
  return 1;
}

int create_url_keyed_file(const std::string& name, uint32_t record_length, uint32_t key_length, void** ctx) {
  kdx::kdxfile_def* def = nullptr;
  kdx::KDX_STATUS st = kdx::kdx_new_file_def(&def, record_length, 0, 0, 0, 0);
  kdx::kdxkey_def* key = nullptr;
  if (kdx::kdx_ok(st)) st = kdx::kdx_add_key(def, &key, 0, 0, "URL", 0, kdx::KDX_KF_NODUPS, 0);
  if (kdx::kdx_ok(st)) st = kdx::kdx_add_segment(key, 0, key_length, 3);
  if (!kdx::kdx_ok(st)) {
    kdx::kdx_free_file_def(def);
    return static_cast<int>(st);
  }
  kdx::kdxctx_def* made = nullptr;
  st = kdx::kdx_create(&made, name.c_str(), def, 0);
  if (!kdx::kdx_ok(st)) return static_cast<int>(st);
  (void)kdx::kdx_close(made);
  kdx::kdxctx_def* opened = nullptr;
  st = kdx::jnl::kdx_open_journaled(&opened, name.c_str(), kdx::KDX_MODE_SHARED, 0);
  *ctx = opened;
  return static_cast<int>(st);
}

}  // namespace tv::webserver
