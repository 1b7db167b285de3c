// Reading a table's rows: the SQL texts made after the open, RESET, GET
// walking the rows batch by batch, FIND by a key or by the structure's query
// text, and the re-read of a row by its record pointer.
#include <algorithm>
#include <cstring>

#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {

namespace {

const OdbcApi& api() { return *odbc$api(); }

// Fetches the next batch of rows into the row array. 0, 245 or 324. With
// `keep`, a fetch that finds the end leaves the batch before it in the row
// array, so that its rows can still be re-read by their record pointers.
// Rows beyond those fetched are kept zero, so only the rows of the previous
// fetch are cleared (and kept) here, not the whole array.
int fetch_batch(OdbcTable& t, bool keep) {
  const SQLULEN before = t.rows_fetched;
  const size_t rows = t.rows.size() / static_cast<size_t>(std::max<int64_t>(t.row_size, 1));
  const size_t used = std::min<size_t>(before, rows) * static_cast<size_t>(std::max<int64_t>(t.row_size, 0));
  if (keep) {
    t.spare_rows.resize(used);
    std::memcpy(t.spare_rows.data(), t.rows.data(), used);
  }
  std::memset(t.rows.data(), 0, used);
  t.rows_fetched = 0;
  const SQLRETURN rc = api().Fetch(t.stmt);
  if (rc == SQL_NO_DATA) {
    if (keep) {
      std::memcpy(t.rows.data(), t.spare_rows.data(), used);
      t.rows_fetched = before;
    }
    return status::EOFINP;
  }
  if (!SQL_SUCCEEDED(rc)) {
    std::fill(t.rows.begin(), t.rows.end(), 0);
    t.rows_fetched = 0;
    (void)odbc$report_diag(t.plain_select.c_str(), SQL_HANDLE_STMT, t.stmt);
    return status::FILEERROR;
  }
  t.stale.assign(rows, 0);
  const OdbcConnection* c = t.connection;
  if (t.rows_fetched == 0 || c->foxpro || c->mysql || c->firebird) t.rows_fetched = 1;
  return 0;
}

// Runs a select on the table's statement: prepared once while the same text
// is run again (a FIND of one form repeated, a RESET), so the driver and
// the server parse it once.
SQLRETURN run_select(OdbcTable& t, const std::string& text) {
  if (t.prepared_text != text) {
    t.prepared_text.clear();
    const SQLRETURN rc = api().Prepare(t.stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) return rc;
    t.prepared_text = text;
  }
  return api().Execute(t.stmt);
}

// The result columns are bound to the row array once: every select of the
// table lists the same columns, and bindings outlast the executions.
int bind_once(runtime::ChannelBlock* b) {
  OdbcTable& t = *odbc$table(b);
  if (t.columns_bound) return 0;
  if (int st = odbc$bind_columns(b); st != 0) return st;
  t.columns_bound = true;
  return 0;
}

bool digit_column(const OdbcColumn& c) {
  return ((c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL) && c.column_size <= 19) || c.sql_type == SQL_BIGINT;
}

// A digit slot of the row array holds the driver's text until it is moved
// into the record; the current address holds the record's form. Equal when
// they stand for the same number.
bool same_digits(const OdbcColumn& c, const unsigned char* row_slot, const unsigned char* address_slot) {
  if (c.sql_type == SQL_DATETIME || c.sql_type == SQL_TYPE_DATE || c.sql_type == SQL_TYPE_TIMESTAMP) {
    SQL_TIMESTAMP_STRUCT ts;
    std::memcpy(&ts, row_slot, sizeof ts);
    const uint64_t ft = odbc$filetime(ts);
    return std::memcmp(&ft, address_slot, sizeof ft) == 0;
  }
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
  const int32_t reclen = std::max(b->reclen, 0);
  if (b->record_buffer != nullptr && b->record_length >= reclen) {
    // The whole record fits: made in the read buffer itself.
    odbc$row_to_record(b, b->record_buffer);
    b->record_length = reclen;
    return;
  }
  std::vector<char>& record = odbc$table(b)->record;
  record.resize(static_cast<size_t>(reclen));
  odbc$row_to_record(b, record.data());
  if (b->record_buffer != nullptr) {
    const int32_t room = std::max(b->record_length, 0);
    const int32_t n = std::min(room, reclen);
    std::memcpy(b->record_buffer, record.data(), static_cast<size_t>(n));
    b->record_length = n;
  }
}

struct KeyEntry {
  int32_t position, length, number, no_change;
};

// A parameter of column c from the bytes of a key value or record slot:
// its C type, the value's bytes (texts NUL-terminated) and its indicator.
// false for a column whose values cannot be sent (a date-time).
bool parameter_of(const OdbcColumn& c, std::string_view bytes, SQLSMALLINT* ctype, std::string* value, SQLLEN* indicator) {
  auto fixed = [&](SQLSMALLINT type, size_t size) {
    *ctype = type;
    value->assign(size, '\0');
    std::memcpy(value->data(), bytes.data(), std::min(size, bytes.size()));
    *indicator = 0;
  };
  switch (c.sql_type) {
    case SQL_INTEGER: fixed(SQL_C_SLONG, 4); return true;
    case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: fixed(SQL_C_SSHORT, 2); return true;
    case SQL_FLOAT: case SQL_DOUBLE: fixed(SQL_C_DOUBLE, 8); return true;
    case SQL_REAL: fixed(SQL_C_FLOAT, 4); return true;
    case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: {
      // A date-time key value is the field's count of 100 nanoseconds.
      uint64_t ft = 0;
      std::memcpy(&ft, bytes.data(), std::min(bytes.size(), sizeof ft));
      const SQL_TIMESTAMP_STRUCT ts = odbc$timestamp(ft);
      if (c.sql_type == SQL_TYPE_DATE) {
        const SQL_DATE_STRUCT d{ts.year, ts.month, ts.day};
        *ctype = SQL_C_TYPE_DATE;
        value->assign(reinterpret_cast<const char*>(&d), sizeof d);
      } else {
        *ctype = SQL_C_TYPE_TIMESTAMP;
        value->assign(reinterpret_cast<const char*>(&ts), sizeof ts);
      }
      *indicator = static_cast<SQLLEN>(value->size());
      return true;
    }
    default:
      *ctype = SQL_C_CHAR;
      *value = digit_column(c) ? odbc$numeric_text(bytes, c.sql_type == SQL_BIGINT ? 0 : c.digits)
                               : std::string(bytes.substr(0, strnlen(bytes.data(), bytes.size())));
      value->push_back('\0');
      *indicator = SQL_NTS;
      return true;
  }
}

// Binds the values as parameters 1, 2, ... of the table's statement. 0 or 324.
int bind_values(OdbcTable& t, const OdbcColumn& c, std::vector<std::string>& values, std::vector<SQLLEN>& indicators,
                const std::vector<SQLSMALLINT>& ctypes) {
  for (size_t k = 0; k < values.size(); ++k) {
    // A time stamp with its seconds and fraction, whatever size the driver reports.
    const bool stamp = ctypes[k] == SQL_C_TYPE_TIMESTAMP;
    if (!SQL_SUCCEEDED(api().BindParameter(t.stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctypes[k],
                                           c.sql_type,
                                           stamp ? 29 : static_cast<SQLULEN>(std::max<int64_t>(c.column_size, 1)),
                                           stamp ? 9 : c.digits, values[k].data(), 0, &indicators[k]))) {
      (void)odbc$report_diag("SQLBindParameter", SQL_HANDLE_STMT, t.stmt);
      api().FreeStmt(t.stmt, SQL_RESET_PARAMS);
      return status::FILEERROR;
    }
  }
  return 0;
}

}  // namespace

std::string odbc$like_pattern(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

int odbc$find(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr || t->plain_select.empty()) return status::NOTALLOWED;
  const auto* block = static_cast<const tables::StructureBlock*>(b->structure);
  std::string text = t->plain_select;
  t->find_values.clear();
  t->find_indicators.clear();
  t->find_ctypes.clear();
  t->find_column = -1;
  t->keyed_by_query = false;
  if (block != nullptr && !block->query_text.empty()) {
    // The program's own condition, trusted SQL with its leading blank.
    text += block->query_text;
    t->keyed_by_query = true;
  } else {
    const auto* keys = static_cast<const KeyEntry*>(b->key_table);
    int column = -1;
    for (int k = 0; keys != nullptr && k < b->keys; ++k) {
      if (keys[k].number != b->key_number) continue;
      for (size_t i = 0; i < t->columns.size(); ++i)
        if (t->columns[i].position == keys[k].position) column = static_cast<int>(i);
      break;
    }
    if (column >= 0) {
      const OdbcColumn& c = t->columns[static_cast<size_t>(column)];
      t->find_column = column;
      text += " where ";
      if (!odbc$quote_column(text, *t, c.name)) return status::BADDATFILE;
      std::string_view value(b->key_value ? b->key_value : "", static_cast<size_t>(std::max(b->key_value_length, 0)));
      std::string_view end(b->range_end ? b->range_end : "", static_cast<size_t>(std::max(b->range_end_length, 0)));
      // A text key comes padded to its field: the key limit (key flag bit
      // 1) cuts it to the text given; the blanks that pad a text are not
      // part of an equality or a range of texts.
      const bool text_column = c.sql_type == SQL_CHAR || c.sql_type == SQL_VARCHAR || c.sql_type == SQL_WCHAR ||
                               c.sql_type == SQL_WVARCHAR || c.sql_type == SQL_LONGVARCHAR;
      if (b->key_flags & 2) {
        const size_t limit = static_cast<size_t>(std::max<int>(b->partial_key_length, 0));
        value = value.substr(0, std::min(value.size(), limit));
        if (b->match_mode == 99) end = end.substr(0, std::min(end.size(), limit));
      }
      if (text_column && b->match_mode != 99) {
        auto trim_pad = [](std::string_view s) {
          s = s.substr(0, std::min(s.size(), s.find('\0')));
          while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
          return s;
        };
        value = trim_pad(value);
        end = trim_pad(end);
      }
      auto add = [&](std::string_view bytes) {
        SQLSMALLINT ctype = SQL_C_CHAR;
        std::string v;
        SQLLEN ind = 0;
        if (!parameter_of(c, bytes, &ctype, &v, &ind)) return false;
        t->find_values.push_back(std::move(v));
        t->find_indicators.push_back(ind);
        t->find_ctypes.push_back(ctype);
        return true;
      };
      if (b->match_mode == 99) {
        auto trim = [&](std::string_view s) {
          if (b->key_flags & 2) return s;
          while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\0'))
            s.remove_suffix(1);
          return s;
        };
        const std::string pattern = odbc$like_pattern(trim(value));
        if (!add(std::string_view(pattern.c_str(), pattern.size() + 1))) return status::NOTALLOWED;
        t->find_values.back() = pattern + '\0';
        t->find_ctypes.back() = SQL_C_CHAR;
        t->find_indicators.back() = SQL_NTS;
        text += " like ? escape '\\'";
      } else if (b->key_flags & 1) {
        if (!add(value)) return status::NOTALLOWED;
        text += " = ?";
      } else {
        if (!add(value) || !add(end)) return status::NOTALLOWED;
        text += " between ? and ?";
      }
    }
  }
  t->keyed_select = std::move(text);
  t->keyed = true;
  t->re_execute = true;
  return 0;
}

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
  if ((b->io_flags & runtime::kIoOutput) && !t->bookmarks) {
    std::string condition;
    for (size_t k = 0; k < t->unique_ids.size(); ++k) {
      condition += k == 0 ? " where " : " and ";
      if (!odbc$quote_column(condition, *t, t->columns[static_cast<size_t>(t->unique_ids[k])].name))
        return status::BADDATFILE;
      condition += " = ?";
    }
    std::string update = "update ", insert = "insert into ", names, marks;
    if (!odbc$quote_table(update, *t) || !odbc$quote_table(insert, *t)) return status::BADDATFILE;
    update += " set ";
    bool first = true;
    for (const OdbcColumn& c : t->columns) {
      if (odbc$excluded(c)) continue;
      if (!first) {
        update += ", ";
        names += ", ";
        marks += " ,";
      }
      first = false;
      if (!odbc$quote_column(update, *t, c.name) || !odbc$quote_column(names, *t, c.name)) return status::BADDATFILE;
      update += "=?";
      marks += "?";
    }
    std::string remove = "delete from ";
    if (!odbc$quote_table(remove, *t)) return status::BADDATFILE;
    t->remove.text = remove + condition;
    // A table whose every column is made by the database takes no update,
    // and its insert names no column.
    if (!first) t->update.text = update + condition;
    t->insert.text = first ? insert + " default values" : insert + " (" + names + ") values (" + marks + ")";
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
  // After the key is cleared (no key value), a RESET reads the whole table
  // again. Key number 0 is a key like any other: a FIND on it stays keyed.
  if (t->keyed && !t->keyed_by_query && b->key_value_length <= 0 && (b->key_flags & 1) == 0 && b->match_mode == 0)
    t->keyed = false;
  if (t->re_execute) {
    // While the structure has a query text, every execution selects by it;
    // once it is gone the whole table is read again.
    const auto* block = static_cast<const tables::StructureBlock*>(b->structure);
    if (block != nullptr && !block->query_text.empty()) {
      t->keyed_select = t->plain_select + block->query_text;
      t->find_column = -1;
      t->keyed = t->keyed_by_query = true;
    } else if (t->keyed_by_query) {
      t->keyed = t->keyed_by_query = false;
    }
    (void)api().CloseCursor(t->stmt);
    std::string& text = t->keyed ? t->keyed_select : t->plain_select;
    if (t->keyed && t->find_column >= 0)
      if (int st = bind_values(*t, t->columns[static_cast<size_t>(t->find_column)], t->find_values, t->find_indicators,
                               t->find_ctypes);
          st != 0)
        return st;
    const SQLRETURN rc = run_select(*t, text);
    api().FreeStmt(t->stmt, SQL_RESET_PARAMS);
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag(text.c_str(), SQL_HANDLE_STMT, t->stmt);
      return status::FILEERROR;
    }
    t->re_execute = false;
    if (int st = bind_once(b); st != 0) return st;
    t->exhausted = false;
    if (int st = fetch_batch(*t, false); st != 0) {
      t->exhausted = st == status::EOFINP;
      return st;
    }
    t->current_row = 0;
  } else if (t->exhausted) {
    return status::EOFINP;
  } else if (static_cast<SQLULEN>(t->current_row) >= t->rows_fetched) {
    if (int st = fetch_batch(*t, true); st != 0) {
      t->exhausted = st == status::EOFINP;
      return st;
    }
    t->current_row = 0;
  }
  deliver(b);
  ++t->current_row;
  return 0;
}

int odbc$batch_row(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr || t->re_execute || t->bookmarks || b->current_address == nullptr) return -1;
  for (SQLULEN r = 0; r < t->rows_fetched; ++r) {
    if (r < t->stale.size() && t->stale[r]) continue;
    const unsigned char* row = t->rows.data() + static_cast<int64_t>(r) * t->row_size;
    bool same = true;
    int64_t at = 0;
    for (const int i : t->unique_ids) {
      const OdbcColumn& c = t->columns[static_cast<size_t>(i)];
      if (at + c.buffer_size > b->cursize ||
          (std::memcmp(row + c.position + 8 * i, b->current_address + at, static_cast<size_t>(c.buffer_size)) != 0 &&
           !same_digits(c, row + c.position + 8 * i, b->current_address + at))) {
        same = false;
        break;
      }
      at += c.buffer_size;
    }
    if (same) return static_cast<int>(r);
  }
  return -1;
}

int odbc$seek(runtime::ChannelBlock* b) {
  OdbcTable* t = odbc$table(b);
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
  if (t == nullptr || t->bookmarks || t->seek_select.empty() || b->current_address == nullptr) return status::NOTALLOWED;
  // The row may be among those fetched already (also once the select's rows
  // are all read: the last batch is kept in the row array).
  if (const int r = odbc$batch_row(b); r >= 0) {
    t->current_row = r;
    deliver(b);
    return 0;
  }
  (void)api().CloseCursor(t->stmt);
  // The identity's values as parameters, each at its own type.
  t->seek_values.assign(t->unique_ids.size(), std::string());
  t->seek_indicators.assign(t->unique_ids.size(), 0);
  t->seek_timestamps.assign(t->unique_ids.size(), SQL_TIMESTAMP_STRUCT{});
  t->seek_dates.assign(t->unique_ids.size(), SQL_DATE_STRUCT{});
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
      case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: {
        uint64_t ft = 0;
        std::memcpy(&ft, slot.data(), std::min(slot.size(), sizeof ft));
        const SQL_TIMESTAMP_STRUCT ts = odbc$timestamp(ft);
        t->seek_timestamps[k] = ts;
        t->seek_dates[k] = SQL_DATE_STRUCT{ts.year, ts.month, ts.day};
        ctype = c.sql_type == SQL_TYPE_DATE ? SQL_C_TYPE_DATE : SQL_C_TYPE_TIMESTAMP;
        indicator = ctype == SQL_C_TYPE_DATE ? sizeof(SQL_DATE_STRUCT) : sizeof(SQL_TIMESTAMP_STRUCT);
        break;
      }
      default:
        value = digit_column(c) ? odbc$numeric_text(slot, c.sql_type == SQL_BIGINT ? 0 : c.digits)
                                : std::string(slot.substr(0, strnlen(slot.data(), slot.size())));
        indicator = SQL_NTS;
        break;
    }
    // Room for the terminating NUL of texts; binary values keep their size.
    value.push_back('\0');
    void* bound = ctype == SQL_C_TYPE_TIMESTAMP ? static_cast<void*>(&t->seek_timestamps[k])
                  : ctype == SQL_C_TYPE_DATE    ? static_cast<void*>(&t->seek_dates[k])
                                                : value.data();
    const bool stamp = ctype == SQL_C_TYPE_TIMESTAMP;
    if (!SQL_SUCCEEDED(api().BindParameter(t->stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, ctype, c.sql_type,
                                           stamp ? 29 : static_cast<SQLULEN>(std::max<int64_t>(c.column_size, 1)),
                                           stamp ? 9 : c.digits, bound, 0, &indicator))) {
      (void)odbc$report_diag("SQLBindParameter", SQL_HANDLE_STMT, t->stmt);
      api().FreeStmt(t->stmt, SQL_RESET_PARAMS);
      return status::FILEERROR;
    }
  }
  const SQLRETURN rc = run_select(*t, t->seek_select);
  api().FreeStmt(t->stmt, SQL_RESET_PARAMS);
  if (!SQL_SUCCEEDED(rc)) {
    (void)odbc$report_diag(t->seek_select.c_str(), SQL_HANDLE_STMT, t->stmt);
    return status::FILEERROR;
  }
  t->re_execute = false;
  if (int st = bind_once(b); st != 0) return st;
  const int st = fetch_batch(*t, false);
  // The seek select's one row is read: a GET after it finds no further row
  // until the next RESET.
  t->exhausted = true;
  if (st != 0) return st;
  t->current_row = 0;
  deliver(b);
  return 0;
}

}  // namespace tv::odbc
