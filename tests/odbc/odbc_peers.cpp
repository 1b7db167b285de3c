// The private PostgreSQL server, the SQLite file and the ODBC ini files.
#include "odbc_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tv::odbc::testing {

namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin/";
constexpr const char* kPgDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";
constexpr const char* kSqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kAdminPassword = "admin-pw";

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A text safe inside single quotes of the shell.
std::string shq(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string g_as;  // the command prefix that runs the server's programs

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A command's standard output ("" when it fails).
std::string output_of(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return ::pclose(p) == 0 ? out : std::string();
}

struct Owner {
  Peers p;
  Owner() {
    char templ[] = "/tmp/tv_odbc_XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
      p.pg_reason = p.odbc_reason = "no temporary folder";
      return;
    }
    p.folder = std::string(templ) + "/";
    ::chmod(p.folder.c_str(), 0755);
    write_ini();
    start_pg();
  }
  ~Owner() {
    if (p.pg_ready) run(g_as + kPgBin + "pg_ctl -D " + shq(p.folder + "pg") + " -m immediate stop");
    if (!p.folder.empty()) run("rm -rf " + shq(p.folder));
  }
  void write_ini() {
    if (!exists(kPgDriver) || !exists(kSqliteDriver) || !exists("/usr/lib/x86_64-linux-gnu/libodbc.so.2")) {
      p.odbc_reason = "unixODBC or its PostgreSQL / SQLite drivers are not installed (scripts/install-deps.sh)";
      return;
    }
    p.pg_port = free_port();
    p.sqlite_file = p.folder + "lite.db";
    std::ofstream(p.folder + "odbcinst.ini") << "[TvPg]\nDriver=" << kPgDriver << "\n\n[TvLite]\nDriver=" << kSqliteDriver
                                             << "\n";
    rewrite_port();
    ::setenv("ODBCSYSINI", p.folder.c_str(), 1);
    ::setenv("ODBCINI", (p.folder + "odbc.ini").c_str(), 1);
    p.odbc_ready = true;
  }
  // odbc.ini with the server's port: the PostgreSQL DSN, the same with the
  // driver's cursor fetch (5 rows a fetch), and the SQLite file's.
  void rewrite_port() {
    std::ofstream(p.folder + "odbc.ini") << "[" << kPgDsn << "]\nDriver=TvPg\nServername=127.0.0.1\nPort=" << p.pg_port
                                         << "\nDatabase=tvdb\nUseServerSidePrepare=1\nSSLmode=disable\n\n[" << kPgCursorDsn
                                         << "]\nDriver=TvPg\nServername=127.0.0.1\nPort=" << p.pg_port
                                         << "\nDatabase=tvdb\nUseServerSidePrepare=1\nSSLmode=disable\nUseDeclareFetch=1\nFetch=5\n\n["
                                         << kSqliteDsn
                                         << "]\nDriver=TvLite\nDatabase=" << p.sqlite_file << "\n";
  }
  void start_pg() {
    if (!exists(std::string(kPgBin) + "initdb")) {
      p.pg_reason = "PostgreSQL 15 is not installed (scripts/install-deps.sh)";
      return;
    }
    if (p.pg_port == 0) {
      p.pg_reason = p.odbc_reason.empty() ? "no free port" : p.odbc_reason;
      return;
    }
    const std::string data = p.folder + "pg";
    if (::geteuid() == 0) {
      // initdb refuses root: the server runs as nobody, in a folder it owns.
      g_as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
      if (!run("mkdir -p " + shq(data) + " && chown 65534:65534 " + shq(data))) {
        p.pg_reason = "cannot hand the server folder to nobody";
        return;
      }
    }
    const std::string pwfile = data + ".pw";
    std::ofstream(pwfile) << kAdminPassword << "\n";
    if (::geteuid() == 0) run("chown 65534:65534 " + shq(pwfile));
    if (!run(g_as + kPgBin + "initdb -D " + shq(data) + " -U tvadmin --auth=scram-sha-256 --pwfile=" + shq(pwfile))) {
      p.pg_reason = "initdb failed";
      return;
    }
    std::ofstream(data + "/postgresql.conf", std::ios::app)
        << "listen_addresses='127.0.0.1'\nunix_socket_directories='" << data
        << "'\nlog_statement='all'\nlogging_collector=off\nfsync=off\n";
    // The port was free when chosen; another process may take it before the
    // server binds it, so a failed start tries another port.
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      if (attempt > 0) {
        p.pg_port = free_port();
        rewrite_port();
      }
      std::ofstream(data + "/postgresql.auto.conf") << "port=" << p.pg_port << "\n";
      started = run(g_as + kPgBin + "pg_ctl -D " + shq(data) + " -l " + shq(data + "/server.log") + " -w -t 60 start");
    }
    if (!started) {
      p.pg_reason = "pg_ctl start failed (see " + data + "/server.log)";
      return;
    }
    p.pg_ready = true;
    const std::string setup[] = {
        std::string("create role ") + kPgUser + " login password " + quote_literal(kPgPassword),
        std::string("create role ") + kPgUser2 + " login password " + quote_literal(kPgPassword2),
        std::string("create database tvdb owner ") + kPgUser};
    for (const std::string& sql : setup) {
      if (p.pg_sql_quietly("postgres", sql)) continue;
      p.pg_ready = false;
      p.pg_reason = "setting up the roles failed";
      return;
    }
  }
  static std::string quote_literal(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }
};

}  // namespace

const Peers& peers() {
  static Owner owner;
  return owner.p;
}

// Tables are made by the login role, so that it owns them.
bool Peers::pg_sql(const std::string& sql) const { return pg_sql_on("tvdb", std::string("set role ") + kPgUser + ";" + sql); }

bool Peers::pg_sql_quietly(const std::string& db, const std::string& sql) const {
  // The server logs every statement; one that sets a password is kept out.
  return run("PGOPTIONS='-c log_statement=none' PGPASSWORD=" + shq(kAdminPassword) + " psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
             std::to_string(pg_port) + " -U tvadmin -d " + db + " -c " + shq(sql));
}

bool Peers::pg_sql_on(const std::string& db, const std::string& sql) const {
  return run("PGPASSWORD=" + shq(kAdminPassword) + " psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
             std::to_string(pg_port) + " -U tvadmin -d " + db + " -c " + shq(sql));
}

bool Peers::sqlite_sql(const std::string& sql) const { return run("sqlite3 " + shq(sqlite_file) + " " + shq(sql)); }

std::string Peers::pg_query(const std::string& sql) const {
  return output_of("PGPASSWORD=" + shq(kAdminPassword) + " psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                   std::to_string(pg_port) + " -U tvadmin -d tvdb -c " + shq(sql));
}

std::string Peers::sqlite_query(const std::string& sql) const {
  return output_of("sqlite3 " + shq(sqlite_file) + " " + shq(sql));
}

}  // namespace tv::odbc::testing

// Under LeakSanitizer: Debian's SQLite ODBC driver keeps blocks it allocates
// while connecting after the connection is freed. They are the driver's, not
// ours, so they are left out of the leak report; the full unwind on malloc
// lets the report see the driver's frame under sqlite3's, which it names by.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsqlite3odbc.so\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
