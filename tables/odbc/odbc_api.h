// The driver manager's entry points, resolved by name from "libodbc.so.2" at
// the first ODBC open, and the process-wide environment handle. Nothing of the
// driver manager is linked; its headers give only the types and constants.
// Thread safety: interpreter thread only.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace tv::odbc {

struct OdbcApi {
  decltype(&::SQLAllocHandle) AllocHandle;
  decltype(&::SQLSetEnvAttr) SetEnvAttr;
  decltype(&::SQLFreeHandle) FreeHandle;
  decltype(&::SQLSetConnectAttr) SetConnectAttr;
  decltype(&::SQLConnect) Connect;
  decltype(&::SQLSetCursorName) SetCursorName;
  decltype(&::SQLExecDirect) ExecDirect;
  decltype(&::SQLNumResultCols) NumResultCols;
  decltype(&::SQLCancel) Cancel;
  decltype(&::SQLFreeStmt) FreeStmt;
  decltype(&::SQLColumns) Columns;
  decltype(&::SQLBindCol) BindCol;
  decltype(&::SQLFetch) Fetch;
  decltype(&::SQLMoreResults) MoreResults;
  decltype(&::SQLStatistics) Statistics;
  decltype(&::SQLGetData) GetData;
  decltype(&::SQLPrimaryKeys) PrimaryKeys;
  decltype(&::SQLColAttribute) ColAttribute;
  decltype(&::SQLSpecialColumns) SpecialColumns;
  decltype(&::SQLGetDiagRec) GetDiagRec;
  decltype(&::SQLCloseCursor) CloseCursor;
  decltype(&::SQLBindParameter) BindParameter;
  decltype(&::SQLDisconnect) Disconnect;
  decltype(&::SQLExecute) Execute;
  decltype(&::SQLPrepare) Prepare;
  decltype(&::SQLSetStmtAttr) SetStmtAttr;
  decltype(&::SQLGetTypeInfo) GetTypeInfo;
  decltype(&::SQLGetInfo) GetInfo;
  decltype(&::SQLDriverConnect) DriverConnect;
};

// odbc$load_driver: loads the driver manager and makes the environment (ODBC 3)
// on first use. 0, or 320 NOACCESSDB when the library, an entry point or the
// environment cannot be had (a failed load is tried again at the next open).
[[nodiscard]] int odbc$load_driver();
// The resolved entry points; null before a successful odbc$load_driver.
const OdbcApi* odbc$api();
SQLHENV odbc$environment();

// odbc$report_diag: writes every diagnostic record of the handle to the debug
// log as "DB Error encountered executing <label>: [<state>] <message>", except
// those whose SQLSTATE is `accepted` (when given). 0 when at least one record
// was seen and all were accepted, else 324 FILEERROR.
[[nodiscard]] int odbc$report_diag(const char* label, SQLSMALLINT handle_type, SQLHANDLE handle,
                                   const char* accepted = nullptr);

}  // namespace tv::odbc
