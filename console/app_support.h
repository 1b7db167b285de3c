// Process-wide support routines of tv4gl: temporary file names, the filter of a
// typed run password, and the option-text splitters of the ODBC table back
// end. Plain functions; the temporary-name counter of make_next_temp_file is
// process-wide and atomic, the rest keep no state. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::console {

// A new temporary file "tv4gl_<stem>_<thread id %08X>.tmp" in the per-user
// temporary folder (mode 0700, platform::user_temp_folder), created empty
// with O_CREAT|O_EXCL and mode 0600 so nobody else can plant or read it; when
// the name is taken (a file a dead run left), "_1", "_2" ... go before ".tmp".
// Returns 1 with the path in `out`, 0 when the folder can't be had or no file
// could be made. The caller owns (and removes) the file.
int make_temp_file_name(const std::string& stem, std::string& out);
// As make_temp_file_name with the stem "<stem><number>". Returns 1 or -1.
int make_numbered_temp_file(const std::string& stem, std::string& out, int32_t number);
// As make_numbered_temp_file with a process-wide counter of its own.
int make_next_temp_file(const std::string& stem, std::string& out);

// The typed run password filtered in place: cut at the first CTRL/Z, letters
// upper-cased, everything but letters and digits removed; `length` follows.
// REQUIRES: text holds at least `length` bytes.
void password_dialog_filter(char* text, int32_t& length);

// The leading run of non-blank, non-tab characters (trimmed) into `word`; `text`
// keeps the rest less one leading blank or tab.
void odbc$split_word(std::string& word, std::string& text);
// A phrase in double quotes or apostrophes (quotes kept) into `word`, `text`
// keeping the rest without its leading white space; an unclosed quote or a
// text of under 2 characters leaves both unchanged; other texts go to
// odbc$split_word.
void odbc$split_quoted_arg(std::string& word, std::string& text);

// 1 for the directory entries "." and "..", else 0.
int is_dot_entry(const char* name);
// The length of a C text, 0 for none.
size_t text_length_or_zero(const char* text);

}  // namespace tv::console
