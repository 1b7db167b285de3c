// The kind-13 open and close, the shared connections and the driver facts.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "common/app_support.h"
#include "runtime/kind_backend.h"
#include "runtime/logical_names.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc.h"
#include "tables/table_definition.h"

namespace tv::odbc {

namespace {

std::vector<OdbcConnection*> g_connections;

// Overwrites a text that held a password before it is given back.
void wipe(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

// A logical name's value, or empty when it has none.
std::string translate(const char* name) {
  char buffer[256] = {};
  int32_t length = 0;
  if (runtime::lnm$translate(&length, sizeof buffer - 1, buffer, static_cast<int32_t>(std::strlen(name)), name) != 0)
    return {};
  return std::string(buffer, static_cast<size_t>(std::clamp<int32_t>(length, 0, sizeof buffer - 1)));
}

// PostgreSQL's driver's own connection attribute: its cursor fetch on or off
// (the DSN's UseDeclareFetch).
constexpr SQLINTEGER kPgDeclareFetch = 65539;

bool contains_word(const std::string& upper_text, const char* word) { return upper_text.find(word) != std::string::npos; }

void free_connection(OdbcConnection* c) {
  if (c == nullptr) return;
  if (--c->use_count > 0) return;
  if (const OdbcApi* api = odbc$api(); api && c->dbc != SQL_NULL_HDBC) {
    api->Disconnect(c->dbc);
    api->FreeHandle(SQL_HANDLE_DBC, c->dbc);
  }
  std::erase(g_connections, c);
  wipe(c->password);
  delete c;
}

// Cuts the "?..." part from the channel's stored name, so that ASK, the status
// dump and error texts show no user or password. The bytes are overwritten.
void cut_stored_name(runtime::ChannelBlock* b) {
  if (b->file_name == nullptr) return;
  const std::string_view name(b->file_name, static_cast<size_t>(std::max(b->name_length, 0)));
  const size_t keep = odbc$shown_name(name).size();
  if (keep >= name.size()) return;
  ::explicit_bzero(b->file_name + keep, name.size() - keep);
  b->name_length = static_cast<int32_t>(keep);
}

int driver_info(OdbcTable* t) {
  const OdbcApi* api = odbc$api();
  OdbcConnection* c = t->connection;
  c->info_read = true;
  c->batch_size = 2500;
  SQLHSTMT s = t->stmt;
  if (api->GetTypeInfo(s, SQL_ALL_TYPES) != SQL_SUCCESS) return status::NOACCESSDB;
  SQLSMALLINT type = 0;
  SQLCHAR prefix[20] = {}, suffix[20] = {};
  SQLLEN type_ind = 0, prefix_ind = 0, suffix_ind = 0;
  if (api->BindCol(s, 2, SQL_C_SSHORT, &type, 0, &type_ind) == SQL_ERROR) {
    (void)odbc$report_diag("SQLBindCol 2 after SQLGetTypeInfo", SQL_HANDLE_STMT, s);
    api->FreeStmt(s, SQL_CLOSE);
    return status::FILEERROR;
  }
  if (api->BindCol(s, 4, SQL_C_CHAR, prefix, sizeof prefix, &prefix_ind) == SQL_ERROR) {
    (void)odbc$report_diag("SQLBindCol 4 after SQLGetTypeInfo", SQL_HANDLE_STMT, s);
    api->FreeStmt(s, SQL_CLOSE);
    return status::FILEERROR;
  }
  if (api->BindCol(s, 5, SQL_C_CHAR, suffix, sizeof suffix, &suffix_ind) == SQL_ERROR) {
    (void)odbc$report_diag("SQLBindCol 5 after SQLGetTypeInfo", SQL_HANDLE_STMT, s);
    api->FreeStmt(s, SQL_CLOSE);
    return status::FILEERROR;
  }
  int st = 0;
  for (;;) {
    const SQLRETURN rc = api->Fetch(s);
    if (rc == SQL_NO_DATA) {
      if (!SQL_SUCCEEDED(api->MoreResults(s))) break;
      continue;
    }
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag("Fetch on SQLGetTypeInfo", SQL_HANDLE_STMT, s);
      st = status::FILEERROR;
      break;
    }
    if (prefix_ind >= 0 || suffix_ind >= 0) {
      TypeLiteral lit;
      lit.sql_type = type;
      if (prefix_ind >= 0) lit.prefix.assign(reinterpret_cast<const char*>(prefix), strnlen(reinterpret_cast<const char*>(prefix), sizeof prefix));
      if (suffix_ind >= 0) lit.suffix.assign(reinterpret_cast<const char*>(suffix), strnlen(reinterpret_cast<const char*>(suffix), sizeof suffix));
      c->literals.push_back(std::move(lit));
    }
  }
  api->FreeStmt(s, SQL_CLOSE);
  if (!SQL_SUCCEEDED(api->FreeStmt(s, SQL_UNBIND))) (void)odbc$report_diag("SQLFreeStmt", SQL_HANDLE_STMT, s);
  if (st != 0) return st;

  SQLSMALLINT len = 0;
  if (!SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_CATALOG_NAME_SEPARATOR, c->catalog_separator, sizeof c->catalog_separator, &len)) ||
      !SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_IDENTIFIER_QUOTE_CHAR, c->quote, sizeof c->quote, &len)))
    (void)odbc$report_diag("SQLGetInfo", SQL_HANDLE_DBC, c->dbc);
  c->quote[sizeof c->quote - 1] = '\0';
  SQLUSMALLINT identifier_case = 0;
  if (SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_IDENTIFIER_CASE, &identifier_case, sizeof identifier_case, &len)))
    c->folding = identifier_case == SQL_IC_LOWER   ? NameFolding::kLower
                 : identifier_case == SQL_IC_UPPER ? NameFolding::kUpper
                                                   : NameFolding::kNone;
  char version[16] = {};
  if (SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_DRIVER_ODBC_VER, version, sizeof version, &len)) && version[0] >= '0' &&
      version[0] <= '9')
    c->odbc_major = (version[0] - '0') * 10 + ((version[1] >= '0' && version[1] <= '9') ? version[1] - '0' : 0);
  char dbms[256] = {};
  if (!SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &len)))
    (void)odbc$report_diag("SQLGetInfo", SQL_HANDLE_DBC, c->dbc);
  c->dbms_name.assign(dbms, strnlen(dbms, sizeof dbms));
  std::string up = c->dbms_name;
  for (char& ch : up) ch = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
  c->excel = contains_word(up, "EXCEL");
  c->foxpro = contains_word(up, "FOXPRO");
  c->mysql = contains_word(up, "MYSQL");
  c->kdx = contains_word(up, "KDX");
  c->firebird = contains_word(up, "FIREBIRD");
  // PostgreSQL's driver can read every select of a connection through a
  // cursor of its own (UseDeclareFetch in the DSN), opened inside a
  // transaction of its own. A statement that fails while such a scan is
  // open aborts that transaction and with it the cursor, and the scan then
  // ends early without an error: its remaining rows are lost. Selects here
  // are read whole instead (the driver's cursor also made every keyed FIND
  // about twice as slow and no scan faster, docs/performance.md).
  char driver[64] = {};
  if (SQL_SUCCEEDED(api->GetInfo(c->dbc, SQL_DRIVER_NAME, driver, sizeof driver, &len)) &&
      std::strncmp(driver, "psqlodbc", 8) == 0 &&
      !SQL_SUCCEEDED(api->SetConnectAttr(c->dbc, kPgDeclareFetch, reinterpret_cast<SQLPOINTER>(0), 0)))
    (void)odbc$report_diag("SQLSetConnectAttr", SQL_HANDLE_DBC, c->dbc);
  if (c->foxpro || c->mysql || c->kdx || c->firebird) {
    c->batch_size = 1;
  } else {
    const std::string value = translate("TARVEX_ODBC_FETCH_COUNT").substr(0, 10);
    char* end = nullptr;
    const long n = value.empty() ? 0 : std::strtol(value.c_str(), &end, 10);
    c->batch_size = (value.empty() || end == nullptr || *end != '\0' || n < 1 || n > 1000000) ? 2500 : static_cast<int>(n);
  }
  return 0;
}

int connect(runtime::ChannelBlock* b, OdbcTable* t) {
  const OdbcApi* api = odbc$api();
  OdbcName parts = odbc$split_name(std::string_view(b->file_name, static_cast<size_t>(std::max(b->name_length, 0))));
  cut_stored_name(b);
  t->table_name = parts.table;
  if (parts.user.empty()) {
    parts.user = translate("TARVEX_ODBC_USER");
    if (parts.user.empty()) {
      char name[256] = {};
      uint32_t size = sizeof name;
      common::get_user_name_into(name, size);
      parts.user.assign(name, std::min<size_t>(size, sizeof name - 1));
      if (b->open_password != nullptr && b->open_password_length > 0)
        parts.password.assign(b->open_password, static_cast<size_t>(b->open_password_length));
    }
  }
  // Every exit below wipes the password copy.
  struct Wiper {
    std::string& s;
    ~Wiper() { wipe(s); }
  } wiper{parts.password};
  if (!odbc$valid_dsn(parts.data_source) || t->table_name.empty()) return status::NOACCESSDB;
  const bool read_only = (b->io_flags & 0x05) == 0;

  OdbcConnection* c = nullptr;
  for (OdbcConnection* x : g_connections) {
    if (x->read_only == read_only && x->user == parts.user && x->password == parts.password &&
        x->data_source.size() == parts.data_source.size() &&
        ::strncasecmp(x->data_source.c_str(), parts.data_source.c_str(), x->data_source.size()) == 0) {
      c = x;
      break;
    }
  }
  if (c != nullptr) {
    ++c->use_count;
  } else {
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(api->AllocHandle(SQL_HANDLE_DBC, odbc$environment(), &dbc))) return status::NOACCESSDB;
    if (read_only)
      (void)api->SetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
    // The data source, user and password go to the driver as three separate
    // texts, never spliced into a connection string, so no character of a
    // user or password can become a connection attribute.
    auto* dsn = reinterpret_cast<SQLCHAR*>(parts.data_source.data());
    auto* uid = reinterpret_cast<SQLCHAR*>(parts.user.data());
    auto* pwd = reinterpret_cast<SQLCHAR*>(parts.password.data());
    const auto len = [](const std::string& s) { return static_cast<SQLSMALLINT>(std::min<size_t>(s.size(), 32767)); };
    const SQLRETURN rc = api->Connect(dbc, dsn, len(parts.data_source), uid, len(parts.user), pwd, len(parts.password));
    if (!SQL_SUCCEEDED(rc)) {
      (void)odbc$report_diag("Connect", SQL_HANDLE_DBC, dbc);
      api->FreeHandle(SQL_HANDLE_DBC, dbc);
      return status::NOACCESSDB;
    }
    c = new OdbcConnection;
    c->use_count = 1;
    c->dbc = dbc;
    c->read_only = read_only;
    c->data_source = parts.data_source.substr(0, 127);
    c->user = parts.user;
    c->password = parts.password;
    g_connections.push_back(c);
  }
  t->connection = c;
  if (api->AllocHandle(SQL_HANDLE_STMT, c->dbc, &t->stmt) != SQL_SUCCESS) {
    t->stmt = SQL_NULL_HSTMT;
    return status::NOACCESSDB;
  }
  (void)api->SetCursorName(t->stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>("cur")), SQL_NTS);
  if (!c->info_read) (void)driver_info(t);
  return 0;
}

int backend_close(runtime::ChannelBlock* b, bool record_flag) { return odbc$close(b, record_flag); }
int backend_delete(runtime::ChannelBlock* b, const runtime::DESC_S*) { return odbc$delete(b); }
int record_count(runtime::ChannelBlock*, int64_t* count) {
  *count = 0;
  return 0;
}
int free_record(runtime::ChannelBlock*) { return 0; }

const runtime::KindBackend kOdbcBackend = [] {
  runtime::KindBackend k;
  k.open = &odbc$open;
  k.close = &backend_close;
  k.prepare_statements = &odbc$prepare_statements;
  k.put = &odbc$insert;
  k.update = &odbc$update;
  k.remove = &backend_delete;
  k.read = &odbc$get_next;
  k.rewind = &odbc$rewind;
  k.find = &odbc$find;
  k.free = &free_record;
  k.record_count = &record_count;
  return k;
}();

}  // namespace

OdbcTable* odbc$table(runtime::ChannelBlock* b) {
  return (b != nullptr && b->kind == runtime::kKindOdbc) ? static_cast<OdbcTable*>(b->kind_block) : nullptr;
}

const std::vector<OdbcConnection*>& odbc$connections() { return g_connections; }

int odbc$open(runtime::ChannelBlock* b) {
  // A failed open still cuts any user and password from the stored name.
  if (int st = odbc$load_driver(); st != 0) {
    cut_stored_name(b);
    return st;
  }
  auto* t = new OdbcTable;
  b->kind_block = t;
  if (int st = connect(b, t); st != 0) return st;
  int count = 0;
  if (odbc$count_columns(b, &count) != 0 || count <= 0) return status::BADDATFILE;
  if (odbc$read_columns(b, count) != 0) return status::BADDATFILE;
  if (odbc$read_keys(b) != 0) return status::BADDATFILE;
  if (int st = odbc$find_row_identity(b); st != 0) return st == status::NOTAKEY ? st : status::BADDATFILE;
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgRelative);
  return 0;
}

int odbc$close(runtime::ChannelBlock* b, bool) {
  OdbcTable* t = odbc$table(b);
  if (t == nullptr) return 0;
  if (const OdbcApi* api = odbc$api(); api != nullptr) {
    if (t->stmt != SQL_NULL_HSTMT) api->FreeHandle(SQL_HANDLE_STMT, t->stmt);
    for (OdbcPrepared* p : {&t->insert, &t->update, &t->remove})
      if (p->stmt != SQL_NULL_HSTMT) api->FreeHandle(SQL_HANDLE_STMT, p->stmt);
  }
  free_connection(t->connection);
  delete t;
  b->kind_block = nullptr;
  return 0;
}

void odbc$install() {
  runtime::set_kind_backend(runtime::kKindOdbc, &kOdbcBackend);
  tables::set_odbc_fields_routine(&odbc$define_fields);
}

}  // namespace tv::odbc
