// The safe programming environment's switch and its path check.
#include "runtime/safe_mode.h"

#include <string>

#include "platform/dir.h"
#include "runtime/filespec.h"
#include "runtime/pool.h"
#include "runtime/status_codes.h"

namespace tv::runtime {

namespace {

constexpr std::string_view kSafePrefix = "@../safe/";

// The text of the name: the allowed prefix, and no ".." folder (nor a NUL that
// would cut the name short at the system's door) after it.
bool text_allowed(std::string_view spec) {
  std::string s(spec);
  folder_slashes(&s);
  if (s.compare(0, kSafePrefix.size(), kSafePrefix) != 0) return false;
  if (s.find('\0') != std::string::npos) return false;
  size_t at = kSafePrefix.size();
  while (at <= s.size()) {
    size_t end = s.find('/', at);
    if (end == std::string::npos) end = s.size();
    if (s.compare(at, end - at, "..") == 0) return false;
    at = end + 1;
  }
  return true;
}

// The resolved, link-followed form of a specification; false when it has none.
bool canonical_of(std::string_view spec, std::string* out) {
  std::string resolved;
  if (filespec$resolve(spec, std::string_view(), &resolved, nullptr) != 0) return false;
  return platform::path_canonical(resolved.c_str(), out) == 0;
}

}  // namespace

bool safe_mode$on() { return safe_mode_flag.load(std::memory_order_relaxed) != 0; }

void safe_mode$enter() { safe_mode_flag.store(1, std::memory_order_relaxed); }

int safe_mode$check_path(std::string_view spec) {
  if (!safe_mode$on()) return 0;
  if (!text_allowed(spec)) return tv::status::NOTALLOWED;
  // A link inside the safe folder must not lead out of it.
  std::string root, path;
  if (!canonical_of(kSafePrefix, &root) || !canonical_of(spec, &path)) return tv::status::NOTALLOWED;
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (path == root) return 0;
  root += '/';
  return path.compare(0, root.size(), root) == 0 ? 0 : tv::status::NOTALLOWED;
}

}  // namespace tv::runtime
