// getrandom(2) behind crypto_random_bytes.
#include "platform/crypto_random.h"

#include <sys/random.h>

#include <cerrno>

namespace tv::platform {

bool crypto_random_bytes(void* buffer, size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = ::getrandom(p, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace tv::platform
