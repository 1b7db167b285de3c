// libcurl, loaded on demand: the few entries the HTTP client and AICHAT$ call,
// resolved from libcurl.so.4 at the first exchange, so that a process that
// never speaks HTTP does not load libcurl and the thirty libraries under it.
// Thread-safe: the first call loads and starts libcurl (curl_global_init) once;
// the table never changes afterwards and the library stays loaded.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tv::platform {

// The entries, each the libcurl function of the same name without "curl_".
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// The loaded table, or null when libcurl cannot be loaded or lacks an entry;
// *error (when given) then holds the reason, naming the library.
[[nodiscard]] const CurlLibrary* curl_library(std::string* error);

}  // namespace tv::platform
