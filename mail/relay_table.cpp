#include "mail/relay_table.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "kdx/kdx.h"

namespace tv::mail {

int relay_table_lists(const std::string& file, const std::string& client) {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  const std::string address = client.rfind("::ffff:", 0) == 0 ? client.substr(7) : client;
  kdx::kdxctx_def* ctx = nullptr;
  if (!kdx::kdx_ok(kdx::kdx_open(&ctx, file.c_str(), kdx::KDX_MODE_READER, 0)) || ctx == nullptr) return -1;
  uint32_t offset = 0, size = 0, type = 0;
  int result = -1;
  if (kdx::kdx_ok(kdx::kdx_get_key_segment(ctx, 1, 0, &offset, &size, &type)) && size > 0 && size < 4096) {
    result = 0;
    if (address.size() <= size) {
      // The key as a program writes it: the text padded with blanks, or with NULs.
      for (const char pad : {' ', '\0'}) {
        std::vector<char> key(size, pad);
        std::memcpy(key.data(), address.data(), address.size());
        std::vector<char> record(65536);
        uint32_t length = 0;
        kdx::kdxrecptr_def rp{};
        kdx::kdxkeyptr_def pos{};
        const kdx::KDX_STATUS st = kdx::kdx_find_by_key(ctx, &rp, static_cast<uint32_t>(record.size()), record.data(),
                                                         &length, &pos, key.data(), 1);
        // The first record at or after the key: listed when its key is this one.
        if (kdx::kdx_ok(st) && offset + size <= length && std::memcmp(record.data() + offset, key.data(), size) == 0) {
          result = 1;
          break;
        }
      }
    }
  }
  (void)kdx::kdx_close(ctx);
  return result;
}

}  // namespace tv::mail
