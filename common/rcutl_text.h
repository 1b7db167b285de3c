// Small text, number and date routines of the common library: HTTP dates, elapsed
// times, decimal and hexadecimal conversion, plain and case-blind comparison and
// search, trimming, words, separated lists and line ends. They work on
// NUL-terminated byte strings in caller buffers (the caller guarantees room).
// Case-blind means only a-z fold onto A-Z. Bytes compare and test as signed 8-bit
// values, so every byte from 0x80 up counts as "at or below the blank".
// Thread-safe: no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/kdx_status.h"
#include "common/rcutl_time.h"

namespace tv::common {

// ---- dates and times -------------------------------------------------------
// "Sun, 06 Nov 1994 08:49:37" (out needs 26 bytes); returns the length.
int rcutl_format_date(const OsDateTime& t, char* out);
// The same followed by " GMT" (out needs 30 bytes).
int format_http_date_gmt(const OsDateTime& t, char* out);
// The current UTC time with " GMT".
int format_http_date_now(char* out);
// The current local time without a zone.
int format_local_http_date(char* out);
// "D hh:mm:ss.mmm" with D the whole days unpadded: 90061001 -> "1 01:01:01.001".
int rcutl_elapsed_text(uint64_t ms, char* out);

// ---- numbers ---------------------------------------------------------------
int rcutl_utoa(uint64_t value, char* out);                 // returns the length
// Right-aligned in min(width, 32) characters with leading "0"; "*" x width when
// the number needs more digits; width <= 0 gives "". Returns the length.
int rcutl_fixed_decimal(int64_t value, char* out, int width);
int rcutl_hex(uint64_t value, char* out);                   // upper case, unpadded
int rcutl_hex8(uint64_t value, char* out);                  // 8 digits or "********"
void rcutl_append_decimal(char* text, uint64_t value);
void rcutl_append_hex8(char* text, uint64_t value);
// Optional sign then digits; 0 when any other character occurs.
int rcutl_text_to_int(const char* text);
// 1 for an optional sign followed only by digits ("" and a lone sign count), else 0.
int rcutl_is_integer(const char* text);

// ---- comparing and searching -----------------------------------------------
int rcutl_compare(const char* a, const char* b);            // -1, 0, 1
int rcutl_compare_nocase(const char* a, const char* b);
// True when a and b hold the same bytes but for the case of ASCII letters.
[[nodiscard]] bool equal_nocase(std::string_view a, std::string_view b);
int rcutl_compare_fixed(const char* a, const char* b, size_t length);
int rcutl_compare_fixed_nocase(const char* a, const char* b, size_t length);
const char* rcutl_find_bytes(const char* buf, size_t length, const char* pat, size_t pat_length);
const char* rcutl_find_nocase(const char* buf, size_t length, const char* pat, size_t pat_length);
const char* rcutl_strstr(const char* text, const char* pat);
const char* rcutl_strstr_nocase(const char* text, const char* pat);
// 1 with the index of the first equal element; 116 with index = count when none.
[[nodiscard]] Status rcutl_find_string(const char* text, const char* const* array, int count, int* index);
[[nodiscard]] Status rcutl_find_string_nocase(const char* text, const char* const* array, int count, int* index);
// First element whose first `length` bytes equal the key (length 0 matches the first).
[[nodiscard]] Status rcutl_find_key(const char* key, size_t length, const char* const* array, int count, int* index);
[[nodiscard]] Status rcutl_find_key_nocase(const char* key, size_t length, const char* const* array, int count, int* index);
[[nodiscard]] Status rcutl_find_int(int value, const int* array, int count, int* index);

// ---- texts, words and lists ------------------------------------------------
size_t rcutl_strlen(const char* s);
char* rcutl_strcpy(char* target, const char* source);
char* rcutl_strcat(char* target, const char* source);
char* rcutl_strncat(char* target, const char* source, size_t n);
char* rcutl_copy_terminate(char* target, const char* source, size_t length);
int rcutl_upcase(char* text);                               // returns the length
int rcutl_word_length(const char* text);
// Moves the leading word into `word`; the rest after the one separating byte moves
// to the start of `text`.
void rcutl_split_word(char* text, char* word);
void rcutl_trim_leading(char* text);
int rcutl_trim_trailing_text(char* text);
int rcutl_trim_trailing(char* buffer, int length);          // terminates; new length
int rcutl_chomp(char* text);
void rcutl_collapse_blanks(char* text);
int rcutl_cut_comment(char* text);                          // cut at "!" or "//"
int rcutl_clean_command(char* text);
// Piece n (from 0) of a ","-separated list; 116 when there are fewer pieces.
[[nodiscard]] Status rcutl_comma_piece(const char* list, char* piece, int n);
[[nodiscard]] Status rcutl_piece(const char* list, const char* separator, int n, int* offset, int* length);
int rcutl_list_position(const char* list, const char* word, const char* separator);
int rcutl_list_position_nocase(const char* list, const char* word, const char* separator);
// The n-th of a run of terminated strings ended by an empty string; 116 past the end.
[[nodiscard]] Status rcutl_nth_string(const char** result, const char* strings, int n);
// 1 when a LF lies within length: line length without its end, end length (1 or 2);
// 0 with the whole length otherwise.
int rcutl_line_end(const char* buffer, int length, int* line_length, int* term_length);
// Moves the first line with its LF into `line`, the rest to the start of `text`.
void rcutl_split_line(char* text, char* line);

}  // namespace tv::common
