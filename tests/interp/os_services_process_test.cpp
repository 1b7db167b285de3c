// tv4gl as a process reading symbols: a symbol another process stored in the
// user's registry, a hostile name that finds nothing, and a CGI script run's
// form fields behind "cgi:" names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry_store.h"

namespace {

namespace fs = std::filesystem;

class OsServicesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv4gl_os_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    fs::create_directories(dir_ / "run");
    // This process and the tv4gl it starts share one private registry.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs tv4gl on the program text with the switches and standard input;
  // returns standard output (the exit status in *status).
  std::string run(const std::string& switches, const std::string& program, const std::string& input, int* status) {
    std::ofstream(dir_ / "p.tvsrc", std::ios::binary) << program;
    std::ofstream(dir_ / "in.txt", std::ios::binary) << input;
    const std::string cmd = "cd '" + dir_.string() + "' && '" TV4GL_PATH "' " + switches + " p.tvsrc <in.txt >out.txt 2>err.txt";
    const int w = std::system(cmd.c_str());
    *status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    std::ifstream in(dir_ / "out.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(OsServicesProcessTest, SymbolsStoredByAnotherProcessAreRead) {
  using tv::platform::RegistryTree;
  ASSERT_EQ(tv::platform::registry_create_key(RegistryTree::kVolatile, "software\\tv4gl\\symbols"), 0);
  ASSERT_EQ(tv::platform::registry_write(RegistryTree::kVolatile, "software\\tv4gl\\symbols", "Shared_Name", "from outside"), 0);
  int status = -1;
  const std::string out = run("-headless",
                              "PRINT \"[\"; GETSYMBOL$(\"shared_name\"); \"] [\"; GETSYMBOL$(\"TV:SHARED_NAME\"); \"]\"\n"
                              "PRINT \"[\"; GETSYMBOL$(\"..\\..\\..\\..\\run\\tarvex\\registry\\software\\tv4gl\\symbols\\shared_name\"); \"]\"\n",
                              "", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "[from outside] [from outside]\n[]\n");
}

TEST_F(OsServicesProcessTest, CgiScriptFormFields) {
  int status = -1;
  // Script mode reads its source as a web page; a first line that begins
  // with "!" makes it a program.
  const std::string out = run("-script",
                              "! the form's fields\n"
                              "PRINT \"[\" + GETSYMBOL$(\"cgi:b\") + \"] [\" + GETSYMBOL$(\"cgi:a\") + \"] [\" + "
                              "GETSYMBOL$(\"cgi:CGI_ALL_FORM_DATA\") + \"]\"\n",
                              "a=1&b=x%41y+z\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("[xAy z] [1] [&a=1&b=x%41y+z]"), std::string::npos) << out;
}

}  // namespace
