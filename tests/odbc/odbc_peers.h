// The peers of the ODBC tests: a private PostgreSQL 15 server made with initdb
// and pg_ctl in a temporary folder (a free port, scram passwords, an
// unprivileged login role), a SQLite file, and odbc.ini / odbcinst.ini in that
// folder (ODBCSYSINI, ODBCINI). One set per test process, made at first use
// and removed at exit. When the process runs as root the server runs as
// "nobody" (initdb refuses root).
#pragma once

#include <string>

namespace tv::odbc::testing {

struct Peers {
  std::string folder;         // ends in '/'
  std::string sqlite_file;
  int pg_port = 0;
  bool pg_ready = false;
  std::string pg_reason;      // why PostgreSQL is not ready
  bool odbc_ready = false;    // the ini files are written and the drivers exist
  std::string odbc_reason;
  // Runs SQL as the server's owner role; true on success.
  bool pg_sql(const std::string& sql) const;
  bool pg_sql_on(const std::string& db, const std::string& sql) const;
  // As pg_sql_on, with the statement kept out of the server's log (for
  // statements that set passwords).
  bool pg_sql_quietly(const std::string& db, const std::string& sql) const;
  // Runs SQL on the SQLite file.
  bool sqlite_sql(const std::string& sql) const;
  // The rows of a query, values separated by '|', one row a line ("" when
  // the query fails).
  std::string pg_query(const std::string& sql) const;
  std::string sqlite_query(const std::string& sql) const;
};

// The peers of this process (made at the first call).
const Peers& peers();

// The PostgreSQL DSN and the SQLite DSN written to odbc.ini, and the login
// role and its password (holding ';' and '}').
inline constexpr const char* kPgDsn = "tvpg";
inline constexpr const char* kSqliteDsn = "tvlite";
// The PostgreSQL DSN with the driver's cursor fetch asked for (UseDeclareFetch=1, Fetch=5).
inline constexpr const char* kPgCursorDsn = "tvpgcursor";
inline constexpr const char* kPgUser = "tvuser";
inline constexpr const char* kPgPassword = "pa;ss}w{rd";
inline constexpr const char* kPgUser2 = "tvother";
inline constexpr const char* kPgPassword2 = "other pw";

}  // namespace tv::odbc::testing
