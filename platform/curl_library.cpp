// libcurl.so.4 through dlopen, its entries resolved by name once.
#include "platform/curl_library.h"

#include <mutex>

#include "platform/shared_library.h"

namespace tv::platform {

namespace {

constexpr const char* kCurlFile = "libcurl.so.4";

CurlLibrary g_library;
const CurlLibrary* g_loaded = nullptr;
std::string g_error;

template <typename F>
bool resolve(void* library, const char* name, F* slot) {
  *slot = reinterpret_cast<F>(library_symbol(library, name));
  if (*slot == nullptr) g_error = std::string(kCurlFile) + " has no " + name;
  return *slot != nullptr;
}

void load() {
  std::string why;
  void* library = library_load(kCurlFile, &why);
  if (library == nullptr) {
    g_error = std::string(kCurlFile) + " cannot be loaded: " + why;
    return;
  }
  CurlLibrary t{};
  decltype(&::curl_global_init) global_init = nullptr;
  if (!resolve(library, "curl_global_init", &global_init) || !resolve(library, "curl_easy_init", &t.easy_init) ||
      !resolve(library, "curl_easy_setopt", &t.easy_setopt) ||
      !resolve(library, "curl_easy_perform", &t.easy_perform) ||
      !resolve(library, "curl_easy_getinfo", &t.easy_getinfo) ||
      !resolve(library, "curl_easy_strerror", &t.easy_strerror) ||
      !resolve(library, "curl_easy_cleanup", &t.easy_cleanup) ||
      !resolve(library, "curl_slist_append", &t.slist_append) ||
      !resolve(library, "curl_slist_free_all", &t.slist_free_all))
    return;
  // libcurl's process-wide start, before any handle; it is never undone, as
  // other threads may still hold handles while the process ends.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    g_error = std::string(kCurlFile) + " could not start";
    return;
  }
  g_library = t;
  g_loaded = &g_library;
}

}  // namespace

const CurlLibrary* curl_library(std::string* error) {
  static std::once_flag once;
  std::call_once(once, load);
  if (g_loaded == nullptr && error != nullptr) *error = g_error;
  return g_loaded;
}

}  // namespace tv::platform
