// tvins_webserver_urltrans: lists, adds, switches and removes the web server's
// URL translations in "tvins_webserver_urltrans.kdx" of the program's folder.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/rcutl_text.h"
#include "kdx/format.h"
#include "kdx/open_close.h"
#include "kdx/record_journal.h"
#include "kdx/record_ops.h"
#include "kdx/status.h"
#include "platform/std_stream.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

constexpr uint32_t kRecord = 410;
constexpr uint32_t kKey = 200;

void usage() {
  printf("\ntvins_webserver_urltrans -qualifier\n"
         "   -? or -help    FOR this display\n"
         "   -list          TO list urltrans record(s)\n"
         "   -url url       TO specify the FROM url to translate\n"
         "   -translate url TO specify the TO URL to translate to\n"
         "   -state         TO specify a record state (ACTIVE, INACTIVE or REMOVE)\n"
         "NOTE: leading \"\\\" is required for the FROM and TO URLs\n"
         "\n");
}

std::string pad(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

std::string trimmed(const char* p, size_t n) {
  std::string s(p, n);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

void print_record(const char* rec) {
  printf("%10.10s %s\n           %s\n", rec + 400, trimmed(rec, kKey).c_str(), trimmed(rec + kKey, kKey).c_str());
}

int find(kdx::kdxctx_def* ctx, const std::string& url, char* rec, kdx::kdxrecptr_def* rp) {
  std::string key = pad(url, kKey);
  kdx::kdxkeyptr_def pos{};
  uint32_t len = 0;
  kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, rp, kRecord, rec, &len, &pos, key.data(), 1);
  if (!kdx::kdx_ok(st) || strncasecmp(rec, key.data(), kKey) != 0) return 116;
  return 1;
}

int create_file(const std::string& name, kdx::kdxctx_def** out) {
  void* ctx = nullptr;
  int st = create_url_keyed_file(name, kRecord, kKey, &ctx);
  *out = static_cast<kdx::kdxctx_def*>(ctx);
  return st;
}

}  // namespace

int urltrans_main(int argc, char** argv) {
  char date[64];
  common::format_http_date_now(date);
  printf("%s TVINS_WEBSERVER_URLTRANS V%s\n", "Tarvex InterNet Services Web Server", "11.024");
  printf("%s - %s\n", "Copyright (c) Tarvex. All rights reserved.", date);
  std::string exe = platform::executable_path();
  // The file lives in the program's folder; TVINS_WEBSERVER_HOME names another
  // (the server's -home), so that a site kept apart from the program can be kept.
  std::string folder = exe.substr(0, exe.find_last_of('/') + 1);
  if (const char* h = getenv("TVINS_WEBSERVER_HOME"); h && *h) {
    folder = h;
    if (folder.back() != '/') folder += '/';
  }
  std::string name = folder + "tvins_webserver_urltrans.kdx";
  if (argc < 2) {
    usage();
    return 1;
  }
  enum { kNone, kList, kState } action = kNone;
  std::string url, to, state;
  int status = 1;
  for (int i = 1; i < argc && status == 1; ++i) {
    const char* w = argv[i];
    if (action != kNone) {
      printf("???You can only specify one action\n");
      status = 0;
      break;
    }
    if ((w[0] != '-' && w[0] != '/') || !w[1]) {
      printf("\n\t\t??? Bad command line\n");
      status = 390;
      break;
    }
    const char* q = w + 1;
    if (strcasecmp(q, "?") == 0 || strcasecmp(q, "help") == 0) {
      status = 0;
    } else if (strcasecmp(q, "list") == 0) {
      action = kList;
    } else if (strcasecmp(q, "url") == 0 || strcasecmp(q, "translate") == 0 || strcasecmp(q, "state") == 0) {
      if (i + 1 >= argc) {
        printf("\n\t\t??? Bad command line\n");
        status = 390;
        break;
      }
      std::string v = argv[++i];
      if (strcasecmp(q, "url") == 0) {
        url = v;
      } else if (strcasecmp(q, "translate") == 0) {
        to = v;
      } else {
        if (strcasecmp(v.c_str(), "ACTIVE") && strcasecmp(v.c_str(), "INACTIVE") && strcasecmp(v.c_str(), "REMOVE")) {
          printf("\n???\t\tBad command line\n");
          status = 390;
          break;
        }
        for (char& ch : v) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        state = v;
        action = kState;
      }
    } else {
      printf("\n\t\t??? Bad command line\n");
      status = 390;
    }
  }
  if (status != 1) {
    usage();
    return status == 0 ? 0 : 1;
  }
  if (url.size() > kKey || to.size() > kKey) {
    printf("??? A URL is longer than %u characters\n", kKey);
    return 1;
  }
  kdx::kdxctx_def* ctx = nullptr;
  struct stat st {};
  int os;
  if (stat(name.c_str(), &st) != 0) {
    printf("Creating new urltrans file %s\n", name.c_str());
    os = create_file(name, &ctx);
    if (!(os & 1)) printf("??? Failed to create new urltrans file %s\n", name.c_str());
  } else {
    os = static_cast<int>(kdx::jnl::kdx_open_journaled(&ctx, name.c_str(), kdx::KDX_MODE_SHARED, 0));
  }
  if (!(os & 1)) {
    printf("We failed to initialize the urltrans file\n");
    return 1;
  }
  char rec[kRecord + 1] = {};
  kdx::kdxrecptr_def rp{};
  if (action == kList) {
    printf("Listing records\n");
    if (!url.empty()) {
      status = find(ctx, url, rec, &rp);
      if (status == 1) print_record(rec);
      else printf("???%s not found in urltrans file\n", url.c_str());
    } else {
      kdx::kdxkeyptr_def pos{};
      uint32_t len = 0;
      kdx::KDX_STATUS s = kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYFIRST, &rp, kRecord, rec, &len, &pos, 1);
      while (kdx::kdx_ok(s)) {
        print_record(rec);
        s = kdx::kdx_key_step(ctx, kdx::KDX_OP_KEYNEXT, &rp, kRecord, rec, &len, &pos, 1);
      }
      status = 1;
    }
  } else if (action == kState) {
    if (url.empty()) {
      printf("You must specify a URL\n");
      status = 390;
    } else if (find(ctx, url, rec, &rp) == 1) {
      if (state == "REMOVE") {
        status = static_cast<int>(kdx::jnl::kdx_remove_record(ctx, &rp));
      } else {
        memcpy(rec + 400, pad(state, 10).data(), 10);
        status = static_cast<int>(kdx::jnl::kdx_update_record(ctx, &rp, rec, kRecord));
      }
    } else if (to.empty()) {
      printf("You must specify a TRANSLATE value\n");
      status = 390;
    } else if (state == "REMOVE") {
      printf("You must specify ACTIVE or INACTIVE state for adding a record\n");
      status = 390;
    } else {
      std::string r = pad(url, kKey) + pad(to, kKey) + pad(state, 10);
      printf("Adding record for %s - %s - %s\n", url.c_str(), to.c_str(), state.c_str());
      status = static_cast<int>(kdx::jnl::kdx_add_record(ctx, &rp, r.data(), kRecord));
    }
  } else {
    status = 390;
  }
  (void)kdx::jnl::kdx_close_journaled(ctx);
  if (status == 390) return 1;
  return (status & 1) ? 0 : 1;
}

}  // namespace tv::webserver
