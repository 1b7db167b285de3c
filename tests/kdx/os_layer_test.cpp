// The engine's OS layer: files, identities, names and process checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kdx_fixture.h"
#include "platform/file.h"

namespace tv::kdx {
namespace {

using testing::TempDir;

TEST(KdxOs, DeleteAndCopy) {
  TempDir dir;
  const std::string a = dir.file("a.txt");
  FILE* f = std::fopen(a.c_str(), "w");
  std::fputs("x", f);
  std::fclose(f);
  ::chmod(a.c_str(), 0444);   // read-only: still deleted
  const std::string b = dir.file("b.txt");
  EXPECT_EQ(kdx_os_copy_file(a.c_str(), b.c_str(), 0), 1u);
  EXPECT_EQ(kdx_os_copy_file(a.c_str(), b.c_str(), 0), ks::COPYERR);   // exists, no overwrite
  EXPECT_EQ(kdx_os_copy_file(a.c_str(), b.c_str(), 1), 1u);
  uint32_t size = 0;
  EXPECT_EQ(kdx_os_file_size(b.c_str(), &size), 1u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(kdx_os_delete_file(a.c_str()), 1u);
  EXPECT_EQ(kdx_os_delete_file(a.c_str()), ks::DELETEERR);
  EXPECT_EQ(kdx_os_file_size(a.c_str(), &size), ks::OPENERR);
  EXPECT_EQ(kdx_os_is_directory(dir.path().c_str()), 1);
  EXPECT_EQ(kdx_os_is_directory(b.c_str()), 0);
  EXPECT_EQ(kdx_os_dir_of_path_exists(b.c_str()), 1);
  EXPECT_EQ(kdx_os_dir_of_path_exists(dir.file("nope/x").c_str()), 0);
  EXPECT_EQ(kdx_os_size_in_blocks(513), 2u);
  EXPECT_EQ(kdx_os_size_in_blocks(0), 0u);
}

TEST(KdxOs, DirectorySearchGivesFullNames) {
  TempDir dir;
  for (const char* n : {"a.kdx", "b.kdx", "c.txt"}) {
    FILE* f = std::fopen(dir.file(n).c_str(), "w");
    std::fclose(f);
  }
  KdxSearch s;
  char hit[262];
  std::vector<std::string> hits;
  for (int r = kdx_os_search_start(&s, (dir.path() + "/*.kdx").c_str(), hit); r == 1; r = kdx_os_search_next(&s, hit)) {
    hits.push_back(hit);
  }
  kdx_os_search_end(&s);
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<std::string>{dir.file("a.kdx"), dir.file("b.kdx")}));
  EXPECT_EQ(kdx_os_search_start(&s, (dir.path() + "/*.none").c_str(), hit), 0);
  kdx_os_search_end(&s);
}

TEST(KdxOs, VolumeRootsAndDeviceTexts) {
  struct Case {
    const char* path;
    const char* root;
    const char* device;
  } cases[] = {
      {"C:/data/f.kdx", "C:/", "C"},
      {"//server/share/dir/f.kdx", "//server/share/", "--server-share"},
      {"/home/u/f.kdx", "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char root[262];
    ASSERT_EQ(kdx_os_volume_root(c.path, root, sizeof root), 1u);
    EXPECT_STREQ(root, c.root);
    kdx_os_device_text(root);
    EXPECT_STREQ(root, c.device);
  }
}

TEST(KdxOs, TwoPathsToOneFileGiveOneIdentity) {
  TempDir dir;
  const std::string a = dir.file("x.kdx");
  FILE* f = std::fopen(a.c_str(), "w");
  std::fclose(f);
  ASSERT_EQ(::symlink(a.c_str(), dir.file("y.kdx").c_str()), 0);
  char dev1[64], dev2[64], id1[25], id2[25];
  int fd1 = -1, fd2 = -1;
  ASSERT_EQ(platform::file_open(a.c_str(), platform::kFileRead, &fd1), 0);
  ASSERT_EQ(platform::file_open((dir.path() + "/./y.kdx").c_str(), platform::kFileRead, &fd2), 0);
  ASSERT_EQ(kdx_os_file_identity(fd1, a.c_str(), dev1, id1), 1u);
  ASSERT_EQ(kdx_os_file_identity(fd2, (dir.path() + "/./y.kdx").c_str(), dev2, id2), 1u);
  EXPECT_STREQ(id1, id2);
  EXPECT_STREQ(dev1, dev2);
  EXPECT_EQ(std::strlen(id1), 24u);
  for (const char* p = id1; *p; ++p) EXPECT_TRUE(std::isxdigit(*p) && !std::islower(*p));
  platform::file_close(fd1);
  platform::file_close(fd2);
}

TEST(KdxOs, ProcessAliveTestsAtMostEveryTenSeconds) {
  kdx_os_reset_process_check();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);   // gone
  EXPECT_EQ(kdx_os_process_alive(static_cast<uint32_t>(child)), 1u);   // the first call only records the time
  EXPECT_EQ(kdx_os_process_alive(static_cast<uint32_t>(child)), 1u);   // within 10 s: no test, "alive"
  EXPECT_EQ(kdx_os_process_alive(kdx_os_pid()), 1u);
}

TEST(KdxOs, NamesAndTexts) {
  char guid[33], guid2[33];
  kdx_os_guid_text(guid);
  kdx_os_guid_text(guid2);
  EXPECT_EQ(std::strlen(guid), 32u);
  for (const char* p = guid; *p; ++p) EXPECT_TRUE(std::isxdigit(*p) && !std::islower(*p));
  EXPECT_STRNE(guid, guid2);
  char name[60];
  EXPECT_EQ(kdx_os_computer_name(name, sizeof name), 1);
  EXPECT_GT(std::strlen(name), 0u);
  char out[64];
  kdx_os_text_after_wildcard("*.kdx", out);
  EXPECT_STREQ(out, ".kdx");
  kdx_os_text_after_wildcard("data/a?b*", out);
  EXPECT_STREQ(out, "");
  kdx_os_text_after_wildcard("plain", out);
  EXPECT_STREQ(out, "plain");
  int counter = 0;
  for (int i = 0; i < 10; ++i) kdx_os_yield(&counter);
  EXPECT_EQ(counter, 10);
  EXPECT_GT(kdx_os_memory_limit(), 0u);
  uint32_t waits[2];
  EXPECT_EQ(kdx_os_lock_wait_stats(waits), 1u);
  EXPECT_EQ(waits[0], 1u);
  EXPECT_EQ(kdx_os_disk_is_local("/tmp/x.kdx"), 1u);
}

}  // namespace
}  // namespace tv::kdx
