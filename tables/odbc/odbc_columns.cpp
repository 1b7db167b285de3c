// Discovery of a table's columns, keys and row identity, the record layout,
// the structure's fields and the bound row arrays.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runtime/pool.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/structure_block.h"

namespace tv::odbc {

namespace {

// The largest record this back end lays out, and the most bytes of one row
// array; a wider batch is made smaller rather than allocated.
constexpr int64_t kRecordMax = int64_t{1} << 24;
constexpr int64_t kRowArrayMax = int64_t{64} << 20;
// Catalogue readings go on after a failed fetch, but not for ever.
constexpr int kFetchFailuresMax = 16;

struct KeyEntry {
  int32_t position;
  int32_t length;
  int32_t number;
  int32_t no_change;
};

const OdbcApi& api() { return *odbc$api(); }
SQLCHAR* sql(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

bool character_type(int t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR; }
// Numeric columns whose slot holds right-justified digits.
bool digit_slot(const OdbcColumn& c) {
  return ((c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL) && c.column_size <= 19) || c.sql_type == SQL_BIGINT;
}
bool datetime_type(int t) { return t == SQL_DATETIME || t == SQL_TYPE_DATE || t == SQL_TYPE_TIMESTAMP; }

int find_column(const OdbcTable& t, std::string_view name) {
  for (size_t i = 0; i < t.columns.size(); ++i)
    if (t.columns[i].name.size() == name.size() && ::strncasecmp(t.columns[i].name.c_str(), name.data(), name.size()) == 0)
      return static_cast<int>(i);
  return -1;
}

void add_unique(OdbcTable& t, int index) {
  if (index < 0) return;
  if (std::find(t.unique_ids.begin(), t.unique_ids.end(), index) == t.unique_ids.end()) t.unique_ids.push_back(index);
}

std::string text_of(const SQLCHAR* p, size_t room) {
  const char* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, room));
}

// The table name as a catalogue search pattern: '_', '%' and the escape
// itself escaped, so that ORDER_ITEMS does not also match ORDERXITEMS.
std::string pattern_of(const OdbcTable& t) {
  char escape[8] = {};
  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(api().GetInfo(t.connection->dbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &len)) ||
      escape[0] == '\0' || escape[0] == ' ')
    return t.table_name;
  std::string out;
  for (const char c : t.table_name) {
    if (c == '_' || c == '%' || c == escape[0]) out += escape[0];
    out += c;
  }
  return out;
}

// "Select * from <table>" on the table's statement, for what it says of its
// columns; 0 or 324. Prepared only (`execute` false), the driver describes
// the result without reading a row: executed, a driver that reads the whole
// result before the first row (PostgreSQL's) read the whole table at every
// open. A driver that cannot describe a prepared statement is asked again
// with the select executed (callers fall back).
int select_all(OdbcTable& t, bool execute) {
  std::string text = "Select * from ";
  if (!odbc$quote_table(text, t)) return status::BADDATFILE;
  t.prepared_text.clear();   // the statement's prepared select is another now
  if (!execute) return SQL_SUCCEEDED(api().Prepare(t.stmt, sql(text), SQL_NTS)) ? 0 : status::FILEERROR;
  if (!SQL_SUCCEEDED(api().ExecDirect(t.stmt, sql(text), SQL_NTS)))
    return odbc$report_diag(text.c_str(), SQL_HANDLE_STMT, t.stmt) == 0 ? status::FILEERROR : status::FILEERROR;
  return 0;
}

// The result's column count of the prepared select, or of the executed one
// when the driver cannot say it before the execution (-1: neither).
SQLSMALLINT described_columns(OdbcTable& t) {
  SQLSMALLINT n = 0;
  if (select_all(t, false) == 0 && SQL_SUCCEEDED(api().NumResultCols(t.stmt, &n)) && n > 0) return n;
  (void)api().FreeStmt(t.stmt, SQL_CLOSE);
  n = 0;
  if (select_all(t, true) != 0) return -1;
  if (!SQL_SUCCEEDED(api().NumResultCols(t.stmt, &n))) {
    (void)odbc$report_diag("SQLNumResultCols", SQL_HANDLE_STMT, t.stmt);
    return -1;
  }
  return n;
}

// Ends a result set: every further set is passed over. 0 or 324.
int finish_results(SQLHSTMT s) {
  for (int n = 0; n < 64; ++n) {
    const SQLRETURN rc = api().MoreResults(s);
    if (rc == SQL_NO_DATA) return 0;
    if (!SQL_SUCCEEDED(rc)) return 0;
    while (SQL_SUCCEEDED(api().Fetch(s))) {
    }
  }
  return status::FILEERROR;
}

}  // namespace

bool odbc$quote_table(std::string& text, const OdbcTable& t) {
  const OdbcConnection* c = t.connection;
  return odbc$append_name(text, t.table_name, c ? c->quote : "\"", c && c->excel,
                          c ? c->folding : NameFolding::kNone);
}

bool odbc$quote_column(std::string& text, const OdbcTable& t, std::string_view name) {
  const OdbcConnection* c = t.connection;
  return odbc$append_name(text, name, c ? c->quote : "\"", false, c ? c->folding : NameFolding::kNone);
}

int odbc$count_columns(runtime::ChannelBlock* b, int* count) {
  OdbcTable& t = *odbc$table(b);
  *count = 0;
  const SQLSMALLINT n = described_columns(t);
  if (n < 0) return status::FILEERROR;
  int st = 0;
  if (!SQL_SUCCEEDED(api().Cancel(t.stmt))) st = odbc$report_diag("SQLCancel after NumColumn query", SQL_HANDLE_STMT, t.stmt);
  if (!SQL_SUCCEEDED(api().FreeStmt(t.stmt, SQL_CLOSE)))
    st = odbc$report_diag("SQLFreeStmt after NumColumn query", SQL_HANDLE_STMT, t.stmt);
  *count = n;
  return st == 0 ? 0 : status::FILEERROR;
}

int odbc$read_columns(runtime::ChannelBlock* b, int count) {
  OdbcTable& t = *odbc$table(b);
  t.columns.clear();
  const SQLHSTMT s = t.stmt;
  const std::string pattern = pattern_of(t);
  if (!SQL_SUCCEEDED(api().Columns(s, nullptr, 0, nullptr, 0, sql(pattern), SQL_NTS, nullptr, 0))) {
    (void)odbc$report_diag("SQLColumns", SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  SQLCHAR schema[128] = {}, table[128] = {}, name[128] = {}, type_name[128] = {};
  SQLSMALLINT type = 0, digits = 0;
  SQLBIGINT size = 0;
  SQLLEN schema_ind = 0, table_ind = 0, name_ind = 0, type_ind = 0, digits_ind = 0, size_ind = 0, type_name_ind = 0;
  api().BindCol(s, 2, SQL_C_CHAR, schema, sizeof schema, &schema_ind);
  api().BindCol(s, 3, SQL_C_CHAR, table, sizeof table, &table_ind);
  if (api().BindCol(s, 4, SQL_C_CHAR, name, sizeof name, &name_ind) == SQL_ERROR)
    (void)odbc$report_diag("getting column name", SQL_HANDLE_STMT, s);
  if (api().BindCol(s, 5, SQL_C_SSHORT, &type, 0, &type_ind) == SQL_ERROR)
    (void)odbc$report_diag("getting data type", SQL_HANDLE_STMT, s);
  api().BindCol(s, 6, SQL_C_CHAR, type_name, sizeof type_name, &type_name_ind);
  api().BindCol(s, 7, SQL_C_SBIGINT, &size, 0, &size_ind);
  if (api().BindCol(s, 9, SQL_C_SSHORT, &digits, 0, &digits_ind) == SQL_ERROR)
    (void)odbc$report_diag("getting decimal digits", SQL_HANDLE_STMT, s);
  int64_t reclen = 0;
  int failures = 0;
  bool have_schema = false;
  std::string first_schema;
  int st = 0;
  for (;;) {
    std::memset(name, 0, sizeof name);
    std::memset(type_name, 0, sizeof type_name);
    schema_ind = table_ind = name_ind = type_ind = digits_ind = size_ind = type_name_ind = 0;
    const SQLRETURN rc = api().Fetch(s);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag("SQLFetch after SQLColumns", SQL_HANDLE_STMT, s);
      if (++failures >= kFetchFailuresMax) {
        st = status::FILEERROR;
        break;
      }
      continue;
    }
    failures = 0;
    // Only the table asked for, and only its first schema.
    const std::string row_table = table_ind < 0 ? std::string() : text_of(table, sizeof table);
    if (!row_table.empty() && ::strcasecmp(row_table.c_str(), t.table_name.c_str()) != 0) continue;
    const std::string row_schema = schema_ind < 0 ? std::string() : text_of(schema, sizeof schema);
    if (!have_schema) {
      have_schema = true;
      first_schema = row_schema;
    } else if (row_schema != first_schema) {
      continue;
    }
    if (static_cast<int>(t.columns.size()) >= count) continue;
    OdbcColumn c;
    c.name = text_of(name, sizeof name);
    c.sql_type = type_ind < 0 ? 0 : type;
    c.digits = digits_ind < 0 ? 0 : digits;
    c.column_size = size_ind < 0 ? 0 : static_cast<int64_t>(size);
    int declared_type = 0, declared_scale = 0;
    int64_t declared_size = 0;
    if (c.sql_type != SQL_DECIMAL && c.sql_type != SQL_NUMERIC && type_name_ind >= 0 &&
        odbc$declared_decimal(text_of(type_name, sizeof type_name), &declared_type, &declared_size, &declared_scale)) {
      c.sql_type = static_cast<int16_t>(declared_type);
      c.column_size = declared_size;
      c.digits = static_cast<int16_t>(declared_scale);
    }
    c.buffer_size = odbc$buffer_size(c.sql_type, c.column_size);
    if (c.buffer_size <= 0) continue;
    c.position = static_cast<int32_t>(reclen);
    reclen += c.buffer_size;
    if (reclen > kRecordMax) {
      st = status::BADDATFILE;
      break;
    }
    if (c.sql_type == SQL_GUID) add_unique(t, static_cast<int>(t.columns.size()));
    t.columns.push_back(std::move(c));
  }
  api().FreeStmt(s, SQL_CLOSE);
  api().FreeStmt(s, SQL_UNBIND);
  if (st != 0) return st;
  if (t.columns.empty()) return status::BADDATFILE;
  b->reclen = b->margin = static_cast<int32_t>(reclen);
  return 0;
}

int odbc$read_keys(runtime::ChannelBlock* b) {
  OdbcTable& t = *odbc$table(b);
  const SQLHSTMT s = t.stmt;
  if (!SQL_SUCCEEDED(api().FreeStmt(s, SQL_UNBIND))) {
    (void)odbc$report_diag("SQLFreeStmt", SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  if (!SQL_SUCCEEDED(api().Statistics(s, nullptr, 0, nullptr, 0, sql(t.table_name), SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE)))
    return odbc$report_diag("SQLStatistics", SQL_HANDLE_STMT, s);
  std::vector<KeyEntry> keys;
  int st = 0;
  for (;;) {
    const SQLRETURN rc = api().Fetch(s);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag("Fetch on SQLStatistics", SQL_HANDLE_STMT, s);
      st = status::FILEERROR;
      break;
    }
    SQLSMALLINT non_unique = 0, type = 0;
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(api().GetData(s, 4, SQL_C_SSHORT, &non_unique, 0, &ind))) {
      (void)odbc$report_diag("SQLGetData for non-unique after Fetch on SQLStatistics", SQL_HANDLE_STMT, s);
      st = status::FILEERROR;
      break;
    }
    if (!SQL_SUCCEEDED(api().GetData(s, 7, SQL_C_SSHORT, &type, 0, &ind))) {
      (void)odbc$report_diag("SQLGetData for type after Fetch on SQLStatistics", SQL_HANDLE_STMT, s);
      st = status::FILEERROR;
      break;
    }
    if (type == SQL_TABLE_STAT) continue;
    SQLCHAR name[128] = {};
    if (!SQL_SUCCEEDED(api().GetData(s, 9, SQL_C_CHAR, name, sizeof name, &ind))) {
      (void)odbc$report_diag("SQLGetData for column after Fetch on SQLStatistics", SQL_HANDLE_STMT, s);
      st = status::FILEERROR;
      break;
    }
    if (ind < 0) continue;
    const int col = find_column(t, text_of(name, sizeof name));
    if (col < 0) continue;
    const OdbcColumn& c = t.columns[static_cast<size_t>(col)];
    if (std::any_of(keys.begin(), keys.end(), [&](const KeyEntry& k) { return k.position == c.position; })) continue;
    const int32_t length = static_cast<int32_t>(character_type(c.sql_type) ? c.buffer_size - 1 : c.buffer_size);
    keys.push_back({c.position, length, static_cast<int32_t>(keys.size()), 1});
  }
  if (st == 0) st = finish_results(s);
  api().FreeStmt(s, SQL_CLOSE);
  if (st != 0) return st;
  b->keys = static_cast<int16_t>(std::min<size_t>(keys.size(), 32767));
  if (!keys.empty()) {
    if (int e = runtime::pool$get(&b->key_table, runtime::kPoolData, static_cast<int64_t>(keys.size() * sizeof(KeyEntry)));
        e != 0)
      return e;
    std::memcpy(b->key_table, keys.data(), static_cast<size_t>(b->keys) * sizeof(KeyEntry));
    b->access_flags |= runtime::kOptIndexed;
  }
  return 0;
}

namespace {

// The column names of a catalogue result (column `col`) that name columns of
// the table, added to the row identity in the order returned.
int add_named_columns(OdbcTable& t, SQLHSTMT s, SQLUSMALLINT col, const char* read_label, const char* fetch_label) {
  int failures = 0;
  for (;;) {
    const SQLRETURN rc = api().Fetch(s);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag(fetch_label, SQL_HANDLE_STMT, s);
      if (++failures >= kFetchFailuresMax) return status::FILEERROR;
      continue;
    }
    failures = 0;
    SQLCHAR name[256] = {};
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(api().GetData(s, col, SQL_C_CHAR, name, sizeof name, &ind))) {
      (void)odbc$report_diag(read_label, SQL_HANDLE_STMT, s);
      return status::FILEERROR;
    }
    if (ind >= 0) add_unique(t, find_column(t, text_of(name, sizeof name)));
  }
  return finish_results(s);
}

int auto_increment(OdbcTable& t) {
  // Asked of the prepared select first (select_all), of the executed one
  // when the driver cannot answer before the execution.
  bool executed = false;
  if (select_all(t, false) != 0) {
    (void)api().FreeStmt(t.stmt, SQL_CLOSE);
    if (int st = select_all(t, true); st != 0) return st;
    executed = true;
  }
  int st = 0;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    SQLLEN value = 0;
    if (!SQL_SUCCEEDED(api().ColAttribute(t.stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr,
                                          0, nullptr, &value))) {
      if (!executed) {
        executed = true;
        (void)api().FreeStmt(t.stmt, SQL_CLOSE);
        if (int sa = select_all(t, true); sa != 0) return sa;
        i = size_t(-1);   // every column again, of the executed select
        continue;
      }
      (void)odbc$report_diag("SQLColAttribute for SQL_DESC_AUTO_UNIQUE_VALUE", SQL_HANDLE_STMT, t.stmt);
      st = status::FILEERROR;
      break;
    }
    if (value == SQL_TRUE) {
      t.columns[i].auto_increment = true;
      add_unique(t, static_cast<int>(i));
      break;
    }
  }
  if (!SQL_SUCCEEDED(api().Cancel(t.stmt))) {
    (void)odbc$report_diag("SQLCancel after AutoUnique query", SQL_HANDLE_STMT, t.stmt);
    st = status::FILEERROR;
  }
  if (!SQL_SUCCEEDED(api().FreeStmt(t.stmt, SQL_CLOSE))) {
    (void)odbc$report_diag("SQLFreeStmt after AutoUnique query", SQL_HANDLE_STMT, t.stmt);
    st = status::FILEERROR;
  }
  return st;
}

int primary_keys(OdbcTable& t) {
  const SQLHSTMT s = t.stmt;
  if (!SQL_SUCCEEDED(api().PrimaryKeys(s, nullptr, 0, nullptr, 0, sql(t.table_name), SQL_NTS))) {
    // A driver without the function lets the search go on.
    if (odbc$report_diag("SQLPrimaryKeys", SQL_HANDLE_STMT, s, "IM001") == 0) return 0;
    return status::FILEERROR;
  }
  const int st = add_named_columns(t, s, 4, "SQLGetData after SQLFetch for SQLPrimaryKey", "SQLFetch for SQLPrimaryKeys");
  api().FreeStmt(s, SQL_CLOSE);
  return st;
}

int special_columns(OdbcTable& t) {
  const SQLHSTMT s = t.stmt;
  if (!SQL_SUCCEEDED(api().SpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, sql(t.table_name), SQL_NTS,
                                          SQL_SCOPE_CURROW, SQL_NULLABLE))) {
    (void)odbc$report_diag("SQLSpecialColumns", SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  const int st = add_named_columns(t, s, 2, "SQLGetData for name", "SQLFetch after SQLSpecialColumns");
  api().FreeStmt(s, SQL_CLOSE);
  return st;
}

int bookmark_identity(OdbcTable& t, runtime::ChannelBlock* b) {
  SQLUINTEGER cursor = 0, persistence = 0;
  if (api().GetInfo(t.connection->dbc, SQL_STATIC_CURSOR_ATTRIBUTES1, &cursor, sizeof cursor, nullptr) != SQL_SUCCESS ||
      api().GetInfo(t.connection->dbc, SQL_BOOKMARK_PERSISTENCE, &persistence, sizeof persistence, nullptr) != SQL_SUCCESS)
    return status::FILEERROR;
  if (!(cursor & SQL_CA1_BOOKMARK) || !(persistence & SQL_BP_CLOSE)) return 0;
  if (!SQL_SUCCEEDED(api().SetStmtAttr(t.stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0)))
    return 0;
  if (int st = select_all(t, true); st != 0) return st;
  SQLLEN length = 0;
  const SQLRETURN rc = api().ColAttribute(t.stmt, 0, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &length);
  api().FreeStmt(t.stmt, SQL_CLOSE);
  if (rc != SQL_SUCCESS) return status::FILEERROR;
  t.bookmarks = true;
  b->cursize = static_cast<int32_t>(std::clamp<SQLLEN>(length, 1, 4096));
  return 0;
}

}  // namespace

int odbc$find_row_identity(runtime::ChannelBlock* b) {
  OdbcTable& t = *odbc$table(b);
  if (t.connection->kdx) add_unique(t, find_column(t, "KDX$RFA"));
  if (t.unique_ids.empty())
    if (int st = auto_increment(t); st != 0) return st;
  if (t.unique_ids.empty())
    if (int st = primary_keys(t); st != 0) return st;
  if (t.unique_ids.empty())
    if (int st = special_columns(t); st != 0) return st;
  if (t.unique_ids.empty())
    if (int st = bookmark_identity(t, b); st != 0) return st;
  if (t.unique_ids.empty() && !t.bookmarks) return status::NOTAKEY;
  if (!t.bookmarks) {
    int64_t size = 0;
    for (const int i : t.unique_ids) size += t.columns[static_cast<size_t>(i)].buffer_size;
    b->cursize = static_cast<int32_t>(size);
  }
  void* p = nullptr;
  if (int st = runtime::pool$get(&p, runtime::kPoolData, b->cursize); st != 0) return st;
  std::memset(p, 0, static_cast<size_t>(b->cursize));
  b->current_address = static_cast<uint8_t*>(p);
  return 0;
}

int odbc$define_fields(tables::StructureBlock* block, runtime::ChannelBlock* b) {
  OdbcTable& t = *odbc$table(b);
  block->fields.clear();
  const uint8_t level = static_cast<uint8_t>(block->security_level);
  for (const OdbcColumn& c : t.columns) {
    auto f = std::make_unique<tables::FieldDef>();
    std::string upper = c.name;
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    const size_t keep = std::min(upper.size(), sizeof f->name - 1);
    std::memcpy(f->name, upper.data(), keep);
    size_t n = std::min<size_t>(keep, 31);
    while (n > 0 && (f->name[n - 1] == ' ' || f->name[n - 1] == '\t' || f->name[n - 1] == '\n')) --n;
    f->name_length = static_cast<uint8_t>(n);
    f->position = c.position;
    if (character_type(c.sql_type)) {
      f->data_type = 3;
      f->length = static_cast<int32_t>(c.buffer_size - 1);
    } else if (c.sql_type == SQL_NUMERIC || c.sql_type == SQL_DECIMAL || c.sql_type == SQL_BIGINT) {
      f->data_type = 3;
      f->length = static_cast<int32_t>(c.buffer_size);
      if (digit_slot(c)) {
        f->scale = static_cast<uint8_t>(std::clamp<int>(c.digits, 0, 99));
        f->attributes = tables::kAttrNum | tables::kAttrRj;
      }
    } else if (c.sql_type == SQL_INTEGER || c.sql_type == SQL_SMALLINT || c.sql_type == SQL_BIT ||
               c.sql_type == SQL_TINYINT) {
      f->data_type = 1;
      f->length = static_cast<int32_t>(c.buffer_size);
    } else if (c.sql_type == SQL_FLOAT || c.sql_type == SQL_REAL || c.sql_type == SQL_DOUBLE) {
      f->data_type = 2;
      f->length = static_cast<int32_t>(c.buffer_size);
    } else if (datetime_type(c.sql_type)) {
      f->data_type = 19;
      f->length = 16;
      // A time stamp reads and writes with its time of day.
      if (c.sql_type != SQL_TYPE_DATE) f->full_time_flag = 'S';
    } else {
      f->data_type = 10;
      f->length = static_cast<int32_t>(c.buffer_size);
    }
    f->read_level = f->write_level = level;
    const size_t shown = std::min<size_t>(upper.size(), 30);
    size_t shown_len = shown;
    while (shown_len > 0 && upper[shown_len - 1] == ' ') --shown_len;
    std::memcpy(f->prompt, upper.data(), shown);
    std::memcpy(f->description, upper.data(), shown);
    std::memcpy(f->heading, upper.data(), std::min<size_t>(shown, sizeof f->heading));
    f->text_lengths[0] = f->text_lengths[1] = f->text_lengths[2] = static_cast<int32_t>(shown_len);
    block->fields.push_back(std::move(f));
  }
  // Row arrays: one row per fetched row, each column's buffer followed by its
  // 64-bit length-or-indicator.
  t.row_size = b->reclen + 8 * static_cast<int64_t>(t.columns.size());
  int64_t batch = std::max(t.connection->batch_size, 1);
  batch = std::max<int64_t>(1, std::min(batch, kRowArrayMax / std::max<int64_t>(t.row_size, 1)));
  t.connection->batch_size = static_cast<int>(std::min<int64_t>(batch, t.connection->batch_size));
  t.rows.assign(static_cast<size_t>(batch * t.row_size), 0);
  const SQLHSTMT s = t.stmt;
  if (!SQL_SUCCEEDED(api().SetStmtAttr(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(batch), 0)))
    if (int st = odbc$report_diag("SetStmtAttr: SQL_ATTR_ROW_ARRAY_SIZE", SQL_HANDLE_STMT, s, "IM001"); st != 0) return st;
  if (!SQL_SUCCEEDED(api().SetStmtAttr(s, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(t.row_size), 0))) {
    (void)odbc$report_diag("SetStmtAttr: SQL_ATTR_ROW_BIND_TYPE", SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  if (!SQL_SUCCEEDED(api().SetStmtAttr(s, SQL_ATTR_ROWS_FETCHED_PTR, &t.rows_fetched, 0))) {
    (void)odbc$report_diag("SetStmtAttr: SQL_ATTR_ROWS_FETCHED_PTR", SQL_HANDLE_STMT, s);
    return status::FILEERROR;
  }
  return 0;
}

int odbc$bind_columns(runtime::ChannelBlock* b) {
  OdbcTable& t = *odbc$table(b);
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const OdbcColumn& c = t.columns[i];
    if (c.buffer_size <= 0) continue;
    SQLSMALLINT ctype = SQL_C_CHAR;
    switch (c.sql_type) {
      case SQL_INTEGER: ctype = SQL_C_SLONG; break;
      case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: ctype = SQL_C_SSHORT; break;
      case SQL_FLOAT: case SQL_DOUBLE: ctype = SQL_C_DOUBLE; break;
      case SQL_REAL: ctype = SQL_C_FLOAT; break;
      case SQL_DATETIME: case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: ctype = SQL_C_TYPE_TIMESTAMP; break;
      case SQL_LONGVARBINARY: ctype = SQL_C_BINARY; break;
      default: break;
    }
    unsigned char* value = t.rows.data() + c.position + 8 * i;
    auto* indicator = reinterpret_cast<SQLLEN*>(value + c.buffer_size);
    if (!SQL_SUCCEEDED(api().BindCol(t.stmt, static_cast<SQLUSMALLINT>(i + 1), ctype, value, c.buffer_size, indicator))) {
      (void)odbc$report_diag("SQLBindCol", SQL_HANDLE_STMT, t.stmt);
      return status::FILEERROR;
    }
  }
  return 0;
}

void odbc$row_to_record(runtime::ChannelBlock* b, char* record) {
  OdbcTable& t = *odbc$table(b);
  std::memset(record, 0, static_cast<size_t>(std::max(b->reclen, 0)));
  const unsigned char* row = t.rows.data() + static_cast<int64_t>(t.current_row) * t.row_size;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const OdbcColumn& c = t.columns[i];
    const unsigned char* value = row + c.position + 8 * i;
    SQLLEN indicator = 0;
    std::memcpy(&indicator, value + c.buffer_size, sizeof indicator);
    char* slot = record + c.position;
    if (indicator == SQL_NULL_DATA) {
      if (digit_slot(c)) std::memset(slot, ' ', static_cast<size_t>(c.buffer_size));
      continue;
    }
    if (datetime_type(c.sql_type)) {
      SQL_TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, value, sizeof ts);
      const uint64_t ft = odbc$filetime(ts);
      std::memcpy(slot, &ft, sizeof ft);
      continue;
    }
    if (digit_slot(c)) {
      // The driver's text, read from the row array, becomes the slot's digits;
      // a text that is no number of the column's form is left as blanks.
      const auto* text = reinterpret_cast<const char*>(value);
      if (!odbc$decimal_slot(std::string_view(text, strnlen(text, static_cast<size_t>(c.buffer_size))),
                             c.sql_type == SQL_BIGINT ? 0 : c.digits, slot, c.buffer_size))
        std::memset(slot, ' ', static_cast<size_t>(c.buffer_size));
      continue;
    }
    std::memcpy(slot, value, static_cast<size_t>(c.buffer_size));
  }
  if (t.bookmarks || b->current_address == nullptr) return;
  int64_t at = 0;
  for (const int i : t.unique_ids) {
    const OdbcColumn& c = t.columns[static_cast<size_t>(i)];
    if (at + c.buffer_size > b->cursize) break;
    std::memcpy(b->current_address + at, record + c.position, static_cast<size_t>(c.buffer_size));
    at += c.buffer_size;
  }
}

}  // namespace tv::odbc
