// The file-backed registry: name encoding keeps every name inside its tree,
// values round-trip, and a failed or killed write leaves the old value whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/file.h"
#include "platform/file_fault.h"
#include "platform/registry_store.h"

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

// Points the user's trees at a fresh folder for the test's life.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("tv_registry_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "config");
    fs::create_directories(base_ / "run");
    ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base_ / "run").c_str(), 1);
  }
  void TearDown() override {
    file_fault_fail_nth_write(0);
    fs::remove_all(base_);
  }
  // Every file below the test folder lies inside one of the two trees.
  void expect_all_inside() {
    const std::string config = registry_tree_folder(RegistryTree::kCurrentUser);
    const std::string run = registry_tree_folder(RegistryTree::kVolatile);
    for (const auto& e : fs::recursive_directory_iterator(base_)) {
      const std::string p = e.path().string();
      const bool inside = p.rfind(config, 0) == 0 || p.rfind(run, 0) == 0 || config.rfind(p, 0) == 0 ||
                          run.rfind(p, 0) == 0;
      EXPECT_TRUE(inside) << p;
    }
  }
  fs::path base_;
};

TEST_F(RegistryStoreTest, NamesAreFoldedAndEncoded) {
  const struct {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"Symbol_A-1", "symbol_a-1"}, {"..", "%2E."},          {".", "%2E"},       {"a/b", "a%2Fb"},
      {"a\\b", "a%5Cb"},            {"x.y", "x.y"},          {".hidden", "%2Ehidden"}, {"a b%", "a%20b%25"},
      {"=", "%3D"},                 {"~t", "%7Et"},          {"\xE9", "%E9"},     {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(registry_encode_name(c.name), c.encoded);
  }
}

TEST_F(RegistryStoreTest, ValuesRoundTripAndDelete) {
  ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, "Software\\TV4GL\\Logicals"), 0);
  ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "Software\\TV4GL\\Logicals", "TvDoc", "/opt/doc/"), 0);
  std::string v;
  // Key and value names ignore case.
  ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals", "TVDOC", &v), 0);
  EXPECT_EQ(v, "/opt/doc/");
  // A value and a sub-key of one name do not meet; the default value is its own.
  ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals\\tvdoc"), 0);
  ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals\\tvdoc", "", "default"), 0);
  ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals", "tvdoc", &v), 0);
  EXPECT_EQ(v, "/opt/doc/");
  ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals\\tvdoc", "", &v), 0);
  EXPECT_EQ(v, "default");
  EXPECT_EQ(registry_delete(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals", "tvdoc"), 0);
  EXPECT_EQ(registry_read(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals", "tvdoc", &v), ENOENT);
  EXPECT_EQ(registry_delete(RegistryTree::kCurrentUser, "software\\tv4gl\\logicals", "tvdoc"), 0);
  EXPECT_EQ(registry_delete(RegistryTree::kCurrentUser, "no\\such\\key", "x"), 0);
  // Volatile values live in the other tree.
  ASSERT_EQ(registry_create_key(RegistryTree::kVolatile, "software\\tv4gl\\symbols"), 0);
  ASSERT_EQ(registry_write(RegistryTree::kVolatile, "software\\tv4gl\\symbols", "s", std::string("a\0b", 3)), 0);
  ASSERT_EQ(registry_read(RegistryTree::kVolatile, "software\\tv4gl\\symbols", "s", &v), 0);
  EXPECT_EQ(v, std::string("a\0b", 3));
  EXPECT_EQ(registry_read(RegistryTree::kCurrentUser, "software\\tv4gl\\symbols", "s", &v), ENOENT);
}

TEST_F(RegistryStoreTest, HostileNamesStayInsideTheTree) {
  const char* names[] = {"..", "..\\..\\..\\etc", "../../x", "/etc/passwd", ".", "a/../../b", "%2e%2e", "\\\\server"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    const std::string key = std::string("software\\") + n;
    ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, key), 0);
    ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, key, n, "v"), 0);
    std::string v;
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, key, n, &v), 0);
    EXPECT_EQ(v, "v");
  }
  expect_all_inside();
  EXPECT_FALSE(fs::exists(base_ / "etc"));
  EXPECT_FALSE(fs::exists(base_ / "x"));
}

// Names whose encoded form passes the file system's 255 bytes (up to the
// language's 8191 characters) are stored under hashed names: each round-trips,
// names that differ only in their last byte stay apart, and nothing leaves the tree.
TEST_F(RegistryStoreTest, LongNamesAreStoredUnderHashedNames) {
  const std::string slashes(100, '/');  // 300 encoded bytes
  const std::string long_a = std::string(8190, 'x') + "a", long_b = std::string(8190, 'x') + "b";
  const struct {
    std::string key, value;
  } cases[] = {{"software\\" + slashes, "v"}, {"software", std::string(300, 's')}, {"software", long_a},
               {"software", long_b}, {long_a, long_b}, {long_b, long_a}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 20) + " " + c.value.substr(0, 20) + " " + std::to_string(c.value.size()));
    ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, c.key), 0);
    ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, c.key, c.value, c.key.substr(c.key.size() - 1) + c.value), 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.substr(0, 20) + " " + c.value.substr(0, 20) + " " + std::to_string(c.value.size()));
    std::string v;
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, c.key, c.value, &v), 0);
    EXPECT_EQ(v, c.key.substr(c.key.size() - 1) + c.value);
    // Case folds as for short names.
    std::string upper = c.value;
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, c.key, upper, &v), 0);
  }
  expect_all_inside();
  for (const auto& e : fs::recursive_directory_iterator(base_)) EXPECT_LE(e.path().filename().string().size(), 255u);
}

TEST_F(RegistryStoreTest, FailedWriteLeavesTheOldValue) {
  ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, "k"), 0);
  ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "k", "v", "old value"), 0);
  // The write and its sync are the first and second; fail each in turn.
  for (uint64_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    file_fault_fail_nth_write(n);
    EXPECT_EQ(registry_write(RegistryTree::kCurrentUser, "k", "v", std::string(5000, 'n')), EIO);
    file_fault_fail_nth_write(0);
    std::string v;
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "k", "v", &v), 0);
    EXPECT_EQ(v, "old value");
  }
  // Any failing call of the file interface (open included) keeps it too.
  for (uint64_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    file_fault_fail_nth(n);
    const int st = registry_write(RegistryTree::kCurrentUser, "k", "v", "new value");
    file_fault_fail_nth(0);
    std::string v;
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "k", "v", &v), 0);
    EXPECT_EQ(v, st == 0 ? "new value" : "old value");
    if (st == 0) {
      ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "k", "v", "old value"), 0);
    }
  }
}

TEST_F(RegistryStoreTest, KilledWriterLeavesAWholeValue) {
  ASSERT_EQ(registry_create_key(RegistryTree::kCurrentUser, "k"), 0);
  const std::string a(200000, 'a'), b(300000, 'b');
  ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "k", "v", a), 0);
  std::mt19937 rng(::testing::UnitTest::GetInstance()->random_seed());
  std::printf("seed %d\n", ::testing::UnitTest::GetInstance()->random_seed());
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      const char go = 'g';
      (void)!::write(ready[1], &go, 1);
      for (int i = 0;; ++i)
        if (registry_write(RegistryTree::kCurrentUser, "k", "v", i % 2 ? a : b) != 0) ::_exit(3);
    }
    ::close(ready[1]);
    char go;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(rng() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    std::string v;
    ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "k", "v", &v), 0);
    EXPECT_TRUE(v == a || v == b) << "round " << round << " read " << v.size() << " bytes";
  }
  // A later writer is not hindered by what the killed one left.
  ASSERT_EQ(registry_write(RegistryTree::kCurrentUser, "k", "v", "after"), 0);
  std::string v;
  ASSERT_EQ(registry_read(RegistryTree::kCurrentUser, "k", "v", &v), 0);
  EXPECT_EQ(v, "after");
}

}  // namespace
}  // namespace tv::platform
