// The status table: every compile error and run-time error is one row of
// mnemonic, OS exception code, exception number, error number, flags and FAO
// message, generated from runtime/status_list.inc. Filled once at start-up and
// read-only afterwards, so any thread may read it after init_status_table.
// Also the OS-error map that turns errno values of file operations into
// run-time error numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace tv::runtime {
struct DESC_S;
}

namespace tv::interp {

// Flag bits of a row.
inline constexpr int32_t kStatusRerunInput = 1;  // re-run the failing input statement
inline constexpr int32_t kStatusRecordAlways = 2;  // record the failing place even without an exception number

// One row. Texts are static.
struct STATUS_ENTRY {
  const char* mnemonic;  // upper case; row 0's is "0"
  int32_t os_code;       // OS exception code this row stands for; 0 none; -1 on data errors
  int32_t exception;     // exception number programs see; 0 none
  int32_t error;         // error number; -1 for FAILURE, else 0..380
  int32_t flags;         // kStatus* bits
  const char* message;   // FAO control string
};

inline constexpr int kStatusRows = 380;
// Process-wide table and its row count (0 until init_status_table).
extern STATUS_ENTRY status_table[kStatusRows];
extern int status_table_count;

// init_status_table: fills the 380 rows; idempotent.
void init_status_table();

// The last error number stored by signal_error (an error number; after a raise
// by exception number, the exception number). status$lookup kinds 1 and 2 read it.
int32_t& last$error_number();

// status$lookup: kind 1 finds the row whose error number is last$error_number(),
// kind 2 the row whose exception number is it (no such row: still 0, with
// EXPRINVALID's numbers -4017/283/0); any other kind is an OS exception code.
// Returns 0 when found (outputs set), -1 when not (outputs 0).
int status$lookup(int32_t kind, int32_t* exception, int32_t* error, int32_t* flags);

// The row of an error number (first match), or null.
const STATUS_ENTRY* status$row_by_number(int32_t error);

// status$text_by_number: the row's message copied into a static 512-byte
// buffer (overwritten by the next call); the descriptor, when given, points at
// it. Its FAO directives are filled: for 324 FILEERROR with the text of the OS
// error map$os_error remembered and that code, for the error last given to
// status$remember_codes with those codes; without arguments they are dropped
// (a group like "(!XL !XL)" whole), so no report shows a raw directive.
// Returns the error number, or 0 (empty text) when no row has it.
int status$text_by_number(runtime::DESC_S* out, int32_t error);
std::string_view status_text(int32_t error);  // the same text as a view

// status$text_by_status: the message of the first row with this exception
// number, formatted as above (the view is into the same buffer); returns the
// number, or 0 (empty) when none.
int status$text_by_status(runtime::DESC_S* out, int32_t exception);
std::string_view status_text_by_exception(int32_t exception);

// status$find_by_name: the exception number of the first row whose exception
// number is not 0 and whose mnemonic equals the name ignoring case; 0 when none.
int status$find_by_name(const runtime::DESC_S* name);
int32_t status_find_by_name(std::string_view name);

// ---- OS errors -----------------------------------------------------------------

struct OS_ERROR_PAIR {
  int32_t os_error;  // errno value (0 success)
  int32_t error;     // run-time error number
};
inline constexpr int kOsErrorPairs = 10;

// map$init_os_errors: fills the 10 pairs (idempotent).
void map$init_os_errors();
// map$os_error: remembers the code; the error number of the first pair with
// it, or 324 FILEERROR.
int32_t map$os_error(int32_t os_error);
// The code last given to map$os_error.
int32_t remembered_os_error();
// status$remember_codes: the two numbers the text of `error` shows (332
// BADDEFFILE: the definition load's status and the OS error) until the next call.
void status$remember_codes(int32_t error, uint32_t first, uint32_t second);
// map$engine_error: remembers a failure that has no OS error of its own (a
// record-engine status, a mail server that could not be reached or refused)
// as the cause of the next FILEERROR text (its text for "!AS", its status for
// "!XL"); a later map$os_error replaces it.
void map$engine_error(uint32_t engine_status, std::string_view text);

}  // namespace tv::interp
