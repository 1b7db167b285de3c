// The process's standard streams and its own executable: whole writes to
// standard output or error (retried on partial writes and EINTR), and the
// path of the running program. Thread-safe; no state.
#pragma once

#include <cstddef>
#include <string>

namespace tv::platform {

inline constexpr int kStdIn = 0;
inline constexpr int kStdOut = 1;
inline constexpr int kStdErr = 2;

// Writes all n bytes to stream kStdOut or kStdErr; 0 or an errno value.
[[nodiscard]] int std_write(int stream, const void* bytes, size_t n);

// True when the stream is a terminal (isatty).
[[nodiscard]] bool std_is_terminal(int stream);

// The absolute path of the running executable (/proc/self/exe); empty when
// it cannot be read.
[[nodiscard]] std::string executable_path();

// True when the file exists and can be opened for reading.
[[nodiscard]] bool file_readable(const char* path);

}  // namespace tv::platform
