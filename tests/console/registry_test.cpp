// Registry path texts, logical names, the ini copy and symbols over the
// file-backed registry (each test on its own trees).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/registry.h"
#include "platform/registry_store.h"
#include "runtime/filespec.h"
#include "runtime/logical_names.h"
#include "runtime/signal_error.h"
#include "runtime/symbols.h"

namespace tv::console {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tv_console_registry_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "config");
    fs::create_directories(base_ / "run");
    ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base_ / "run").c_str(), 1);
    install_registry_services();
  }
  void TearDown() override { fs::remove_all(base_); }
  static std::string get(std::string_view path) {
    std::string out;
    return registry_get_text(path, &out) == 0 ? out : std::string("<missing>");
  }
  static void set(std::string_view path, std::string_view value, int option = 0) {
    int error = -1;
    ASSERT_EQ(set_registry_internal(path, value, option, &error), 0);
    EXPECT_EQ(error, 0);
  }
  fs::path base_;
};

TEST_F(RegistryTest, PathsResolveRootKeyAndValue) {
  const struct {
    const char* text;
    RegistryRoot root;
    const char* key;
    const char* value;
  } cases[] = {
      {"hkey_current_user\\software\\tv4gl\\symbols\\x", RegistryRoot::kCurrentUser, "software\\tv4gl\\symbols", "x"},
      {"  \\HKEY_LOCAL_MACHINE\\a\\b", RegistryRoot::kLocalMachine, "a", "b"},
      // A prefix of two names selects the first in the table's order.
      {"HKEY_CURRENT\\k\\v", RegistryRoot::kCurrentUser, "k", "v"},
      // An empty root segment (and "hkey_") selects the local machine.
      {"\\\\k\\v", RegistryRoot::kLocalMachine, "k", "v"},
      {"hkey_\\k\\v", RegistryRoot::kLocalMachine, "k", "v"},
      // A root and one further segment: a value of the root key itself.
      {"hkey_users\\v", RegistryRoot::kUsers, "", "v"},
      // Nothing after the last backslash: the remainder is the value name.
      {"hkey_current_user\\k\\", RegistryRoot::kCurrentUser, "", "k"},
      // No root: the current user.
      {"software\\tv4gl\\x", RegistryRoot::kCurrentUser, "software\\tv4gl", "x"},
      {"hkey_current_userx\\k\\v", RegistryRoot::kCurrentUser, "hkey_current_userx\\k", "v"},
      {"plain", RegistryRoot::kCurrentUser, "", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RegistryPath p = registry$resolve_path(c.text);
    EXPECT_EQ(p.root, c.root);
    EXPECT_EQ(p.key, c.key);
    EXPECT_EQ(p.value, c.value);
  }
}

TEST_F(RegistryTest, RootlessPathsReadWhatTheyWrite) {
  set("software\\tv4gl\\rootless", "one root");
  EXPECT_EQ(get("software\\tv4gl\\rootless"), "one root");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\rootless"), "one root");
  registry$delete_value("software\\tv4gl\\rootless");
  EXPECT_EQ(get("software\\tv4gl\\rootless"), "<missing>");
}

TEST_F(RegistryTest, ReadsFallBackToTheKeysDefaultValue) {
  ASSERT_EQ(platform::registry_create_key(platform::RegistryTree::kCurrentUser, "a\\b"), 0);
  ASSERT_EQ(platform::registry_write(platform::RegistryTree::kCurrentUser, "a\\b", "", "default of b"), 0);
  EXPECT_EQ(get("hkey_current_user\\a\\b"), "default of b");
  char buffer[8];
  int32_t length = -1;
  EXPECT_EQ(registry$get_value(&length, buffer, sizeof buffer, "hkey_current_user\\a\\b"), 0);
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::string(buffer, 8), "default ");
  EXPECT_EQ(registry$get_value(&length, buffer, sizeof buffer, "hkey_current_user\\a\\nothing"), ENOENT);
}

TEST_F(RegistryTest, VolatileAndPersistentCopiesNeverShadowEachOther) {
  set("hkey_current_user\\software\\tv4gl\\symbols\\s", "volatile", 1);
  set("\\hkey_current_user\\software\\tv4gl\\symbols\\s", "persistent", 0);
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\symbols\\s"), "persistent");
  set("hkey_current_user\\software\\tv4gl\\symbols\\s", "volatile again", 1);
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\symbols\\s"), "volatile again");
  int error = 0;
  EXPECT_EQ(set_registry_internal("hkey_classes_root\\k\\v", "x", 0, &error), -1);
  EXPECT_NE(error, 0);
}

TEST_F(RegistryTest, KeysAreMadeWhenAWriteFindsThemMissing) {
  // The first write of a key makes its folders; a key removed behind the
  // writer's back is made again; what cannot be a key stays a key-creation
  // failure (-1) and a bad value name a value failure (-2).
  const std::string key = "hkey_current_user\\software\\tv4gl\\deep\\er\\";
  set(key + "v", "one");
  EXPECT_EQ(get(key + "v"), "one");
  set(key + "v", "two");
  EXPECT_EQ(get(key + "v"), "two");
  fs::remove_all(base_ / "config" / "tarvex" / "registry" / "software" / "tv4gl" / "deep");
  set(key + "v", "three");
  EXPECT_EQ(get(key + "v"), "three");

  // Names longer than a file name are kept under hashed names.
  const std::string long_key = key + std::string(300, 'k') + "\\" + std::string(300, 'v');
  set(long_key, "long");
  EXPECT_EQ(get(long_key), "long");

  std::ofstream(base_ / "config" / "tarvex" / "registry" / "software" / "blocked") << "a file";
  fs::create_directories(base_ / "config" / "tarvex" / "registry" / "software" / "k" / "=v");
  std::string too_deep = "hkey_current_user\\software";
  for (int i = 0; i < 30; ++i) too_deep += "\\" + std::string(180, 'd');
  struct Case {
    const char* what;
    std::string path;
    int result;
  } cases[] = {
      {"a file where a key folder should be", "hkey_current_user\\software\\blocked\\k\\v", -1},
      {"a key path longer than the system's path limit", too_deep + "\\v", -1},
      {"a folder where the value's file should be", "hkey_current_user\\software\\k\\v", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    EXPECT_EQ(set_registry_internal(c.path, "x", 0, &error), c.result);
    EXPECT_NE(error, 0);
  }
}

TEST_F(RegistryTest, LogicalNamesAndFileNames) {
  set("hkey_current_user\\software\\tv4gl\\logicals\\mydocs", "/opt/tarvex/doc");
  char buffer[64];
  int32_t length = 0;
  ASSERT_EQ(logical$registry_lookup(&length, sizeof buffer, buffer, 9, "  \\MYDOCS"), 0);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "/opt/tarvex/doc");
  EXPECT_EQ(logical$registry_lookup(&length, sizeof buffer, buffer, 0, "x"), -1);
  EXPECT_EQ(logical$registry_lookup(&length, sizeof buffer, nullptr, 1, "x"), -1);
  EXPECT_EQ(runtime::lnm$translate(nullptr, 64, buffer, 6, "mydocs"), -1);
  ASSERT_EQ(runtime::lnm$translate(&length, 4, buffer, 6, "mydocs"), 0);
  EXPECT_EQ(length, 4);
  // "mydocs:" in a file name expands with exactly one separator.
  for (const char* spec : {"mydocs:x.txt", "mydocs:/x.txt", "MyDocs:\\x.txt"}) {
    std::string path = spec;
    EXPECT_GT(runtime::logical$expand_path(&path), 0);
    EXPECT_EQ(path, "/opt/tarvex/doc/x.txt");
  }
}

TEST_F(RegistryTest, IniLogicalsAreCopiedOnceAndRegistryWins) {
  const fs::path program = base_ / "bin" / "tv4gl";
  fs::create_directories(program.parent_path());
  std::ofstream(program.parent_path() / "tv4gl.ini")
      << "[general]\nignored = 1\n"
      << "[LOGICALS]\n"
      << "data = /srv/data   ! the data folder\n"
      << "expr=a=b # comment\n"
      << "kept = from ini\n"
      << "[other]\nlater = 2\n";
  set("hkey_current_user\\software\\tv4gl\\logicals\\kept", "from registry");
  ASSERT_EQ(logicals$sync_ini(program.string()), 0);
  const std::string folder = program.parent_path().string() + "/";
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\tarvex"), folder);
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\tarvex_image"), program.string());
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\tvtools"), folder + "TVTOOLS/");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\data"), "/srv/data");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\expr"), "a = b");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\kept"), "from registry");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\ignored"), "<missing>");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\later"), "<missing>");
  // An unchanged ini is not read again; the defaults are written every time.
  registry$delete_value("hkey_current_user\\software\\tv4gl\\logicals\\data");
  registry$delete_value("hkey_current_user\\software\\tv4gl\\logicals\\tvdoc");
  ASSERT_EQ(logicals$sync_ini(program.string()), 0);
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\data"), "<missing>");
  EXPECT_EQ(get("hkey_current_user\\software\\tv4gl\\logicals\\tvdoc"), folder + "TVDOC/");
}

TEST_F(RegistryTest, CommandInterpreterAndBoundedCopy) {
  char buffer[32] = "";
  comspec$complete(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/bin/sh");
  ::setenv("TV_TEST_SHELL_DIR", "/usr/bin", 1);
  std::snprintf(buffer, sizeof buffer, "%%TV_TEST_SHELL_DIR%%/bash");
  comspec$complete(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "/usr/bin/bash");
  char small[4];
  EXPECT_EQ(str$copy_bounded(small, sizeof small, "abcdef", 10), 4);
  EXPECT_EQ(str$copy_bounded(small, sizeof small, "abcdef", 2), 2);
  EXPECT_EQ(std::string(small, 4), std::string("ab\0\0", 4));
}

TEST_F(RegistryTest, SymbolsReadBackUnderBothNames) {
  EXPECT_EQ(runtime::symbol$set("greeting", "hello"), 0);
  EXPECT_EQ(runtime::symbol$lookup("greeting", 0), "hello");
  EXPECT_EQ(runtime::symbol$lookup("TV:Greeting", 0), "hello");
  EXPECT_EQ(runtime::symbol$lookup("\\hkey_current_user\\software\\tv4gl\\symbols\\greeting", 0), "hello");
  // With web-request names on, a plain name is a form field.
  EXPECT_EQ(runtime::symbol$lookup("greeting", 1), "");
  EXPECT_EQ(runtime::symbol$set("greeting", ""), 0);
  EXPECT_EQ(runtime::symbol$lookup("greeting", 0), "");
  EXPECT_EQ(runtime::symbol$lookup("tv:greeting", 0), "");
  // A registry-path name writes exactly that path, non-volatile.
  EXPECT_EQ(runtime::symbol$set("\\hkey_current_user\\software\\other\\v", "w"), 0);
  EXPECT_EQ(get("software\\other\\v"), "w");
  std::string work;
  const std::string_view value = "/data/";
  EXPECT_EQ(runtime::logical$define("dat", &value, &work), 0);
  EXPECT_EQ(work, "hkey_current_user\\software\\tv4gl\\logicals\\dat");
  EXPECT_EQ(runtime::logical$define("dat", nullptr, &work), -1);
  const std::string_view empty;
  EXPECT_EQ(runtime::logical$define("dat", &empty, &work), 0);
  EXPECT_EQ(get(work), "<missing>");
}

TEST_F(RegistryTest, HostileSymbolNamesStayInsideTheStore) {
  const char* names[] = {"..\\..\\..\\..\\etc\\x", "../../../etc/x", "\\hkey_current_user\\..\\..\\..\\x",
                         "a\\..\\..\\b", "\\..\\..\\y"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(runtime::symbol$set(n, "v"), 0);
    EXPECT_EQ(runtime::symbol$lookup(n, 0), "v");
  }
  const std::string config = platform::registry_tree_folder(platform::RegistryTree::kCurrentUser);
  const std::string run = platform::registry_tree_folder(platform::RegistryTree::kVolatile);
  for (const auto& e : fs::recursive_directory_iterator(base_)) {
    const std::string p = e.path().string();
    if (!e.is_regular_file()) continue;
    EXPECT_TRUE(p.rfind(config + "/", 0) == 0 || p.rfind(run + "/", 0) == 0) << p;
  }
}

TEST_F(RegistryTest, SymbolsCrossProcesses) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(to_parent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    // Step 1: set a symbol the parent reads; step 2: read the parent's.
    int st = 0;
    try {
      runtime::symbol$set("from_child", "child value");
    } catch (...) {
      st = 1;
    }
    c = 'a';
    (void)!::write(to_parent[1], &c, 1);
    if (::read(to_child[0], &c, 1) != 1) ::_exit(2);
    if (runtime::symbol$lookup("from_parent", 0) != "parent value") st = 3;
    ::_exit(st);
  }
  char c;
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  EXPECT_EQ(runtime::symbol$lookup("FROM_CHILD", 0), "child value");
  runtime::symbol$set("from_parent", "parent value");
  c = 'b';
  ASSERT_EQ(::write(to_child[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RegistryTest, FailedSymbolWritesRaise) {
  // The volatile tree's folder is a file: the key cannot be created (358).
  fs::remove_all(base_ / "run");
  std::ofstream(base_ / "run") << "not a folder";
  try {
    runtime::symbol$set("s", "v");
    FAIL() << "no error raised";
  } catch (const runtime::RunError& e) {
    EXPECT_EQ(e.status(), 358);
  }
}

}  // namespace
}  // namespace tv::console
