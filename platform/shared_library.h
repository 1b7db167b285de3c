// Users' shared libraries for external routines: loading by name ("x.dll"
// finds "x.so" or "libx.so" as well), looking an export up, and calling an
// entry with up to 15 64-bit integer or pointer arguments; and the loading of
// the system's own parts that only some runs need, found beside the executable. Thread-safe; loaded
// libraries stay loaded until the process ends.
#pragma once

#include <cstdint>
#include <string>

namespace tv::platform {

inline constexpr int kMaxCallArguments = 15;

// Loads the library (an already loaded one is found again). Null when it
// cannot be loaded; *error then holds the loader's text.
[[nodiscard]] void* library_load(const std::string& name, std::string* error);

// Loads one of the system's own shared objects (file, a bare file name) from
// the running executable's folder, else from built_path (where the build tree
// made it; empty: nowhere else). Null when neither loads; *error then holds
// the first loader's text, or says the file was not found.
[[nodiscard]] void* library_load_beside_executable(const std::string& file, const std::string& built_path,
                                                   std::string* error);

// The export's address, or null when the library has none of that name.
[[nodiscard]] void* library_symbol(void* library, const char* name);

// Calls entry with count (0..15) arguments from args under the platform's
// standard calling convention and gives its 64-bit integer result.
// REQUIRES: count <= kMaxCallArguments.
int64_t call_with_arguments(void* entry, const int64_t* args, int count);

// call_with_arg_array: the call of a routine whose argument count is known
// only at run time: args[0] is the count n, args[1..n] the arguments (64-bit
// integers or addresses). A count of 16 or more calls nothing and gives 0; a
// count of 0 or below calls the routine without arguments. Floating-point
// arguments are not passed in floating-point registers.
int64_t call_with_arg_array(const int64_t* args, void* routine);

}  // namespace tv::platform
