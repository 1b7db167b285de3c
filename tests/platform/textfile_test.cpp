// The per-user temporary folder: made when missing, taken only when it is a
// folder of the user with mode 0700.
#include "platform/textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tv::platform {
namespace {

namespace fs = std::filesystem;

TEST(UserTempFolder, MadeWhenMissingAndRefusedWhenNotPrivate) {
  const fs::path base = fs::temp_directory_path() / ("tv_textfile_" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", base.c_str(), 1);
  const fs::path folder = base / ("tarvex-" + std::to_string(::getuid()));
  struct Case {
    const char* what;
    void (*prepare)(const fs::path& folder);
    int status;
  } cases[] = {
      {"missing: made with mode 0700", [](const fs::path&) {}, 0},
      {"already there", [](const fs::path&) {}, 0},
      {"open to others", [](const fs::path& f) { fs::permissions(f, fs::perms(0755)); }, EPERM},
      {"a file in its place",
       [](const fs::path& f) {
         fs::remove_all(f);
         std::ofstream(f) << "x";
       },
       EPERM},
      {"a link to a private folder",
       [](const fs::path& f) {
         fs::remove_all(f);
         fs::create_directory(f.string() + ".real");
         fs::permissions(f.string() + ".real", fs::perms(0700));
         fs::create_directory_symlink(f.string() + ".real", f);
       },
       EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare(folder);
    std::string out;
    EXPECT_EQ(user_temp_folder(&out), c.status);
    if (c.status == 0) {
      EXPECT_EQ(out, folder.string() + "/");
      struct stat st {};
      ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  if (saved != nullptr) ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  else ::unsetenv("TMPDIR");
  fs::remove_all(base);
}

}  // namespace
}  // namespace tv::platform
