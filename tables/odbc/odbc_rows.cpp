// Reading a table's rows: the plain select made after the open, RESET, and GET
// walking the rows batch by batch. Keyed FIND, the re-read by record pointer
// and the writes are not made yet.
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
  t->plain_select = std::move(text);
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
  // Re-reading a row by its record pointer is not made yet.
  if (b->record_flags & runtime::kOrgSeekPending) return status::NOTALLOWED;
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
  std::vector<char> record(static_cast<size_t>(std::max(b->reclen, 0)));
  odbc$row_to_record(b, record.data());
  ++t->current_row;
  if (b->record_buffer != nullptr) {
    const int32_t room = std::max(b->record_length, 0);
    const int32_t n = std::min(room, b->reclen);
    std::memcpy(b->record_buffer, record.data(), static_cast<size_t>(n));
    b->record_length = n;
  }
  return 0;
}

}  // namespace tv::odbc
