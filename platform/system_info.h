// Machine facts: physical memory and what is available now (sysinfo), and the
// text of an errno value, the user name, a process's program file and the
// terminal bell. Thread-safe; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::platform {

// Total physical memory and the memory available now (free plus reclaimable
// buffers, and free swap), in bytes; 0 when the system cannot tell.
[[nodiscard]] uint64_t physical_memory_bytes();
[[nodiscard]] uint64_t available_memory_bytes();

// The system's message for an errno value, terminated (truncated to fit).
void error_text(int error, char* out, size_t out_size);

// This machine's host name (gethostname), terminated; ENAMETOOLONG when it does
// not fit in out_size. 0 or an errno value.
[[nodiscard]] int host_name(char* out, size_t out_size);

// The user name of the process's real user id (the password database's
// entry); 0, or ENOENT when the system has none.
[[nodiscard]] int user_name(std::string* out);
// The path of a process's program file (/proc/<pid>/exe); 0, or an errno value
// (ENOENT for no such process, EACCES for another user's process).
[[nodiscard]] int process_executable(uint32_t pid, std::string* out);
// The operating system's description: "Linux <release> <version> (<machine>)"
// from uname; "unknown" when it cannot be had.
[[nodiscard]] std::string os_description();
// True when the path names an existing folder (symbolic links followed).
[[nodiscard]] bool is_folder(const char* path);

// The interface's current terminal bell: BEL to the standard output stream
// when it is a terminal. False when there was none to ring.
bool terminal_bell();

}  // namespace tv::platform
