// Whole programs over ODBC tables: tv4gl opens a structure over a table of
// each driver, extracts its rows and prints them (each row re-read by its
// record pointer), and a run that fails leaves a status dump that names the
// table without the NAME's user and password; four tv4gl processes add and
// update disjoint rows of one PostgreSQL table at once.
#include <sys/wait.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "odbc_peers.h"

namespace tv::odbc {
namespace {

using testing::peers;

#ifdef TV4GL_PATH
// Runs a program text with tv4gl; its output (stdout and stderr) and status.
int run_program(const std::string& folder, const std::string& text, std::string* out) {
  const std::string source = folder + "prog.tvsrc";
  std::ofstream(source) << text;
  const std::string command = "cd '" + folder + "' && HOME='" + folder + "' XDG_STATE_HOME='" + folder +
                              "state' timeout 120 '" TV4GL_PATH "' -headless prog.tvsrc 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n = 0;
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out->append(buffer, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_dump(const std::string& out) {
  // The run names its dump file on the line after "Writing all debug information to...".
  const size_t at = out.find(".txt");
  if (at == std::string::npos) return {};
  const size_t start = out.rfind(' ', at);
  std::ifstream in(out.substr(start + 1, at + 4 - start - 1));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Source {
  const char* driver;
  std::string name;
};

TEST(OdbcProgram, ExtractAndForEachOverBothDrivers) {
  if (!peers().odbc_ready) GTEST_SKIP() << peers().odbc_reason;
  const std::string sql = "create table stockp (id integer primary key, name varchar(20), price decimal(9,2));"
                          "insert into stockp values (1, 'pen', 12.5);"
                          "insert into stockp values (2, 'ink', 0.05);"
                          "insert into stockp values (3, 'pad', -3)";
  std::vector<Source> sources;
  ASSERT_TRUE(peers().sqlite_sql(sql));
  sources.push_back({"SQLite", std::string("stockp in ") + testing::kSqliteDsn + "?user=ann&password=hush;hush"});
  if (peers().pg_ready) {
    ASSERT_TRUE(peers().pg_sql(sql));
    sources.push_back({"PostgreSQL", std::string("stockp in ") + testing::kPgDsn + "?user=" + testing::kPgUser +
                                         "&password=" + testing::kPgPassword});
  }
  for (const Source& s : sources) {
    const std::string program = "OPEN STRUCTURE s: NAME \"" + s.name + "\", ACCESS INPUT\n"
                                "EXTRACT STRUCTURE s\nEND EXTRACT\n"
                                "PRINT \"rows\"; _EXTRACTED\n"
                                "FOR EACH s\n  PRINT s(id); \" \"; s(name); \" \"; s(price)\nNEXT s\n"
                                "z% = 0%\nPRINT 1% / z%\n";
    std::string out;
    run_program(peers().folder, program, &out);
    EXPECT_NE(out.find("rows 3 \n1 pen 12.5\n2 ink .05\n3 pad -3\n"), std::string::npos) << s.driver << "\n" << out;
    const std::string dump = read_dump(out);
    EXPECT_NE(dump.find("stockp in "), std::string::npos) << s.driver << "\n" << out;
    EXPECT_EQ(dump.find("hush"), std::string::npos) << s.driver;
    EXPECT_EQ(dump.find("pa;ss"), std::string::npos) << s.driver;
    EXPECT_EQ(out.find("hush"), std::string::npos) << s.driver;
  }
  if (!peers().pg_ready) GTEST_SKIP() << "SQLite only: " << peers().pg_reason;
}
TEST(OdbcProgram, FourProcessesAddAndUpdateDisjointRowsAtOnce) {
  if (!peers().pg_ready) GTEST_SKIP() << peers().pg_reason;
  ASSERT_TRUE(peers().pg_sql("create table quad (id integer primary key, n integer, tag varchar(10))"));
  constexpr int kProcesses = 4, kRows = 50;
  std::vector<std::string> outputs(kProcesses);
  std::vector<int> statuses(kProcesses, -1);
  std::vector<std::thread> runs;
  for (int k = 1; k <= kProcesses; ++k) {
    const std::string folder = peers().folder + "quad" + std::to_string(k) + "/";
    ::mkdir(folder.c_str(), 0755);
    const std::string base = std::to_string(k * 1000);
    // Each adds its rows, then selects them by a query text and updates each.
    const std::string program =
        "OPEN STRUCTURE s: NAME \"quad in " + std::string(testing::kPgDsn) + "?user=" + testing::kPgUser +
        "&password=" + testing::kPgPassword + "\", ACCESS OUTIN\n"
        "FOR i% = 1% TO " + std::to_string(kRows) + "%\n"
        "  ADD STRUCTURE s\n    s(id) = " + base + "% + i%\n    s(n) = i%\n    s(tag) = \"p" + std::to_string(k) +
        "\"\n  END ADD\nNEXT i%\n"
        "EXTRACT STRUCTURE s: EXPRESSION \" where id between " + base + " and " + base + " + 999\"\nEND EXTRACT\n"
        "PRINT \"selected\"; _EXTRACTED\n"
        "FOR EACH s\n  s(n) = s(n) + 100%\nNEXT s\n"
        "PRINT \"done\"\n";
    runs.emplace_back([&, k, folder, program] { statuses[k - 1] = run_program(folder, program, &outputs[k - 1]); });
  }
  for (std::thread& t : runs) t.join();
  for (int k = 0; k < kProcesses; ++k) {
    EXPECT_EQ(statuses[k], 0) << outputs[k];
    EXPECT_EQ(outputs[k], "selected 50 \ndone\n") << k + 1;
  }
  // The union of the four: every row once, each updated once, by its owner.
  EXPECT_EQ(peers().pg_query("select count(*), sum(n), count(*) filter (where tag = 'p' || (id / 1000)::text and "
                             "n = id % 1000 + 100) from quad"),
            "200|25100|200\n");
}
#endif

}  // namespace
}  // namespace tv::odbc
