// The process environment: the variables a program sets through the "os:"
// symbol form, which PASS commands started afterwards inherit.
// Thread safety: not safe against other threads reading the environment.
#pragma once

#include <string_view>

namespace tv::platform {

// Sets the variable (setenv); an empty value removes it (unsetenv). 0, or
// EINVAL for an empty name or one holding "=" or a NUL byte, or errno.
[[nodiscard]] int environment_set(std::string_view name, std::string_view value);

}  // namespace tv::platform
