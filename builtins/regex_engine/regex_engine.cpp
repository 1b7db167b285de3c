// libtv_regex_engine.so: the C functions of regex_engine.h over Boost.Regex.
#include "builtins/regex_engine/regex_engine.h"

#include <boost/regex.hpp>

#include <exception>
#include <iterator>
#include <string>

#define TV_REGEX_EXPORT __attribute__((visibility("default")))

extern "C" {

TV_REGEX_EXPORT void* tv_regex_compile(const char* pattern, size_t length, int32_t* error) {
  *error = 0;
  try {
    return new boost::regex(pattern, pattern + length, boost::regex::perl);
  } catch (const boost::regex_error& e) {
    *error = static_cast<int32_t>(e.code());
  } catch (const std::exception&) {
    *error = -1;
  }
  return nullptr;
}

TV_REGEX_EXPORT void tv_regex_free(void* regex) { delete static_cast<boost::regex*>(regex); }

TV_REGEX_EXPORT size_t tv_regex_group_count(const void* regex) {
  return static_cast<const boost::regex*>(regex)->mark_count() + 1;
}

TV_REGEX_EXPORT int32_t tv_regex_search(const void* regex, const char* text, size_t length, int32_t* groups,
                                        size_t max_groups) {
  try {
    boost::cmatch m;
    if (!boost::regex_search(text, text + length, m, *static_cast<const boost::regex*>(regex))) return 0;
    for (size_t g = 0; g < m.size() && g < max_groups; ++g) {
      groups[2 * g] = m[g].matched ? static_cast<int32_t>(m[g].first - text) : -1;
      groups[2 * g + 1] = m[g].matched ? static_cast<int32_t>(m[g].length()) : 0;
    }
    return 1;
  } catch (const std::exception&) {
    return -1;
  }
}

TV_REGEX_EXPORT int32_t tv_regex_replace(const void* regex, const char* text, size_t length, const char* format,
                                         size_t format_length, void (*sink)(void*, const char*, size_t), void* user) {
  try {
    std::string out;
    out.reserve(length);
    boost::regex_replace(std::back_inserter(out), text, text + length, *static_cast<const boost::regex*>(regex),
                         std::string(format, format_length), boost::format_perl);
    sink(user, out.data(), out.size());
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // extern "C"
