// DATA and READ at run time: the item scanner (a table-driven state machine
// over a DATA statement's text), the read state that startread loads from the
// program's DATA position and endread stores back, the read handlers by
// target type, and RESTORE. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/pcode.h"

namespace tv::interp {

// End states of an item.
inline constexpr int kItemInteger = 1;  // sign and digits (or empty)
inline constexpr int kItemReal = 2;     // a dot, an exponent or trailing blanks
inline constexpr int kItemText = 3;

// Where the scan goes after an item.
enum class DataSeparator { kComma, kEnd, kBad };

// data$scan_item: scans one item of `text` from `pos` (the text ends with a
// carriage return or byte 26 somewhere at or after pos; scanning never passes
// `end`). Start state 0 reads a text item, 70 a numeric one. Returns the end
// state (1, 2, 3) and the item in `item`, or the status 275 READNOTNUMBER /
// 278 READSYNERR; `pos` is left on the byte that ended the item.
int data$scan_item(const char* text, const char* end, const char*& pos, int start_state, std::string& item);

// data$skip_separator: after an item; a comma is stepped over with the
// blanks behind it; an end byte is left for the caller (next DATA statement);
// anything else is kBad (278).
DataSeparator data$skip_separator(const char* end, const char*& pos);

// The INTEGER of an item: end state 1 with an optional leading or trailing
// sign (blanks ignored, empty = 0), or the REAL form rounded half away from
// zero. Returns 0 or 276 READNUMOVF.
int data$item_integer(const std::string& item, int end_state, int32_t& out);

// data$rewind: the program's DATA position back at its first DATA statement
// (every run starts there).
void data$rewind();

// Handlers: restore 160, readi 161, readf 162, reads 163, readu 164,
// readstr 165, startread 166, endread 167.
void pcode$restore();
void readi();
void readf();
void reads();
void readu();
void readstr();
void data$start_read();
void data$end_read();

}  // namespace tv::interp
