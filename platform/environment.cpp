// The process environment (setenv / unsetenv).
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace tv::platform {

int environment_set(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos)
    return EINVAL;
  const std::string n(name);
  const int rc = value.empty() ? ::unsetenv(n.c_str()) : ::setenv(n.c_str(), std::string(value).c_str(), 1);
  return rc == 0 ? 0 : errno;
}

}  // namespace tv::platform
