// File time stamps, deletion and raw reads: set_file_datetime sets a file's
// times from "YYYYMMDD HHMMSS" texts (UTC), delete_file deletes a file by its
// specification (KILL, the clean-up of temporary files), read_file_bytes reads
// the first bytes of a file. Names are resolved by filespec$resolve; system
// errors become run-time errors through the OS-error map. Interpreter thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {

// set_file_datetime: a null text leaves that time unchanged. 0; 314
// BADFILENAME when the file does not exist; 262 ILLARGDATE$ for a text that
// is not a valid time (nothing is changed then) or a failed setting. Linux
// keeps no settable creation time: a valid creation text is checked and
// otherwise not used.
int set_file_datetime(std::string_view spec, const char* creation, const char* last_write,
                      const char* last_access);

// parse_file_time: "%4d%2d%2d %2d%2d%2d" as UTC into 100-ns units since 1601.
// False for fewer than six fields or a date that does not exist.
bool parse_file_time(const char* text, int64_t* out);

// delete_file: 0 when the file was deleted, else the resolution's error or the
// system error mapped (309 not found, 335 no access, 324 otherwise; a folder
// is not a file: 324).
int delete_file(std::string_view spec, std::string_view default_spec);

// read_file_bytes: 0 when the file opened and the read went through (a shorter
// file gives fewer bytes), -1 otherwise.
int read_file_bytes(const char* path, void* buffer, int32_t count);

}  // namespace tv::runtime
