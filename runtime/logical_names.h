// Logical names as the runtime looks them up: the once-per-process copy of the
// ini file's logicals into the registry, and the translation behind the
// language's query for a logical name. The registry itself is reached through
// runtime/registry_hooks.h. Interpreter thread (the first-use flag is atomic).
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

// lnm$init_directories: on the first call of the process, brings the ini file's
// logicals into the registry (its failure is not acted upon); later calls do
// nothing.
void lnm$init_directories();

// lnm$translate: the logical name's value, cut to capacity with the rest of the
// buffer NUL-filled, its length in *length_out. 0 when found; -1 when
// length_out is null or the arguments are unusable; else the errno value of the
// failed lookup (ENOENT for an undefined name).
[[nodiscard]] int lnm$translate(int32_t* length_out, int32_t capacity, char* buffer, int32_t name_length,
                                const char* name);

}  // namespace tv::runtime
