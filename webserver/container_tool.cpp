// tvins_webserver_container: makes and keeps the web server's container file,
// the record file of whole documents that the server (with "-container")
// serves before files on disk. Each record is a document: its URL (the key,
// 200 bytes, blank-padded, query included), its time (eight 16-bit words: year,
// month, day of week, day, hour, minute, second, millisecond; UTC), four spare
// bytes, its length (32 bits, little-endian) and its bytes.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common/rcutl_text.h"
#include "kdx/open_close.h"
#include "kdx/record_journal.h"
#include "kdx/record_ops.h"
#include "kdx/status.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

constexpr uint32_t kKey = 200;
constexpr uint32_t kHead = 224;                      // key, time, spare, length
constexpr uint32_t kMaxDocument = 256u << 20;        // what the server reads back

void usage() {
  printf("\ntvins_webserver_container -qualifier\n"
         "   -? or -help          FOR this display\n"
         "   -container filespec  TO specify the CONTAINER file (created when missing)\n"
         "   -list                TO list the documents\n"
         "   -url url             TO specify the URL of a document (query included)\n"
         "   -document filespec   TO add or replace the document of -url from a file\n"
         "   -time yyyy-mm-ddThh:mm:ss  FOR the document's time (UTC; default the file's)\n"
         "   -remove              TO remove the document of -url\n"
         "\n");
}

std::string pad(const std::string& s) {
  std::string r = s.substr(0, kKey);
  r.resize(kKey, ' ');
  return r;
}

std::string trimmed(const char* p, size_t n) {
  std::string s(p, n);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// The key the server looks a request up by: the path decoded and folded, the query as sent.
bool url_key(const std::string& url, std::string* key) {
  size_t q = url.find('?');
  std::string path;
  if (!normalise_path(url.substr(0, q), &path)) return false;
  *key = q == std::string::npos ? path : path + url.substr(q);
  return key->size() <= kKey;
}

int create_file(const std::string& name, kdx::kdxctx_def** out) {
  void* ctx = nullptr;
  int st = create_url_keyed_file(name, 0, kKey, &ctx);
  *out = static_cast<kdx::kdxctx_def*>(ctx);
  return st;
}

// The record of a key (its head and as much of the bytes as `room`); 1 or 116.
int find(kdx::kdxctx_def* ctx, const std::string& key, std::vector<char>* rec, kdx::kdxrecptr_def* rp,
         uint32_t* len) {
  std::string k = pad(key);
  kdx::kdxkeyptr_def pos{};
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, rp, static_cast<uint32_t>(rec->size()), rec->data(), len, &pos,
                                            k.data(), 1);
  if (!kdx::kdx_ok(st) && *len > rec->size() && *len <= kMaxDocument + kHead) {
    rec->resize(*len);
    pos = {};
    st = kdx::kdx_find_by_key(ctx, rp, static_cast<uint32_t>(rec->size()), rec->data(), len, &pos, k.data(), 1);
  }
  if (!kdx::kdx_ok(st) || *len < kKey || strncasecmp(rec->data(), k.data(), kKey) != 0) return 116;
  return 1;
}

void print_record(const char* rec, uint32_t len) {
  auto u16 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(rec[at]) | static_cast<uint8_t>(rec[at + 1]) << 8); };
  uint32_t doc = 0;
  if (len >= kHead) memcpy(&doc, rec + 220, 4);
  printf("%04u-%02u-%02uT%02u:%02u:%02u %10u %s\n", u16(200), u16(202), u16(206), u16(208), u16(210), u16(212), doc,
         trimmed(rec, kKey).c_str());
}

bool parse_time(const std::string& text, struct tm* t) {
  *t = {};
  int y, mo, d, h, mi, s;
  char sep;
  if (sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s) != 7 || (sep != 'T' && sep != ' '))
    return false;
  if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 ||
      mi < 0 || s < 0)
    return false;
  t->tm_year = y - 1900, t->tm_mon = mo - 1, t->tm_mday = d, t->tm_hour = h, t->tm_min = mi, t->tm_sec = s;
  time_t when = timegm(t);  // fills the day of the week
  gmtime_r(&when, t);
  return true;
}

}  // namespace

int container_main(int argc, char** argv) {
  char date[64];
  common::format_http_date_now(date);
  printf("%s TVINS_WEBSERVER_CONTAINER V%s\n", "Tarvex InterNet Services Web Server", "11.024");
  printf("%s - %s\n", "Copyright (c) Tarvex. All rights reserved.", date);
  if (argc < 2) {
    usage();
    return 1;
  }
  std::string name, url, document, time_text;
  bool list = false, remove = false;
  for (int i = 1; i < argc; ++i) {
    const char* w = argv[i];
    if ((w[0] != '-' && w[0] != '/') || !w[1]) {
      printf("\n\t\t??? Bad command line\n");
      usage();
      return 1;
    }
    const char* q = w + 1;
    if (strcasecmp(q, "?") == 0 || strcasecmp(q, "help") == 0) {
      usage();
      return 0;
    } else if (strcasecmp(q, "list") == 0) {
      list = true;
    } else if (strcasecmp(q, "remove") == 0) {
      remove = true;
    } else if (strcasecmp(q, "container") == 0 || strcasecmp(q, "url") == 0 || strcasecmp(q, "document") == 0 ||
               strcasecmp(q, "time") == 0) {
      if (i + 1 >= argc) {
        printf("\n\t\t??? Bad command line\n");
        usage();
        return 1;
      }
      std::string v = argv[++i];
      if (strcasecmp(q, "container") == 0) name = v;
      else if (strcasecmp(q, "url") == 0) url = v;
      else if (strcasecmp(q, "document") == 0) document = v;
      else time_text = v;
    } else {
      printf("\n\t\t??? Bad command line\n");
      usage();
      return 1;
    }
  }
  if (name.empty()) {
    printf("You must specify a CONTAINER file\n");
    return 1;
  }
  if (int(list) + int(remove) + int(!document.empty()) != 1) {
    printf("???You must specify one action: -list, -document or -remove\n");
    return 1;
  }
  std::string key;
  if (!url.empty() && !url_key(url, &key)) {
    printf("??? Bad URL %s (it begins with \"/\" and has at most %u characters)\n", url.c_str(), kKey);
    return 1;
  }
  if ((remove || !document.empty()) && key.empty()) {
    printf("You must specify a URL\n");
    return 1;
  }
  // The document is read before the file is touched.
  std::string bytes;
  struct tm when {};
  if (!document.empty()) {
    std::ifstream in(document, std::ios::binary);
    struct stat ds {};
    if (!in || stat(document.c_str(), &ds) != 0 || !S_ISREG(ds.st_mode)) {
      printf("??? Cannot read the document %s\n", document.c_str());
      return 1;
    }
    if (static_cast<uint64_t>(ds.st_size) > kMaxDocument) {
      printf("??? The document %s is larger than %u bytes\n", document.c_str(), kMaxDocument);
      return 1;
    }
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    if (!time_text.empty()) {
      if (!parse_time(time_text, &when)) {
        printf("??? Bad time %s (yyyy-mm-ddThh:mm:ss)\n", time_text.c_str());
        return 1;
      }
    } else {
      gmtime_r(&ds.st_mtime, &when);
    }
  }

  kdx::kdxctx_def* ctx = nullptr;
  struct stat st {};
  int os;
  if (stat(name.c_str(), &st) != 0) {
    if (list || remove) {
      printf("??? No CONTAINER file %s\n", name.c_str());
      return 1;
    }
    printf("Creating new container file %s\n", name.c_str());
    os = create_file(name, &ctx);
  } else {
    os = static_cast<int>(kdx::jnl::kdx_open_journaled(&ctx, name.c_str(), kdx::KDX_MODE_SHARED, 0));
  }
  if (!(os & 1)) {
    printf("We failed to initialize the container file %s - %s\n", name.c_str(), kdx::kdx_status_text_of(static_cast<kdx::KDX_STATUS>(os)));
    return 1;
  }
  std::vector<char> rec(65536);
  kdx::kdxrecptr_def rp{};
  uint32_t len = 0;
  int status = 1;
  if (list) {
    if (!key.empty()) {
      status = find(ctx, key, &rec, &rp, &len);
      if (status == 1) print_record(rec.data(), len);
      else printf("???%s not found in container file\n", key.c_str());
    } else {
      // Only the heads are listed: a document longer than the buffer still shows.
      kdx::kdxkeyptr_def pos{};
      kdx::KDX_STATUS s = kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYFIRST, &rp, static_cast<uint32_t>(rec.size()),
                                            rec.data(), &len, &pos, 1);
      // A document longer than the buffer comes back short (status 8) with its head, all a listing needs.
      while (kdx::kdx_ok(s) || s == 8) {
        print_record(rec.data(), std::min<uint32_t>(len, static_cast<uint32_t>(rec.size())));
        s = kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYNEXT, &rp, static_cast<uint32_t>(rec.size()), rec.data(), &len, &pos,
                              1);
      }
    }
  } else if (remove) {
    status = find(ctx, key, &rec, &rp, &len);
    if (status == 1) {
      printf("Removing document %s\n", key.c_str());
      status = static_cast<int>(kdx::jnl::kdx_remove_record(ctx, &rp));
    } else {
      printf("???%s not found in container file\n", key.c_str());
    }
  } else {
    std::string r = pad(key);
    const uint16_t words[8] = {static_cast<uint16_t>(when.tm_year + 1900), static_cast<uint16_t>(when.tm_mon + 1),
                               static_cast<uint16_t>(when.tm_wday),        static_cast<uint16_t>(when.tm_mday),
                               static_cast<uint16_t>(when.tm_hour),        static_cast<uint16_t>(when.tm_min),
                               static_cast<uint16_t>(when.tm_sec),         0};
    for (uint16_t w : words) r.push_back(static_cast<char>(w & 0xff)), r.push_back(static_cast<char>(w >> 8));
    r.append(4, '\0');
    uint32_t n = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    r += bytes;
    if (find(ctx, key, &rec, &rp, &len) == 1) {
      printf("Replacing document %s - %u bytes\n", key.c_str(), n);
      status = static_cast<int>(kdx::jnl::kdx_remove_record(ctx, &rp));
    } else {
      printf("Adding document %s - %u bytes\n", key.c_str(), n);
    }
    if (status & 1) status = static_cast<int>(kdx::jnl::kdx_add_record(ctx, &rp, r.data(), static_cast<uint32_t>(r.size())));
  }
  (void)kdx::jnl::kdx_close_journaled(ctx);
  if (!(status & 1) && status != 116)
    printf("??? %s\n", kdx::kdx_status_text_of(static_cast<kdx::KDX_STATUS>(status)));
  return (status & 1) ? 0 : 1;
}

}  // namespace tv::webserver
