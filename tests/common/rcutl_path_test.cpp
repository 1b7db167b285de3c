// Path-name routines, roots and tokens, the url-to-path join that never leaves
// its root, and wildcard file lists.
#include "common/rcutl_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace tv::common {
namespace {

using Split = Status (*)(const char*, char*);

TEST(Path, SplittingRoutines) {
  struct Case { const char* name; Split fn; const char* in; const char* out; };
  const Case cases[] = {
      {"file_part", rcutl_file_part, "/data/f.kdx", "f.kdx"},
      {"file_part\\", rcutl_file_part, "C:\\data\\f.kdx", "f.kdx"},
      {"file_part none", rcutl_file_part, "f.kdx", ""},
      {"dir_part", rcutl_dir_part, "/data/sub\\f.kdx", "/data/sub\\"},
      {"dir_part none", rcutl_dir_part, "f.kdx", ""},
      {"strip_ext", rcutl_strip_ext, "/a.b/name", "/a"},
      {"strip_ext none", rcutl_strip_ext, "name", "name"},
      {"extension", rcutl_extension, "/a.b/name.tar.gz", ".gz"},
      {"extension in dir only", rcutl_extension, "/a.b/name", ""},
      {"stars", rcutl_strip_trailing_stars, "/x/ab**", "/x/ab"},
      {"complete empty", rcutl_complete_wildcard, "", "*.*"},
      {"complete dir", rcutl_complete_wildcard, "/x/", "/x/*.*"},
      {"complete file", rcutl_complete_wildcard, "/x/a", "/x/a"},
      {"root server", rcutl_path_root, "//srv/share/dir/f", "//srv/share/"},
      {"root server \\", rcutl_path_root, "\\\\srv\\share\\f", "//srv/share/"},
      {"root device", rcutl_path_root, "C:\\data\\f", "C:/"},
      {"root plain", rcutl_path_root, "/home/u/f", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[300];
    EXPECT_EQ(c.fn(c.in, out), kst::SUCCESS);
    EXPECT_STREQ(out, c.out);
  }
  size_t pos = 0, len = 0;
  rcutl_extension_in_place("dir/x.ab", &pos, &len);
  EXPECT_EQ(pos, 5u);
  EXPECT_EQ(len, 3u);

  struct Token { const char* root; const char* token; };
  const Token tokens[] = {{"C:/", "C"}, {"//srv/data/", "--srv-data"}, {"/", ""}, {"C:\\", "C"}};
  for (const Token& t : tokens) {
    SCOPED_TRACE(t.root);
    char buf[64];
    std::strcpy(buf, t.root);
    rcutl_root_token(buf);
    EXPECT_STREQ(buf, t.token);
  }
}

TEST(Path, InsertBeforeExtension) {
  struct Case { const char* name; const char* text; Status st; const char* out; };
  const Case cases[] = {
      {"data.pool", "2", kst::SUCCESS, "data2.pool"},
      {"C:\\a.b\\name", "2", kst::SUCCESS, "C:\\a.b\\name2"},
      {"/t/TVIIS.GBLPOOL", "3", kst::SUCCESS, "/t/TVIIS3.GBLPOOL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[300];
    std::strcpy(buf, c.name);
    EXPECT_EQ(rcutl_insert_before_ext(buf, c.text), c.st);
    EXPECT_STREQ(buf, c.out);
  }
  char buf[300];
  std::strcpy(buf, "seg.pool");
  EXPECT_EQ(rcutl_insert_hex_before_ext(buf, 255), kst::SUCCESS);
  EXPECT_STREQ(buf, "seg000000FF.pool");
  std::string long_name(257, 'n');
  std::strcpy(buf, long_name.c_str());
  EXPECT_EQ(rcutl_insert_number_before_ext(buf, 12), kst::LOCKERR);  // 259 characters
  EXPECT_STREQ(buf, long_name.c_str());
}

TEST(Path, DirSpecAndDotDot) {
  struct Case { const char* in; const char* out; };
  const Case dirs[] = {{"/x/a.kdx", "/x/a.kdx"}, {"/x/ab*", "/x/ab*.*"}, {"/x/sub", "/x/sub/"}, {"/x/", "/x/"}};
  for (const Case& c : dirs) {
    SCOPED_TRACE(c.in);
    char buf[300];
    std::strcpy(buf, c.in);
    rcutl_complete_dir_spec(buf);
    EXPECT_STREQ(buf, c.out);
  }
  const Case dots[] = {
      {"a/b/../c", "a/c"}, {"../../x", "x"}, {"/a/../../b", "/b"}, {"a\\b\\..\\c", "a\\c"}, {"a/b/..", "a/"},
      {"plain", "plain"},
  };
  for (const Case& c : dots) {
    SCOPED_TRACE(c.in);
    char buf[300];
    std::strcpy(buf, c.in);
    rcutl_resolve_dotdot(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

// Whatever the URL path, the result stays inside the root directory.
TEST(Path, UrlToFilePathNeverLeavesRoot) {
  struct Case { const char* rel; Status st; const char* out; };
  const Case cases[] = {
      {"/index.html", kst::SUCCESS, "/srv/www/index.html"},
      {"/a/b/../c.htm", kst::SUCCESS, "/srv/www/a/c.htm"},
      {"/../../etc/passwd", kst::SUCCESS, "/srv/www/etc/passwd"},
      {"/..\\..\\etc\\passwd", kst::SUCCESS, "/srv/www/etc/passwd"},
      {"/%2e%2e/%2E%2E/etc/passwd", kst::SUCCESS, "/srv/www/etc/passwd"},
      {"/.%2e/x", kst::SUCCESS, "/srv/www/x"},
      {"/..%2f..%2fetc", kst::SUCCESS, "/srv/www/etc"},
      {"/..%5C..%5cetc", kst::SUCCESS, "/srv/www/etc"},
      {"//etc/passwd", kst::SUCCESS, "/srv/www/etc/passwd"},
      {"/./a/./b", kst::SUCCESS, "/srv/www/a/b"},
      {"/a/..", kst::SUCCESS, "/srv/www/"},
      {"/f%00.txt", kst::LOCKERR, "/srv/www"},
      {"/...", kst::SUCCESS, "/srv/www/..."},  // three dots is an ordinary name here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel);
    char dir[300] = "/srv/www";
    EXPECT_EQ(rcutl_url_to_file_path(dir, c.rel), c.st);
    EXPECT_STREQ(dir, c.out);
    if (c.st == kst::SUCCESS) {
      EXPECT_EQ(std::strncmp(dir, "/srv/www/", 9), 0);
      EXPECT_EQ(std::strstr(dir + 8, "/../"), nullptr);
    }
  }
  std::string long_rel(260, 'a');
  char dir[300] = "/srv/www";
  EXPECT_EQ(rcutl_url_to_file_path(dir, long_rel.c_str()), kst::LOCKERR);
}

TEST(Path, FullPath) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char out[300];
  ASSERT_TRUE(rcutl_full_path("/a/./b/../c", out, sizeof out));
  EXPECT_STREQ(out, "/a/c");
  ASSERT_TRUE(rcutl_full_path("x\\y", out, sizeof out));
  EXPECT_EQ(std::string(out), std::string(cwd == std::string("/") ? "" : cwd) + "/x/y");
  EXPECT_FALSE(rcutl_full_path(std::string(400, 'q').c_str(), out, sizeof out));
  EXPECT_EQ(rcutl_same_directory("/a/b/f1", "/a/b/../b/f2"), 1);
  EXPECT_EQ(rcutl_same_directory("/a/b/f1", "/a/c/f1"), 0);
  EXPECT_EQ(rcutl_is_local_disk("/tmp/x"), kst::SUCCESS);
  EXPECT_EQ(rcutl_is_shared_path("/tmp/x"), kst::OTHER);
}

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvlistXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* n : {"a.htm", "a.html", "b.htm", "c.txt", "Data.HTM"}) {
      FILE* f = std::fopen((dir_ + "/" + n).c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
  }
  void TearDown() override {
    const std::string cmd = "rm -rf " + dir_;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::set<std::string> names(FILELIST_DEF* list) {
    std::set<std::string> out;
    char name[261];
    while (filelist_next(list, name) == kst::SUCCESS) out.insert(name + dir_.size() + 1);
    return out;
  }
  std::string dir_;
};

TEST_F(FileListTest, WildcardsAndSuffixFilter) {
  struct Case { const char* pattern; std::set<std::string> want; };
  const Case cases[] = {
      {"*.htm", {"a.htm", "b.htm"}},  // never a.html; the case of names is kept
      {"a.*", {"a.htm", "a.html"}},
      {"?.htm", {"a.htm", "b.htm"}},
      {"*", {".", "..", "a.htm", "a.html", "b.htm", "c.txt", "Data.HTM"}},
      {"*.*", {".", "..", "a.htm", "a.html", "b.htm", "c.txt", "Data.HTM"}},
      {"none*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    FILELIST_DEF* list = nullptr;
    ASSERT_EQ(filelist_create(&list, (dir_ + "/" + c.pattern).c_str()), kst::SUCCESS);
    EXPECT_EQ(names(list), c.want);
    filelist_free(list);
  }
  FILELIST_DEF* list = nullptr;
  EXPECT_EQ(filelist_create(&list, (dir_ + "/nodir/*.htm").c_str()), kst::SUCCESS);
  EXPECT_EQ(names(list), std::set<std::string>{});
  filelist_free(list);
}

TEST_F(FileListTest, NextCyclesAndMultiJoins) {
  FILELIST_DEF* list = nullptr;
  ASSERT_EQ(filelist_create(&list, (dir_ + "/*.htm").c_str()), kst::SUCCESS);
  char first[261], second[261], name[261];
  ASSERT_EQ(filelist_next(list, first), kst::SUCCESS);
  ASSERT_EQ(filelist_next(list, second), kst::SUCCESS);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(filelist_next(list, name), kst::NOMATCH);
  ASSERT_EQ(filelist_next(list, name), kst::SUCCESS);
  EXPECT_STREQ(name, first);
  ASSERT_EQ(filelist_rewind_next(list, name), kst::SUCCESS);
  EXPECT_STREQ(name, first);
  EXPECT_EQ(filelist_suffix_matches(list, "X.HTM"), kst::SUCCESS);  // case-blind
  EXPECT_EQ(filelist_suffix_matches(list, "x.html"), kst::NOMATCH);
  filelist_free(list);

  const std::string multi = dir_ + "/*.txt," + dir_ + "/b.*";
  ASSERT_EQ(filelist_create_multi(&list, multi.c_str()), kst::SUCCESS);
  EXPECT_EQ(names(list), (std::set<std::string>{"c.txt", "b.htm"}));
  filelist_free(list);
  EXPECT_EQ(filelist_create_multi(&list, ""), kst::SUCCESS);  // no piece matches nothing
  filelist_free(list);

  char suffix[261];
  struct Case { const char* spec; const char* suffix; };
  const Case cases[] = {{"/x/*.htm", ".htm"}, {"/x/a?", ""}, {"/x/plain", "/x/plain"}, {"/x/*a*.b", ".b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    rcutl_wildcard_suffix(c.spec, suffix);
    EXPECT_STREQ(suffix, c.suffix);
  }
}

}  // namespace
}  // namespace tv::common
