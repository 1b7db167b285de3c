// Message output: the FAO front ends that send formatted text somewhere -- the
// current output LUN (fao$print), the console (printf_console), the debug window
// (debug_window$print), the file "log" (log_file_printf) -- and the hex dump.
// The channel layer installs the LUN printer at start-up; until then LUN output
// goes to the standard output stream.
// Thread safety: work buffers are per thread, so the interpreter and the mail,
// SMTP, TCP and UDP service threads may all print; the log file is written under
// a mutex; hooks are installed before other threads start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/fao.h"

namespace tv::runtime {

struct DESC_S;

inline constexpr size_t kPrintBufferSize = 3'276'832;   // fao$print, printf_console
inline constexpr size_t kDebugWindowBufferSize = 1000;  // debug_window$print
inline constexpr size_t kLogBufferSize = 16'384;        // log_file_printf
inline constexpr int32_t kHexDumpMaxBytes = 1024;
inline constexpr int kHexDumpTextColumn = 60;

// ---- What the channel layer provides ----------------------------------------------

struct ChannelOutputHooks {
  // lun$print_text: prints text on LUN 0..398; end mode 0 none, 1 next zone or new
  // line past the margin, 2 new line. 0 or a status (323 channel not open).
  int (*print_text)(int lun, const DESC_S* text, int end_mode) = nullptr;
  // lun$tab: moves the LUN's print position to the column. 0 or a status.
  int (*tab)(int lun, int column) = nullptr;
  // The LUN that user channel 0 is mapped to, or -1 when it is not mapped.
  int (*user_channel_zero_lun)() = nullptr;
};
void set_channel_output_hooks(const ChannelOutputHooks& hooks);

// The break flag (run control): true while a user break is pending. Long
// printouts and dumps poll it. Default: never set.
void set_break_flag_reader(bool (*reader)());
[[nodiscard]] bool break_pending();

// The current output LUN on which fao$print and the statistics printouts write;
// callers that point it elsewhere restore it afterwards. Starts at 0 (console).
[[nodiscard]] int current_output_lun();
void set_current_output_lun(int lun);

// ---- Front ends ------------------------------------------------------------------------

// Formats into the calling thread's print buffer and prints the text, without an
// end of line, on the current output LUN. A failing print ends the program
// through sys$fail_status with the print's status.
void fao_print_list(const DESC_S* control, const FaoArg* args, size_t arg_count);

template <class... A>
void fao$print(const DESC_S* control, A... args) {
  static_assert(sizeof...(A) <= 32, "fao$print takes at most 32 arguments");
  const FaoArg slots[sizeof...(A) + 1] = {fao_arg(args)..., 0};
  fao_print_list(control, slots, sizeof...(A));
}

// FAO-formats into a 1000-byte buffer and appends the text to the debug window
// (runtime/services.h's sink).
void debug_window_print_list(const DESC_S* control, const FaoArg* args, size_t arg_count);

template <class... A>
void debug_window$print(const DESC_S* control, A... args) {
  static_assert(sizeof...(A) <= 32, "debug_window$print takes at most 32 arguments");
  const FaoArg slots[sizeof...(A) + 1] = {fao_arg(args)..., 0};
  debug_window_print_list(control, slots, sizeof...(A));
}

// C printf-style formatting into the print buffer (cut at its end), lone LFs
// turned into CR LF, printed on LUN 0 without an end of line. Returns 0; a
// failing print ends the program through sys$fail_status.
int printf_console(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a NUL-terminated text line by line through printf_console, every line
// ending in CR LF (a line ending in a lone CR keeps it; a last line without an
// ending is printed as it is). The caller's text is not changed. Returns 0 (the
// status of the last line); an empty or null text prints nothing.
int printf_console_lines(const char* text);

// Turns every lone LF of the calling thread's print buffer into CR LF (a CR LF
// pair and a lone CR stay); text that no longer fits is cut at the buffer's end.
void print_buffer$expand_newlines();

// Writes a printf-style text (cut at 16 KiB) to the file "log" in the current
// directory. The first call of the process creates or empties the file, opened
// without following a symbolic link and with mode 0600; it stays open until the
// process ends. When the file cannot be opened the text is dropped and the
// failure reported once to the debug window.
void log_file_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints a hex and character dump of at most 1024 bytes through fao$print: lines
// of 16 bytes ("!XL " address, "!XB " per byte, column 60, "!16AF!/"), a run of
// equal lines shown once with one "--------  Above line repeats" notice, and
// "--- Truncated ---" after a longer dump. A break stops the lines. Returns 0.
int hex_dump(int32_t length, const void* address);

}  // namespace tv::runtime
