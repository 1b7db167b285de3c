// Loading the driver manager, the environment and the diagnostics report.
#include <dlfcn.h>

#include <cstring>

#include "common/debug_log.h"
#include "runtime/status_codes.h"
#include "tables/odbc/odbc_api.h"

namespace tv::odbc {

namespace {

constexpr const char* kDriverManager = "libodbc.so.2";

void* g_library = nullptr;
OdbcApi g_api{};
bool g_api_ready = false;
SQLHENV g_env = SQL_NULL_HENV;

// Resolves one entry point into `slot`; false when it is missing.
template <typename F>
bool resolve(F& slot, const char* name) {
  void* p = ::dlsym(g_library, name);
  slot = reinterpret_cast<F>(p);
  return p != nullptr;
}

bool resolve_all() {
  OdbcApi& a = g_api;
  return resolve(a.AllocHandle, "SQLAllocHandle") && resolve(a.SetEnvAttr, "SQLSetEnvAttr") &&
         resolve(a.FreeHandle, "SQLFreeHandle") && resolve(a.SetConnectAttr, "SQLSetConnectAttr") &&
         resolve(a.Connect, "SQLConnect") && resolve(a.SetCursorName, "SQLSetCursorName") &&
         resolve(a.ExecDirect, "SQLExecDirect") && resolve(a.NumResultCols, "SQLNumResultCols") &&
         resolve(a.Cancel, "SQLCancel") && resolve(a.FreeStmt, "SQLFreeStmt") && resolve(a.Columns, "SQLColumns") &&
         resolve(a.BindCol, "SQLBindCol") && resolve(a.Fetch, "SQLFetch") &&
         resolve(a.MoreResults, "SQLMoreResults") && resolve(a.Statistics, "SQLStatistics") &&
         resolve(a.GetData, "SQLGetData") && resolve(a.PrimaryKeys, "SQLPrimaryKeys") &&
         resolve(a.ColAttribute, "SQLColAttribute") && resolve(a.SpecialColumns, "SQLSpecialColumns") &&
         resolve(a.GetDiagRec, "SQLGetDiagRec") && resolve(a.CloseCursor, "SQLCloseCursor") &&
         resolve(a.BindParameter, "SQLBindParameter") && resolve(a.Disconnect, "SQLDisconnect") &&
         resolve(a.Execute, "SQLExecute") && resolve(a.Prepare, "SQLPrepare") &&
         resolve(a.SetStmtAttr, "SQLSetStmtAttr") && resolve(a.GetTypeInfo, "SQLGetTypeInfo") &&
         resolve(a.GetInfo, "SQLGetInfo") && resolve(a.DriverConnect, "SQLDriverConnect");
}

}  // namespace

int odbc$load_driver() {
  if (g_env != SQL_NULL_HENV) return 0;
  if (!g_api_ready) {
    if (g_library == nullptr) g_library = ::dlopen(kDriverManager, RTLD_NOW | RTLD_LOCAL);
    if (g_library == nullptr) return status::NOACCESSDB;
    if (!resolve_all()) return status::NOACCESSDB;
    g_api_ready = true;
  }
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(g_api.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return status::NOACCESSDB;
  if (!SQL_SUCCEEDED(g_api.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
    g_api.FreeHandle(SQL_HANDLE_ENV, env);
    return status::NOACCESSDB;
  }
  g_env = env;
  return 0;
}

const OdbcApi* odbc$api() { return g_api_ready ? &g_api : nullptr; }
SQLHENV odbc$environment() { return g_env; }

int odbc$report_diag(const char* label, SQLSMALLINT handle_type, SQLHANDLE handle, const char* accepted) {
  if (!g_api_ready || handle == SQL_NULL_HANDLE) return status::FILEERROR;
  bool seen = false;
  bool all_accepted = true;
  // A driver that keeps answering records is not followed for ever.
  for (SQLSMALLINT record = 1; record <= 100; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        g_api.GetDiagRec(handle_type, handle, record, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    seen = true;
    const char* st = reinterpret_cast<const char*>(state);
    if (accepted != nullptr && std::strcmp(st, accepted) == 0) continue;
    all_accepted = false;
    common::debug_log_printf_long("DB Error encountered executing %s: [%s] %s", label, st,
                                   reinterpret_cast<const char*>(message));
  }
  return seen && all_accepted ? 0 : status::FILEERROR;
}

}  // namespace tv::odbc
