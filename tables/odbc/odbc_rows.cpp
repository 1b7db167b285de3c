// Reading a table's rows: the plain select made after the open, RESET, and GET
// walking the rows batch by batch, and the re-read of a row by its record
// pointer. Keyed FIND and the writes are not made yet.
#include <algorithm>
#include <cstring>

#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"

namespace tv::odbc {

namespace {

const OdbcApi& api() { return *odbc$api(); }

// Fetches the next batch of rows into the row array. 0, 245 or 324.
int fetch_batch(OdbcTable& t) {
  std::fill(t.rows.begin(), t.rows.end(), 0);
  t.rows_fetched = 0;
  const SQLRETURN rc = api().Fetch(t.stmt);
  if (rc == SQL_NO_DATA) return status::EOFINP;
  if (!SQL_SUCCEEDED(rc)) {
    (void)odbc$report_diag(t.plain_select.c_str(), SQL_HANDLE_STMT, t.stmt);
    return status::FILEERROR;
  }
  const OdbcConnection* c = t.connection;
  if (t.rows_fetched == 0 || c->foxpro || c->mysql || c->firebird) t.rows_fetched = 1;
  return 0;
}

bool digit_column(const OdbcColumn& c) {
  return ((c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL) && c.column_size <= 19) || c.sql_type == SQL_BIGINT;
}

// A digit slot of the row array holds the driver's text until it is moved
// into the record; the current address holds the record's form. Equal when
// they stand for the same number.
bool same_digits(const OdbcColumn& c, const unsigned char* row_slot, const unsigned char* address_slot) {
  if (!digit_column(c)) return false;
  std::string record(static_cast<size_t>(c.buffer_size), ' ');
  const auto* text = reinterpret_cast<const char*>(row_slot);
  if (!odbc$decimal_slot(std::string_view(text, strnlen(text, static_cast<size_t>(c.buffer_size))),
                         c.sql_type == SQL_BIGINT ? 0 : c.digits, record.data(), c.buffer_size))
    return false;
  return std::memcmp(record.data(), address_slot, static_cast<size_t>(c.buffer_size)) == 0;
}

// The current row into the channel's read buffer (its first reclen bytes at
// most) and its identity into the current address.
void deliver(runtime::ChannelBlock* b) {
  std::vector<char> record(static_cast<size_t>(std::max(b->reclen, 0)));
  odbc$row_to_record(b, record.data());
  if (b->record_buffer != nullptr) {
    const int32_t room = std::max(b->record_length, 0);
    const int32_t n = std::min(room, b->reclen);
    std::memcpy(b->record_buffer, record.data(), static_cast<size_t>(n));
    b->record_length = n;
  }
}

}  // namespace

int odbc$prepare_statements(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr) return 0;
  std::string text = "select ";
  for (size_t i = 0; i < t->columns.size(); ++i) {
    if (i > 0) text += ", ";
    if (!odbc$quote_table(text, *t)) return status::BADDATFILE;
    text += '.';
    if (!odbc$quote_column(text, *t, t->columns[i].name)) return status::BADDATFILE;
  }
  text += " from ";
  if (!odbc$quote_table(text, *t)) return status::BADDATFILE;
  t->plain_select = text;
  if (!t->bookmarks && !t->unique_ids.empty()) {
    for (size_t k = 0; k < t->unique_ids.size(); ++k) {
      text += k == 0 ? " where " : " and ";
      if (!odbc$quote_column(text, *t, t->columns[static_cast<size_t>(t->unique_ids[k])].name)) return status::BADDATFILE;
      text += " = ?";
    }
    t->seek_select = std::move(text);
  }
  // The first GET runs the select, as after a RESET.
  t->re_execute = true;
  return 0;
}

int odbc$rewind(runtime::ChannelBlock* b) {
  if (OdbcTable* t = odbc$table(b)) t->re_execute = true;
  return 0;
}

int odbc$get_next(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr || t->plain_select.empty() || t->rows.empty()) return status::NOTALLOWED;
  if (b->record_flags & runtime::kOrgSeekPending) return odbc$seek(b);
  if (t->re_execute) {
    (void)api().CloseCursor(t->stmt);
    if (!SQL_SUCCEEDED(api().ExecDirect(t->stmt, reinterpret_cast<SQLCHAR*>(t->plain_select.data()), SQL_NTS))) {
      (void)odbc$report_diag(t->plain_select.c_str(), SQL_HANDLE_STMT, t->stmt);
      return status::FILEERROR;
    }
    t->re_execute = false;
    if (int st = odbc$bind_columns(b); st != 0) return st;
    t->exhausted = false;
    if (int st = fetch_batch(*t); st != 0) {
      t->exhausted = st == status::EOFINP;
      return st;
    }
    t->current_row = 0;
  } else if (t->exhausted) {
    return status::EOFINP;
  } else if (static_cast<SQLULEN>(t->current_row) >= t->rows_fetched) {
    if (int st = fetch_batch(*t); st != 0) {
      t->exhausted = st == status::EOFINP;
      return st;
    }
    t->current_row = 0;
  }
  deliver(b);
  ++t->current_row;
  return 0;
}

int odbc$seek(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
  if (t == nullptr || t->bookmarks || t->seek_select.empty() || b->current_address == nullptr) return status::NOTALLOWED;
  // The row may be among those fetched already.
  if (!t->re_execute && !t->exhausted) {
    for (SQLULEN r = 0; r < t->rows_fetched; ++r) {
      const unsigned char* row = t->rows.data() + static_cast<int64_t>(r) * t->row_size;
      bool same = true;
      int64_t at = 0;
      for (const int i : t->unique_ids) {
        const OdbcColumn& c = t->columns[static_cast<size_t>(i)];
        if (std::memcmp(row + c.position + 8 * i, b->current_address + at, static_cast<size_t>(c.buffer_size)) != 0 &&
            !same_digits(c, row + c.position + 8 * i, b->current_address + at)) {
          same = false;
          break;
        }
        at += c.buffer_size;
      }
      if (!same) continue;
      t->current_row = static_cast<int32_t>(r);
      deliver(b);
      return 0;
    }
  }
  (void)api().CloseCursor(t->stmt);
  // The identity's values as parameters, each at its own type.
  t->seek_values.assign(t->unique_ids.size(), std::string());
  t->seek_indicators.assign(t->unique_ids.size(), 0);
  int64_t at = 0;
  for (size_t k = 0; k < t->unique_ids.size(); ++k) {
    const OdbcColumn& c = t->columns[static_cast<size_t>(t->unique_ids[k])];
    const std::string_view slot(reinterpret_cast<const char*>(b->current_address) + at, static_cast<size_t>(c.buffer_size));
    at += c.buffer_size;
    SQLSMALLINT ctype = SQL_C_CHAR;
    std::string& value = t->seek_values[k];
    SQLLEN& indicator = t->seek_indicators[k];
    switch (c.sql_type) {
      case SQL_INTEGER: ctype = SQL_C_SLONG; value.assign(slot); indicator = 0; break;
      case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: ctype = SQL_C_SSHORT; value.assign(slot); indicator = 0; break;
      case SQL_FLOAT: case SQL_DOUBLE: ctype = SQL_C_DOUBLE; value.assign(slot); indicator = 0; break;
      case SQL_REAL: ctype = SQL_C_FLOAT; value.assign(slot); indicator = 0; break;
      case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: return status::NOTALLOWED;
      default:
        value = digit_column(c) ? odbc$numeric_text(slot, c.sql_type == SQL_BIGINT ? 0 : c.digits)
                                : std::string(slot.substr(0, strnlen(slot.data(), slot.size())));
        indicator = SQL_NTS;
        break;
    }
    // Room for the terminating NUL of texts; binary values keep their size.
    value.push_back('\0');
    if (!SQL_SUCCEEDED(api().BindParameter(t->stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctype, c.sql_type,
                                           static_cast<SQLULEN>(std::max<int64_t>(c.column_size, 1)), c.digits,
                                           value.data(), 0, &indicator))) {
      (void)odbc$report_diag("SQLBindParameter", SQL_HANDLE_STMT, t->stmt);
      api().FreeStmt(t->stmt, SQL_RESET_PARAMS);
      return status::FILEERROR;
    }
  }
  const SQLRETURN rc = api().ExecDirect(t->stmt, reinterpret_cast<SQLCHAR*>(t->seek_select.data()), SQL_NTS);
  api().FreeStmt(t->stmt, SQL_RESET_PARAMS);
  if (!SQL_SUCCEEDED(rc)) {
    (void)odbc$report_diag(t->seek_select.c_str(), SQL_HANDLE_STMT, t->stmt);
    return status::FILEERROR;
  }
  t->re_execute = false;
  if (int st = odbc$bind_columns(b); st != 0) return st;
  const int st = fetch_batch(*t);
  // The seek select's one row is read: a GET after it finds no further row
  // until the next RESET.
  t->exhausted = true;
  if (st != 0) return st;
  t->current_row = 0;
  deliver(b);
  return 0;
}

}  // namespace tv::odbc
