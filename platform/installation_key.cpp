// The per-user installation key file.
#include "platform/installation_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/crypto_random.h"

namespace tv::platform {
namespace {

bool read_all(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= size_t(put);
  }
  return true;
}

}  // namespace

std::string user_config_folder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tarvex";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/tarvex";
}

std::string installation_key_path() { return user_config_folder() + "/installation.key"; }

bool installation_key(std::array<uint8_t, kInstallationKeySize>& key) {
  const std::string folder = user_config_folder(), path = installation_key_path();
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      struct stat st {};
      const bool ok = ::fstat(fd, &st) == 0 && st.st_size == off_t(kInstallationKeySize) &&
                      read_all(fd, key.data(), key.size());
      ::close(fd);
      return ok;
    }
    if (errno != ENOENT) return false;
    // Make the folder chain, then the file; a writer that loses the O_EXCL
    // race reads the winner's key on the next attempt.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
      (void)::mkdir(folder.substr(0, slash).c_str(), 0700);
      if (slash == std::string::npos) break;
    }
    const std::string temp = path + ".new" + std::to_string(::getpid());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::array<uint8_t, kInstallationKeySize> fresh{};
    const bool written = crypto_random_bytes(fresh.data(), fresh.size()) && write_all(fd, fresh.data(), fresh.size()) &&
                         ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when another process made the key first; either way the
    // file at `path` is then complete.
    const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
    ::unlink(temp.c_str());
    if (!written) return false;
    if (linked) {
      key = fresh;
      return true;
    }
  }
  return false;
}

}  // namespace tv::platform
