// GETSYMBOL$: the value of a symbol name. Until the symbol store exists this
// answers from the process environment: "env:NAME", "cgi:NAME" and a bare
// NAME read the environment variable; "dns:" and "tv:" names give "".
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"

namespace tv::builtins {
namespace {

std::string symbol$lookup_text(std::string_view name) {
  const auto prefixed = [&](const char* p) {
    const size_t n = std::strlen(p);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != p[i]) return false;
    return true;
  };
  if (prefixed("dns:") || prefixed("tv:")) return {};
  if (prefixed("env:") || prefixed("cgi:")) name.remove_prefix(4);
  const std::string key(name);
  if (key.empty() || key.find('\0') != std::string::npos) return {};
  const char* v = std::getenv(key.c_str());
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

// GETSYMBOL$(name [, trim = 1]): trailing NUL, TAB, LF and blanks removed
// unless trim is 0.
uint8_t* fn$getsymbol$() {
  IntrinsicFrame f;
  const ArgText name = arg_text(f.string(1));
  const int32_t trim = f.has(2) ? f.integer(2) : 1;
  std::string out = symbol$lookup_text(std::string_view(name.p, size_t(name.n)));
  if (trim != 0)
    while (!out.empty() && (out.back() == '\0' || out.back() == '\t' || out.back() == '\n' || out.back() == ' '))
      out.pop_back();
  store_text(f.result_string(), out.data(), out.size());
  return f.finish();
}

}  // namespace tv::builtins
