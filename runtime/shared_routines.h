// Small routines several subsystems share: symbol references to symbol records
// and their data types, the program comment a running program publishes, the
// clipping of console screen rectangles, the name-character test, the test that
// the command passed in by another process begins with a word, and the key text
// of a cluster's current row. What they need of the compiler, the console and
// the table layer comes through hooks those layers install at start-up.
// Thread safety: the process-wide words here (last name dtype, program comment)
// belong to the interpreter thread; hooks are installed before other threads run.
#pragma once

#include <cstdint>

namespace tv::runtime {

struct DESC_S;

inline constexpr uint32_t kPredefinedSymbolBase = 100'000'000;  // references above it name predefined rows
inline constexpr int32_t kPredefinedRowSize = 86;
inline constexpr int32_t kProgramCommentSize = 4096;

// ---- Symbols -------------------------------------------------------------------------

// What the symbol routines need of the compiler's symbol records.
struct SymbolAreaHooks {
  // Base of the current program's symbol area (SCT, the first field of the
  // current PROGRAM_CTX); null when there is no program.
  char* (*program_symbol_area)() = nullptr;
  // The predefined symbol table (rows of 86 bytes).
  char* (*predefined_table)() = nullptr;
  // The symbol record's own data-type byte (0: the name record's type applies).
  uint8_t (*own_dtype)(const void* symbol) = nullptr;
  // The data-type byte of the symbol's name record.
  uint8_t (*name_dtype)(const void* symbol) = nullptr;
  // symbol$set (registry symbols): sets the symbol to the text; returns a status.
  int (*symbol_set)(const char* name, const char* value, int32_t value_length) = nullptr;
};
void set_symbol_area_hooks(const SymbolAreaHooks& hooks);

// The symbol record of a reference: up to 100,000,000 (unsigned) a byte offset
// into the current program's symbol area, above it row (reference - 100,000,000)
// of the predefined table. Null when the area it names is not installed.
void* symbol$address(uint32_t reference);

// The symbol's dtype: its own data-type byte when not 0, else its name record's
// (stored in the last name dtype word, even when 0), 3 (STRING) when that is 0.
[[nodiscard]] int symbol$dtype(uint32_t reference);

// The last name dtype that symbol$dtype read from a name record.
[[nodiscard]] int32_t last_name_dtype();

// Keeps at most 4,095 bytes of text (a negative length counts as 0) as the
// program comment and sets the symbol "comment_" + the process id as eight
// decimal digits to it. Returns the status of symbol$set (0 without the hook).
int symbol$save_comment(int32_t length, const char* text);

// The program comment kept by the last symbol$save_comment (NUL-terminated).
[[nodiscard]] const char* program_comment();
[[nodiscard]] int32_t program_comment_length();

// ---- Console screen rectangles ----------------------------------------------------------

// The console screen's size and frame (console runtime). Default 25 x 80, no frame.
struct ConsoleScreen {
  int32_t rows;
  int32_t columns;
  bool frame_on;
};
void set_console_screen_reader(ConsoleScreen (*reader)());

// A rectangle: first row, first column, last row, last column (1-based).
struct ScreenRegion {
  int32_t first_row;
  int32_t first_column;
  int32_t last_row;
  int32_t last_column;
};

// Orders, defaults and clips the rectangle in place: swapped bounds are put in
// order, 0 bounds take 1 or the screen's size, the last row and column are
// clipped to it, and with the frame on both rows move inside it (+2, at most
// rows - 3).
void screen$normalize_region(ScreenRegion* region);

// ---- Names and commands ----------------------------------------------------------------

// 1 for a-z, A-Z, 0-9, '$', '%', '.', '_'; else 0.
[[nodiscard]] int is_name_char(int character);

// The interpreter's current command text (filled by the run timer with a command
// another process passed in); registered once at start-up.
void set_current_command_text(DESC_S* text);

// 1 when the current command text begins with word (letters compared without
// case), else 0. *position_out: 0 on a miss; the text's length + 1 when the word
// covers it all; else 1 + the index after the word and the blanks that follow.
[[nodiscard]] int command$begins_with(int32_t* position_out, const char* word);

// ---- Clusters ------------------------------------------------------------------------------

// What the cluster key needs of the table layer.
struct ClusterRowHooks {
  // The cluster that holds cluster n's rows (the alias table), 0 when none.
  int32_t (*alias)(int32_t cluster) = nullptr;
  // The cluster's row count and current row number (1-based); false when the
  // cluster does not exist.
  bool (*rows)(int32_t cluster, int32_t* row_count, int32_t* current_row) = nullptr;
};
void set_cluster_row_hooks(const ClusterRowHooks& hooks);

// Puts the current row number of the cluster that owns the rows (alias links
// followed) into d as 4 bytes in machine order with a fresh SID; an empty text
// (SID 0) when that cluster has no rows. Returns 0 or the store's status.
int cluster$current_row_text(int32_t cluster, DESC_S* d);

}  // namespace tv::runtime
