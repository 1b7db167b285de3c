// The status table rows and lookups, and the OS-error map.
#include "interp/status_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/descriptor.h"
#include "runtime/fao.h"
#include "runtime/status_codes.h"

namespace tv::interp {

STATUS_ENTRY status_table[kStatusRows];
int status_table_count = 0;

namespace {

constexpr STATUS_ENTRY kRows[] = {
#define TV_STATUS(row, name, mnemonic, os_code, exception, error, flags, message) \
  {mnemonic, os_code, exception, error, flags, message},
#include "runtime/status_list.inc"
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kStatusRows, "the status list holds 380 rows");

OS_ERROR_PAIR g_os_pairs[kOsErrorPairs];
int g_os_pair_count = 0;
int32_t g_remembered_os_error = 0;
uint32_t g_engine_status = 0;  // the record-engine failure remembered instead of an OS error
std::string g_engine_text;     // its text; empty when none
int32_t g_last_error = 0;
char g_text_buffer[512];
// Codes a raising site left for the numeric directives of one error's text.
int32_t g_codes_error = 0;
uint32_t g_codes[2] = {0, 0};

// A row's message into g_text_buffer, its directives filled with what the
// raising site left (the OS or engine cause of FILEERROR, the codes of
// status$remember_codes) or dropped when it left nothing.
std::string_view format_row(const STATUS_ENTRY& row) {
  const std::string_view message(row.message);
  size_t n;
  if (row.error == tv::status::FILEERROR && (g_remembered_os_error != 0 || !g_engine_text.empty())) {
    // "!AS" takes the OS error's text, "!XL" the code itself; without an OS
    // error, the record engine's failure and its status.
    char os_text[256];
    const bool os = g_remembered_os_error != 0;
    const char* cause = os ? strerror_r(g_remembered_os_error, os_text, sizeof os_text) : g_engine_text.c_str();
    const uint32_t code = os ? static_cast<uint32_t>(g_remembered_os_error) : g_engine_status;
    runtime::DESC_S* d = runtime::literal_descriptor(cause);
    const runtime::FaoArg args[] = {runtime::fao_arg(d), runtime::fao_arg(code)};
    n = runtime::fao_format_buffer(row.message, g_text_buffer, sizeof g_text_buffer, args, 2);
  } else if (row.error != 0 && row.error == g_codes_error) {
    const runtime::FaoArg args[] = {runtime::fao_arg(g_codes[0]), runtime::fao_arg(g_codes[1])};
    n = runtime::fao_format_buffer(row.message, g_text_buffer, sizeof g_text_buffer, args, 2);
  } else {
    const std::string text = message.find('!') == std::string_view::npos ? std::string(message)
                                                                          : runtime::fao_drop_directives(message);
    n = std::min(text.size(), sizeof g_text_buffer - 1);
    std::memcpy(g_text_buffer, text.data(), n);
    g_text_buffer[n] = '\0';
  }
  return {g_text_buffer, n};
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

void ensure_table() {
  if (status_table_count == 0) init_status_table();
}

}  // namespace

void init_status_table() {
  for (int i = 0; i < kStatusRows; ++i) status_table[i] = kRows[i];
  status_table_count = kStatusRows;
}

int32_t& last$error_number() { return g_last_error; }

int status$lookup(int32_t kind, int32_t* exception, int32_t* error, int32_t* flags) {
  ensure_table();
  const STATUS_ENTRY* hit = nullptr;
  for (int i = 0; i < status_table_count && !hit; ++i) {
    const STATUS_ENTRY& r = status_table[i];
    if (kind == 1 ? r.error == g_last_error
                  : kind == 2 ? r.exception == g_last_error : r.os_code == kind) {
      hit = &r;
    }
  }
  if (!hit && kind == 2) {
    *exception = -4017;  // EXPRINVALID's numbers stand for an unknown exception number
    *error = tv::status::EXPRINVALID;
    *flags = 0;
    return 0;
  }
  if (!hit) {
    *exception = *error = *flags = 0;
    return -1;
  }
  *exception = hit->exception;
  *error = hit->error;
  *flags = hit->flags;
  return 0;
}

const STATUS_ENTRY* status$row_by_number(int32_t error) {
  ensure_table();
  for (int i = 0; i < status_table_count; ++i)
    if (status_table[i].error == error) return &status_table[i];
  return nullptr;
}

std::string_view status_text(int32_t error) {
  const STATUS_ENTRY* row = status$row_by_number(error);
  if (!row) {
    g_text_buffer[0] = '\0';
    return {};
  }
  return format_row(*row);
}

int status$text_by_number(runtime::DESC_S* out, int32_t error) {
  std::string_view text = status_text(error);
  const bool found = status$row_by_number(error) != nullptr;
  if (out) runtime::desc$init_text(out, text.data(), static_cast<int32_t>(text.size()));
  return found ? error : 0;
}

std::string_view status_text_by_exception(int32_t exception) {
  ensure_table();
  for (int i = 0; i < status_table_count; ++i)
    if (status_table[i].exception == exception) return format_row(status_table[i]);
  return {};
}

int status$text_by_status(runtime::DESC_S* out, int32_t exception) {
  std::string_view text = status_text_by_exception(exception);
  if (out) runtime::desc$init_text(out, text.data(), static_cast<int32_t>(text.size()));
  return text.data() ? exception : 0;
}

int32_t status_find_by_name(std::string_view name) {
  ensure_table();
  for (int i = 0; i < status_table_count; ++i) {
    const STATUS_ENTRY& r = status_table[i];
    if (r.exception != 0 && equal_nocase(r.mnemonic, name)) return r.exception;
  }
  return 0;
}

int status$find_by_name(const runtime::DESC_S* name) {
  int32_t n = 0;
  char* p = nullptr;
  runtime::str$text(const_cast<runtime::DESC_S*>(name), &n, &p);
  return status_find_by_name(std::string_view(p ? p : "", p ? static_cast<size_t>(n) : 0));
}

void map$init_os_errors() {
  // The Linux counterparts of the desktop system's ten codes, in the same
  // order of targets: not found, access refused, end of file, bad device.
  static constexpr OS_ERROR_PAIR kPairs[kOsErrorPairs] = {
      {0, 0},
      {ENOENT, tv::status::FILENOTFOUND},
      {ENOTDIR, tv::status::FILENOTFOUND},
      {ENXIO, tv::status::FILENOTFOUND},
      {EACCES, tv::status::NOACCESS_OS},
      {EPERM, tv::status::NOACCESS_OS},
      {ETXTBSY, tv::status::NOACCESS_OS},
      {EWOULDBLOCK, tv::status::NOACCESS_OS},
      {ENODATA, tv::status::EOFINP},
      {ENODEV, tv::status::BADDIRNAME},
  };
  for (int i = 0; i < kOsErrorPairs; ++i) g_os_pairs[i] = kPairs[i];
  g_os_pair_count = kOsErrorPairs;
}

int32_t map$os_error(int32_t os_error) {
  if (g_os_pair_count == 0) map$init_os_errors();
  g_remembered_os_error = os_error;
  g_engine_status = 0;
  g_engine_text.clear();
  for (int i = 0; i < g_os_pair_count; ++i)
    if (g_os_pairs[i].os_error == os_error) return g_os_pairs[i].error;
  return tv::status::FILEERROR;
}

int32_t remembered_os_error() { return g_remembered_os_error; }

void status$remember_codes(int32_t error, uint32_t first, uint32_t second) {
  g_codes_error = error;
  g_codes[0] = first;
  g_codes[1] = second;
}

void map$engine_error(uint32_t engine_status, std::string_view text) {
  g_remembered_os_error = 0;
  g_engine_status = engine_status;
  g_engine_text.assign(text);
}

}  // namespace tv::interp
