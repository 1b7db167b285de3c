// Project files: the dialog's reader and writer, Open Project's members, and
// a write that fails part-way leaving the old file whole.
#include "ide/workbench/project_file.h"

#include <gtest/gtest.h>

#include "platform/file.h"
#include "test_support.h"

namespace tv::ide {
namespace {

using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

TEST(ProjectFile, ReaderCases) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> head;
    std::string title, description;
    std::vector<std::string> members;
    std::string written;   // project_text of what was read
  };
  const Case cases[] = {
      {"only [open] and two paths", "[open]\r\n/a/x.tvsrc\r\n/a/y.tvsrc\r\n", {}, "", "", {"/a/x.tvsrc", "/a/y.tvsrc"},
       "[open]\r\n/a/x.tvsrc\r\n/a/y.tvsrc\r\n"},
      {"head comment kept at the top", "// made by hand\n[name]\nShop\n[open]\n/a/x.tvsrc\n", {"// made by hand\n"},
       "Shop", "", {"/a/x.tvsrc"}, "// made by hand\r\n[name]\r\nShop\r\n[open]\r\n/a/x.tvsrc\r\n"},
      {"last member without a line end", "[open]\n/a/x.tvsrc\n/a/last.tvsrc", {}, "", "",
       {"/a/x.tvsrc", "/a/last.tvsrc"}, "[open]\r\n/a/x.tvsrc\r\n/a/last.tvsrc\r\n"},
      {"description lines joined by CR LF", "[description]\nfirst\n\nsecond\n[OPEN]\n/m\n", {}, "",
       "first\r\n\r\nsecond", {"/m"}, "[description]\r\nfirst\r\nsecond\r\n[open]\r\n/m\r\n"},
      {"capital [OPEN] and // after it", "[Name]\nT\n[OPEN]\n// not a comment here\n", {}, "T", "",
       {"// not a comment here"}, "[name]\r\nT\r\n[open]\r\n// not a comment here\r\n"},
      {"[open] right after [name]", "[name]\n[open]\n/m\n", {}, "", "", {"/m"}, "[open]\r\n/m\r\n"},
      {"a stray line in the head is a member", "/loose\n[open]\n", {}, "", "", {"/loose"}, "[open]\r\n/loose\r\n"},
      {"empty file", "", {}, "", "", {}, "[open]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProjectContents got = read_project_text(c.text);
    EXPECT_EQ(got.head_comments, c.head);
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.description, c.description);
    EXPECT_EQ(got.members, c.members);
    EXPECT_EQ(project_text(got), c.written);
  }
}

TEST(ProjectFile, WriterDropsEmptyDescriptionLines) {
  ProjectContents c;
  c.title = "Orders";
  c.description = "para one\r\n\r\npara two\r\n";
  c.members = {"/s/a.tvsrc", "/s/b.tvsrc"};
  const std::string text = project_text(c);
  EXPECT_EQ(text, "[name]\r\nOrders\r\n[description]\r\npara one\r\npara two\r\n[open]\r\n/s/a.tvsrc\r\n/s/b.tvsrc\r\n");
  EXPECT_EQ(read_project_text(text).description, "para one\r\npara two");
}

TEST(ProjectFile, OpenProjectMembers) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> members;
  };
  const Case cases[] = {
      {"members after [open]", "[name]\nT\n[open]\r\n/a.tvsrc\r\n/b.tvsrc\r\n", {"/a.tvsrc", "/b.tvsrc"}},
      {"// lines skipped, before and after", "// c\n[open]\n// d\n/a.tvsrc\n", {"/a.tvsrc"}},
      {"[OPEN] in capitals is not recognised", "[OPEN]\n/a.tvsrc\n", {}},
      {"empty member lines left out", "[open]\n\n/a.tvsrc\n\n", {"/a.tvsrc"}},
      {"lines before [open] ignored", "/x.tvsrc\n[open]extra\n/y.tvsrc", {"/y.tvsrc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(project_members_to_open(c.text), c.members);
  }
  EXPECT_EQ(project_preview("[name]\nT\n[Description]\nA shop\nmore\n[open]\n"), "A shop");
  EXPECT_EQ(project_preview("[description]\n[open]\n/a\n"), "");
  EXPECT_EQ(project_caption(true), "Creating project");
  EXPECT_EQ(project_caption(false), "Editing project");
  EXPECT_EQ(default_project_title("/p/shop.tvprj"), "default is shop; set new default");
  EXPECT_EQ(default_project_title(""), "no default project - choose a default");
}

// The file is replaced whole: a write failing at any step leaves the old
// project as it was (it is never deleted first), and a file that cannot be
// read starts the dialog empty.
TEST(ProjectFile, FailedWriteKeepsTheOldFile) {
  ScratchDir dir;
  const std::string path = dir.file("shop.tvprj");
  const std::string old = "[open]\r\n/old.tvsrc\r\n";
  ProjectContents c;
  c.title = "New";
  c.members = {"/new.tvsrc"};
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    write_bytes(path, old);
    platform::file_fault_fail_nth(n);
    const int rc = write_project_file(path, c);
    platform::file_fault_fail_nth(0);
    if (rc == 0) {
      EXPECT_EQ(read_bytes(path), project_text(c));
      break;
    }
    EXPECT_EQ(read_bytes(path), old);
    ASSERT_LT(n, 50u);
  }
  ProjectContents read;
  ASSERT_TRUE(read_project_file(path, &read));
  EXPECT_EQ(read.title, "New");
  EXPECT_FALSE(read_project_file(dir.file("missing.tvprj"), &read));
  EXPECT_TRUE(read.members.empty());
}

// The File menu's label of a recent project: 30 characters at most, a
// longer path as "..." and its last 27, a UTF-8 character never cut.
TEST(ProjectFile, RecentProjectLabel) {
  const std::string thirty(30, 'a');
  const struct {
    std::string path, label;
  } cases[] = {
      {"", ""},
      {"/p/shop.tvprj", "/p/shop.tvprj"},
      {thirty, thirty},
      {"b" + thirty, "..." + std::string(27, 'a')},
      // 31 characters in 32 bytes: the last 27 bytes would begin inside the "é".
      {"aaaa\xc3\xa9" + std::string(26, 'x'), "...\xc3\xa9" + std::string(26, 'x')},
      // 30 characters in 31 bytes: shown whole.
      {"aaa\xc3\xa9" + std::string(26, 'x'), "aaa\xc3\xa9" + std::string(26, 'x')},
      // The cut would fall inside the euro sign's three bytes.
      {std::string(10, 'q') + "\xe2\x82\xac" + std::string(26, 'r'), "...\xe2\x82\xac" + std::string(26, 'r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(recent_project_label(c.path), c.label);
  }
}

}  // namespace
}  // namespace tv::ide
