// The PRINT handlers: startprint (32) sets the print state for the items of
// one statement; print (33) and printstr (133) format one item by its type
// and write it with the end mode its separator chose (0 ";", 1 ",", 2 end of
// statement). Characters reach the console or a file through the channel
// layer, a later folder, reached through PrintHooks (installed at start-up).
// Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace tv::interp {

// What PRINT needs of the channel layer, the format masks and the structures.
// A null entry makes the feature that needs it raise 270 NOTYETSUP, except
// the ERASE/AT console work and the attribute set, which are skipped.
struct PrintHooks {
  // channel$print_text: 0 or a status (306, 308, write failures); -1 does nothing.
  int (*print_text)(int32_t channel, const runtime::DESC_S* text, int end_mode) = nullptr;
  // screen$parse_attributes: attribute words -> bits; 0 or 296.
  int (*parse_attributes)(int32_t* bits_out, std::string_view text) = nullptr;
  // Sets channel 0's video attribute bits; 0 or a status.
  int (*set_console_attributes)(int32_t bits) = nullptr;
  // ERASE: clears the console's current row from the cursor to the right margin.
  void (*erase_to_margin)() = nullptr;
  // The script channel number (0 or less: none).
  int32_t (*script_channel)() = nullptr;
  // USING masks: compiles or finds the mask for a text (element count > 0),
  // formats one value (dtype 2 REAL or 3 STRING) with element i into out:
  // 1 done, 0 the element cannot show it.
  int (*mask_lookup)(runtime::DESC_S* text, void** mask_out, int32_t* elements_out) = nullptr;
  int (*mask_format)(void* mask, int32_t element, int dtype, const void* value, runtime::DESC_S* out) = nullptr;
  // struct$format_field: the last fetched structure field with its own mask.
  int (*struct_format_field)(runtime::DESC_S* out) = nullptr;
  // The FORMAT text declared for a variable (empty: none).
  std::string_view (*print_format)(int32_t reference) = nullptr;
  // The built-in library's printf core (pf_snprintf, sprintf$format_real):
  // formats one value with an already checked format; the length, below 1
  // when it yields nothing. Null: the C library formats the standard subset.
  int (*format_value)(std::string_view format, int dtype, const void* value, std::string& out) = nullptr;
  // TAB on one user channel: moves its output column to `column`; 0 or a
  // status (306 bad channel, 308 not open, 236 column below one, 323).
  int (*tab)(int32_t channel, int32_t column) = nullptr;
};
PrintHooks& print_hooks();

// print$tab: TAB(column)'s side effect. The output column moves to `column` on
// each channel of the most recent PRINT set-up (the PRINT being evaluated when
// TAB stands in one): its main channel and up to two more. Raises 306 for a
// channel number above 239 and the channel layer's status otherwise.
void print$tab(int32_t column);

// print$to_channels: value to the first channel, then to the second and third
// when they are not -1, all with end_mode; the first non-zero status (0 = all
// written). Earlier channels stay written when a later one fails.
int print$to_channels(int32_t first, int32_t second, int32_t third, const runtime::DESC_S* value,
                      int end_mode);

// The handlers.
void pcode$print_setup();            // startprint (32)
void pcode$print_item(int mode);     // mode 0 print (33), 1 printstr (133)
void pcode$print();
void pcode$printstr();

// Text of an INTEGER item without a format: sign position, digits, blank.
std::string print$integer_text(int32_t value);

// A FORMAT text checked before it reaches the printf core: exactly one
// conversion, of a kind that fits dtype (INTEGER d i u o x X c; REAL e E f F g
// G; STRING s), flags, width and precision as digits only (no '*'), no length
// modifiers and never 'n'; "%%" stands for itself. False for anything else.
bool print_format_ok(std::string_view format, int dtype);

// Formats one value with a FORMAT text into out: the language's format rule
// (compiler::printf_format_check), then the built-in printf core, or without
// it the C library after print_format_ok; 272 SPRINTF_FORMAT for a format
// that fails a check or yields no text.
void print$format_value(std::string_view format, int dtype, const void* value, std::string& out);

}  // namespace tv::interp
