// Purge of version files on a scratch folder: a file purges only its own
// versions, a folder its version files (subfolders when asked, links never
// followed), the confirmation names what goes, and the report's lines.
#include "ide/workbench/purge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace tv::ide {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it)
    out.push_back(std::filesystem::relative(it->path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

void fill(const ScratchDir& dir) {
  std::filesystem::create_directories(dir.file("sub"));
  for (const char* n : {"prog.tvsrc", "prog.tvsrc-1", "prog.tvsrc-7", "prog.tvsrc.bak", "prog.tvsrc.bak-1", "x.tvsrc-",
                        "README", "sub/a.tvinc", "sub/a.tvinc-2"})
    write_bytes(dir.file(n), n);
}

TEST(Purge, WhatEachPathDeletes) {
  struct Case {
    const char* what;
    std::string path;   // under the scratch folder
    bool subfolders;
    std::vector<std::string> left;
  };
  const std::vector<std::string> all = {"README", "prog.tvsrc", "prog.tvsrc-1", "prog.tvsrc-7", "prog.tvsrc.bak",
                                        "prog.tvsrc.bak-1", "sub", "sub/a.tvinc", "sub/a.tvinc-2", "x.tvsrc-"};
  const Case cases[] = {
      {"a file: its own versions only", "prog.tvsrc", false,
       {"README", "prog.tvsrc", "prog.tvsrc.bak", "prog.tvsrc.bak-1", "sub", "sub/a.tvinc", "sub/a.tvinc-2",
        "x.tvsrc-"}},
      {"a folder: its version files", "", false, {"README", "prog.tvsrc", "prog.tvsrc.bak", "sub", "sub/a.tvinc",
                                                   "sub/a.tvinc-2"}},
      {"a folder and its subfolders", "", true, {"README", "prog.tvsrc", "prog.tvsrc.bak", "sub", "sub/a.tvinc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fill(dir);
    ASSERT_EQ(tree(dir.path()), all);
    const std::string path = c.path.empty() ? dir.path() : dir.file(c.path);
    const std::vector<std::string> plan = purge_plan({path}, c.subfolders);
    EXPECT_EQ(tree(dir.path()), all);   // planning deletes nothing
    PurgeReport report;
    purge_path(path, c.subfolders, &report);
    purge_finish(&report);
    EXPECT_EQ(tree(dir.path()), c.left);
    EXPECT_EQ(plan.size(), all.size() - c.left.size());
    EXPECT_TRUE(report.purged);
    std::string want = kPurgeReportHead;
    for (const std::string& p : plan) want += "Purged " + p + "\r\n";
    EXPECT_EQ(report.text, want);
  }
}

TEST(Purge, LinkedFolderIsNeverEntered) {
  ScratchDir dir, outside;
  write_bytes(outside.file("keep.tvsrc-1"), "k");
  std::filesystem::create_directories(dir.file("sub"));
  write_bytes(dir.file("sub/a.tvsrc-1"), "a");
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.file("sub/link.d-1").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), dir.file("sub/up").c_str()), 0);   // a loop to a parent
  PurgeReport report;
  purge_path(dir.path(), true, &report);
  EXPECT_TRUE(std::filesystem::exists(outside.file("keep.tvsrc-1")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("sub/link.d-1")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("sub/a.tvsrc-1")));
  EXPECT_EQ(report.text, std::string(kPurgeReportHead) + "Purged " + dir.file("sub/a.tvsrc-1") + "\r\n");
}

TEST(Purge, NothingFoundAndNothingPurged) {
  ScratchDir dir;
  PurgeReport report;
  purge_path(dir.file("never.tvsrc"), false, &report);   // a document never saved
  purge_finish(&report);
  EXPECT_FALSE(report.purged);
  EXPECT_EQ(report.text, std::string(kPurgeReportHead) + "Couldn't find " + dir.file("never.tvsrc") +
                             "*: error code 2\r\n" + "Nothing was purged!");
  EXPECT_EQ(purge_result_lines(report.text),
            (std::vector<std::string>{"Purge results...", "", "Couldn't find " + dir.file("never.tvsrc") +
                                      "*: error code 2", "Nothing was purged!"}));
  PurgeReport empty;
  purge_path(dir.path(), false, &empty);   // "." and ".." are found: no error line
  EXPECT_EQ(empty.text, kPurgeReportHead);
  EXPECT_EQ(purge_result_lines("Purged /a\r\nPurged /b\r\n"), (std::vector<std::string>{"Purged /a", "Purged /b"}));
}

TEST(Purge, QuestionNamesTheFilesThatGo) {
  const std::vector<std::string> plan = {"/d/a.tvsrc-1", "/d/b.tvsrc-2", "/d/c.tvsrc-3"};
  EXPECT_EQ(purge_question({"/d"}, plan, 2),
            "Selected these files/folders:\n/d\n\nThese versions will be deleted (3):\n/d/a.tvsrc-1\n/d/b.tvsrc-2\n"
            "... and 1 more\n\nOK to purge?");
}

}  // namespace
}  // namespace tv::ide
