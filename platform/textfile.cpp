// Last-write time of an open file; the per-user temporary folder.
#include "platform/textfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::platform {

int file_touch(int fd) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = 0;
  times[1].tv_nsec = UTIME_NOW;
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

int user_temp_folder(std::string* out) {
  const char* base = std::getenv("TMPDIR");
  std::string folder = (base != nullptr && base[0] == '/') ? base : "/tmp";
  if (folder.back() != '/') folder += '/';
  folder += "tarvex-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0777) != 0700) return EPERM;
  *out = folder + "/";
  return 0;
}

int path_mode(const char* path, uint32_t* mode) {
  struct stat st;
  if (::stat(path, &st) != 0) return errno;
  *mode = st.st_mode & 0777;
  return 0;
}

}  // namespace tv::platform
