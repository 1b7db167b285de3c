// ADD, UPDATE and DELETE of a table's rows: three prepared statements, made
// at their first use and kept until the close, whose values are bound
// parameters set afresh from the record before each execution. No value is
// ever written into an SQL text.
#include <algorithm>
#include <cstring>

#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {

namespace {

const OdbcApi& api() { return *odbc$api(); }

bool digit_column(const OdbcColumn& c) {
  return ((c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL) && c.column_size <= 19) || c.sql_type == SQL_BIGINT;
}
bool variable_text(int t) { return t == SQL_VARCHAR || t == SQL_WVARCHAR || t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR; }

// The C type a column's parameter is sent as, and the room of its value.
SQLSMALLINT parameter_type(const OdbcColumn& c, size_t* room) {
  switch (c.sql_type) {
    case SQL_INTEGER: *room = 4; return SQL_C_SLONG;
    case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: *room = 2; return SQL_C_SSHORT;
    case SQL_FLOAT: case SQL_DOUBLE: *room = 8; return SQL_C_DOUBLE;
    case SQL_REAL: *room = 4; return SQL_C_FLOAT;
    case SQL_TYPE_DATE: *room = 0; return SQL_C_TYPE_DATE;
    case SQL_DATETIME: case SQL_TYPE_TIMESTAMP: *room = 0; return SQL_C_TYPE_TIMESTAMP;
    case SQL_LONGVARBINARY: *room = static_cast<size_t>(c.buffer_size); return SQL_C_BINARY;
    default:
      *room = digit_column(c) ? 100 : static_cast<size_t>(c.buffer_size) + 1;
      return SQL_C_CHAR;
  }
}

// Sets a parameter's value from the bytes of its slot.
void set_value(OdbcParameter& p, const OdbcColumn& c, std::string_view slot) {
  if (p.ctype == SQL_C_TYPE_TIMESTAMP || p.ctype == SQL_C_TYPE_DATE) {
    uint64_t ft = 0;
    std::memcpy(&ft, slot.data(), std::min(slot.size(), sizeof ft));
    // A date-time never set (a zero count) is NULL, as a NULL reads.
    p.timestamp = odbc$timestamp(ft);
    p.date = SQL_DATE_STRUCT{p.timestamp.year, p.timestamp.month, p.timestamp.day};
    p.indicator = ft == 0 ? SQL_NULL_DATA
                          : static_cast<SQLLEN>(p.ctype == SQL_C_TYPE_DATE ? sizeof p.date : sizeof p.timestamp);
    return;
  }
  if (p.ctype != SQL_C_CHAR) {
    std::fill(p.value.begin(), p.value.end(), 0);
    std::memcpy(p.value.data(), slot.data(), std::min(slot.size(), p.value.size()));
    p.indicator = static_cast<SQLLEN>(p.value.size());
    return;
  }
  std::string text;
  if (!odbc$text_parameter(c, slot, !p.identity, &text)) {
    p.value[0] = '\0';
    p.indicator = SQL_NULL_DATA;
    return;
  }
  const size_t n = std::min(text.size(), p.value.size() - 1);
  std::memcpy(p.value.data(), text.data(), n);
  p.value[n] = '\0';
  // Every text goes with its length, long texts too.
  p.indicator = static_cast<SQLLEN>(n);
}

// The record the values come from: the structure's record buffer, else the
// channel's write buffer, over reclen bytes (missing bytes read as zeros).
std::string record_of(runtime::ChannelBlock* b) {
  std::string record(static_cast<size_t>(std::max(b->reclen, 0)), '\0');
  const char* from = nullptr;
  size_t size = 0;
  if (const auto* s = static_cast<const tables::StructureBlock*>(b->structure); s != nullptr) {
    from = s->record_buffer.data();
    size = s->record_buffer.size();
  } else if (b->write_buffer != nullptr) {
    from = b->write_buffer;
    size = static_cast<size_t>(std::max(b->write_fill, 0));
  }
  if (from != nullptr) std::memcpy(record.data(), from, std::min(size, record.size()));
  return record;
}

// Prepares the statement and binds its parameters at its first use.
int prepare(OdbcTable& t, OdbcPrepared& p, bool fields, bool identity) {
  if (p.stmt != SQL_NULL_HSTMT) return 0;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (const SQLRETURN rc = api().AllocHandle(SQL_HANDLE_STMT, t.connection->dbc, &s); rc != SQL_SUCCESS)
    return status::FILEERROR;
  if (!SQL_SUCCEEDED(api().Prepare(s, reinterpret_cast<SQLCHAR*>(p.text.data()), SQL_NTS))) {
    (void)odbc$report_diag("SQLPrepare", SQL_HANDLE_STMT, s);
    api().FreeHandle(SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  p.parameters.clear();
  size_t count = 0;
  if (fields)
    for (const OdbcColumn& c : t.columns) count += odbc$excluded(c) ? 0 : 1;
  if (identity) count += t.unique_ids.size();
  p.parameters.reserve(count);  // the bound storage must never move
  if (fields)
    for (size_t i = 0; i < t.columns.size(); ++i)
      if (!odbc$excluded(t.columns[i])) {
        OdbcParameter q;
        q.column = static_cast<int>(i);
        p.parameters.push_back(std::move(q));
      }
  if (identity) {
    int64_t at = 0;
    for (const int i : t.unique_ids) {
      OdbcParameter q;
      q.column = i;
      q.identity = true;
      q.at = at;
      p.parameters.push_back(std::move(q));
      at += t.columns[static_cast<size_t>(i)].buffer_size;
    }
  }
  for (size_t k = 0; k < p.parameters.size(); ++k) {
    OdbcParameter& q = p.parameters[k];
    const OdbcColumn& c = t.columns[static_cast<size_t>(q.column)];
    size_t room = 0;
    q.ctype = parameter_type(c, &room);
    q.value.assign(std::max<size_t>(room, 1), '\0');
    void* value = q.ctype == SQL_C_TYPE_TIMESTAMP ? static_cast<void*>(&q.timestamp)
                  : q.ctype == SQL_C_TYPE_DATE    ? static_cast<void*>(&q.date)
                                                  : static_cast<void*>(q.value.data());
    const SQLLEN length = q.ctype == SQL_C_TYPE_TIMESTAMP ? static_cast<SQLLEN>(sizeof q.timestamp)
                          : q.ctype == SQL_C_TYPE_DATE    ? static_cast<SQLLEN>(sizeof q.date)
                                                          : static_cast<SQLLEN>(q.value.size());
    SQLULEN size = static_cast<SQLULEN>(std::max<int64_t>(c.column_size, 1));
    SQLSMALLINT digits = c.digits;
    // A time stamp goes with its seconds and a fraction to the 100
    // nanoseconds, whatever size the driver reports (SQLite's driver reports
    // 3 and would cut the value to its minutes).
    if (q.ctype == SQL_C_TYPE_TIMESTAMP) {
      size = 29;
      digits = 9;
    }
    if (!SQL_SUCCEEDED(api().BindParameter(s, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, q.ctype, c.sql_type, size,
                                           digits, value, length, &q.indicator))) {
      const int st = odbc$report_diag("SQLBindParameter", SQL_HANDLE_STMT, s);
      api().FreeHandle(SQL_HANDLE_STMT, s);
      p.parameters.clear();
      return st == 0 ? status::FILEERROR : st;
    }
  }
  p.stmt = s;
  return 0;
}

// Sets every parameter afresh and runs the statement. 0, 324, or SQL_NO_DATA
// passed back as 245 for the caller to judge.
int execute(runtime::ChannelBlock* b, OdbcTable& t, OdbcPrepared& p) {
  const std::string record = record_of(b);
  for (OdbcParameter& q : p.parameters) {
    const OdbcColumn& c = t.columns[static_cast<size_t>(q.column)];
    std::string_view slot;
    if (q.identity) {
      if (b->current_address == nullptr || q.at + c.buffer_size > b->cursize) return status::NOCURREC;
      slot = std::string_view(reinterpret_cast<const char*>(b->current_address) + q.at, static_cast<size_t>(c.buffer_size));
    } else {
      slot = std::string_view(record).substr(static_cast<size_t>(c.position), static_cast<size_t>(c.buffer_size));
    }
    set_value(q, c, slot);
  }
  const SQLRETURN rc = api().Execute(p.stmt);
  if (rc == SQL_NO_DATA) return status::EOFINP;
  if (!SQL_SUCCEEDED(rc)) {
    (void)odbc$report_diag(p.text.c_str(), SQL_HANDLE_STMT, p.stmt);
    return status::FILEERROR;
  }
  return 0;
}

int write(runtime::ChannelBlock* b, OdbcPrepared OdbcTable::*which, bool fields, bool identity) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr) return status::NOTALLOWED;
  // Rows known only by driver bookmarks cannot be named in a statement.
  if (t->bookmarks) return status::NOTAKEY;
  OdbcPrepared& p = t->*which;
  if (p.text.empty()) return status::NOTALLOWED;
  if (int st = prepare(*t, p, fields, identity); st != 0) return st;
  return execute(b, *t, p);
}

}  // namespace

bool odbc$excluded(const OdbcColumn& c) { return c.auto_increment || c.sql_type == SQL_GUID; }

bool odbc$text_parameter(const OdbcColumn& c, std::string_view slot, bool trim, std::string* out) {
  if (digit_column(c)) {
    // A digit slot read from a NULL is all blanks and stays NULL.
    if (!slot.empty() && slot.find_first_not_of(' ') == std::string_view::npos) return false;
    *out = odbc$numeric_text(slot, c.sql_type == SQL_BIGINT ? 0 : c.digits);
    return true;
  }
  std::string_view text = slot.substr(0, strnlen(slot.data(), slot.size()));
  // The field holds one byte less than its slot (the NUL's room).
  if (text.size() + 1 > slot.size() && !text.empty()) text = text.substr(0, slot.size() - 1);
  if (trim && (variable_text(c.sql_type) || c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL))
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if ((c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL) && trim)
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return false;
  out->assign(text);
  return true;
}

int odbc$insert(runtime::ChannelBlock* b) { return write(b, &OdbcTable::insert, true, false); }
// The batch's copy of the row just rewritten or deleted is not taken again.
static void forget_fetched_row(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  const int r = odbc$batch_row(b);
  if (t != nullptr && r >= 0 && static_cast<size_t>(r) < t->stale.size()) t->stale[static_cast<size_t>(r)] = 1;
}

int odbc$update(runtime::ChannelBlock* b) {
  forget_fetched_row(b);
  const int st = write(b, &OdbcTable::update, true, true);
  // The row is gone (another process deleted it): the update failed.
  return st == status::EOFINP ? status::FILEERROR : st;
}
int odbc$delete(runtime::ChannelBlock* b) {
  forget_fetched_row(b);
  const int st = write(b, &OdbcTable::remove, false, true);
  return st == status::EOFINP ? 0 : st;
}

}  // namespace tv::odbc
