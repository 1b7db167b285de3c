// The file-backed registry (see registry_store.h).
//
// Layout of a tree:
//  (1) A key is a folder named by its encoded name; sub-keys are sub-folders.
//  (2) A value is the file "=" + encoded value name in its key's folder ("="
//      alone for the default value). "=" never occurs in an encoded name, so a
//      value and a sub-key of one name never meet.
//  (3) "~" + the value's file name is the value's temporary file while a writer
//      replaces it; only the holder of the folder's flock writes it, so one
//      left by a killed writer is simply truncated by the next one.
//  (4) An encoded name longer than kMaxPlain bytes is stored as "#", its first
//      kHintBytes encoded bytes, "#" and the SHA-256 of the whole encoded name
//      in hex: names up to the language's 8191 characters fit the file
//      system's 255-byte limit. "#" never occurs in an encoded name.
#include "platform/registry_store.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/sha.h>

#include "platform/file.h"
#include "platform/textfile.h"

namespace tv::platform {

namespace {

constexpr size_t kMaxComponent = 255;  // the file system's name limit, in bytes
constexpr size_t kMaxPlain = 200;      // longer encoded names are hashed, layout (4)
constexpr size_t kHintBytes = 64;      // readable start kept in a hashed name

// The file or folder name of one key or value name, layout (4).
std::string component_name(std::string_view name) {
  std::string encoded = registry_encode_name(name);
  if (encoded.size() <= kMaxPlain) return encoded;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#" + encoded.substr(0, kHintBytes) + "#";
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string env_folder(const char* variable) {
  const char* v = std::getenv(variable);
  if (v == nullptr || v[0] != '/') return {};
  std::string s(v);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Splits a key path into encoded components, layout (1) and (4).
int encode_key(std::string_view key, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i <= key.size()) {
    size_t j = i;
    while (j < key.size() && key[j] != '\\') ++j;
    if (j > i) {
      std::string c = component_name(key.substr(i, j - i));
      if (c.size() > kMaxComponent) return ENAMETOOLONG;
      *out += '/';
      *out += c;
    }
    i = j + 1;
  }
  return 0;
}

int value_file(std::string_view value_name, std::string* out) {
  *out = "=" + component_name(value_name);
  return out->size() + 1 > kMaxComponent ? ENAMETOOLONG : 0;
}

int key_folder(RegistryTree tree, std::string_view key, std::string* out) {
  const std::string root = registry_tree_folder(tree);
  if (root.empty()) return ENOENT;
  std::string rel;
  if (int st = encode_key(key, &rel); st != 0) return st;
  *out = root + rel;
  return 0;
}

// mkdir -p of `path` below (and including) the tree folder, mode 0700.
int make_folders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The folder's exclusive flock, held for the object's life.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  int error() const { return error_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

std::string registry_tree_folder(RegistryTree tree) {
  switch (tree) {
    case RegistryTree::kCurrentUser: {
      std::string base = env_folder("XDG_CONFIG_HOME");
      if (base.empty()) {
        const std::string home = env_folder("HOME");
        if (home.empty()) return {};
        base = home + "/.config";
      }
      return base + "/tarvex/registry";
    }
    case RegistryTree::kVolatile: {
      std::string base = env_folder("XDG_RUNTIME_DIR");
      if (!base.empty()) return base + "/tarvex/registry";
      std::string temp;
      if (user_temp_folder(&temp) != 0) return {};
      return temp + "registry";  // user_temp_folder ends in "/"
    }
    case RegistryTree::kMachine:
      return "/etc/tarvex/registry";
  }
  return {};
}

std::string registry_encode_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && i > 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int registry_read(RegistryTree tree, std::string_view key, std::string_view value_name, std::string* out) {
  out->clear();
  std::string folder, file;
  if (int st = key_folder(tree, key, &folder); st != 0) return st;
  if (int st = value_file(value_name, &file); st != 0) return st;
  int fd = -1;
  if (int st = file_open((folder + "/" + file).c_str(), kFileRead, &fd); st != 0) return st;
  uint64_t size = 0;
  int st = file_size(fd, &size);
  if (st == 0) {
    out->resize(static_cast<size_t>(size));
    size_t done = 0;
    st = file_pread(fd, out->data(), out->size(), 0, &done);
    out->resize(done);
  }
  file_close(fd);
  if (st != 0) out->clear();
  return st;
}

bool registry_key_exists(RegistryTree tree, std::string_view key) {
  std::string folder;
  if (key_folder(tree, key, &folder) != 0) return false;
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int registry_create_key(RegistryTree tree, std::string_view key) {
  std::string folder;
  if (int st = key_folder(tree, key, &folder); st != 0) return st;
  return make_folders(folder);
}

int registry_write(RegistryTree tree, std::string_view key, std::string_view value_name, std::string_view data) {
  std::string folder, file;
  if (int st = key_folder(tree, key, &folder); st != 0) return st;
  if (int st = value_file(value_name, &file); st != 0) return st;
  FolderLock lock(folder);
  if (lock.error() != 0) return lock.error();
  const std::string target = folder + "/" + file;
  const std::string temp = folder + "/~" + file;  // layout (3)
  int fd = -1;
  if (int st = file_open(temp.c_str(), kFileWrite | kFileCreate | kFileTruncate | kFilePrivate, &fd); st != 0)
    return st;
  int st = data.empty() ? 0 : file_pwrite(fd, data.data(), data.size(), 0);
  // Volatile values end with the session, so they are not synced: the rename
  // alone keeps readers from a half-written value.
  const bool durable = tree != RegistryTree::kVolatile;
  if (st == 0 && durable) st = file_fsync(fd);
  file_close(fd);
  if (st == 0 && ::rename(temp.c_str(), target.c_str()) != 0) st = errno;
  if (st != 0) {
    (void)::unlink(temp.c_str());
    return st;
  }
  // The rename itself is made durable with the folder.
  if (!durable) return 0;
  return ::fsync(lock.fd()) == 0 ? 0 : errno;
}

int registry_delete(RegistryTree tree, std::string_view key, std::string_view value_name) {
  std::string folder, file;
  if (int st = key_folder(tree, key, &folder); st != 0) return st == ENOENT ? 0 : st;
  if (int st = value_file(value_name, &file); st != 0) return st;
  FolderLock lock(folder);
  if (lock.error() != 0) return lock.error() == ENOENT || lock.error() == ENOTDIR ? 0 : lock.error();
  if (::unlink((folder + "/" + file).c_str()) != 0 && errno != ENOENT) return errno;
  if (tree == RegistryTree::kVolatile) return 0;
  return ::fsync(lock.fd()) == 0 ? 0 : errno;
}

}  // namespace tv::platform
