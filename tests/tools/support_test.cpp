// The tools' support library: queues, error lines, dates, file scans, paths,
// progress and the hit percentage.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/filescan.h"
#include "tools/progress.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"
#include "tools/work_queue.h"

namespace tv::tools {
namespace {

// Captures what a call prints to a FILE*.
template <class F>
std::string captured(F&& f) {
  std::FILE* tmp = std::tmpfile();
  f(tmp);
  std::fflush(tmp);
  std::rewind(tmp);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

struct Item {
  kdxtool_qentry links;
  int value;
};

TEST(WorkQueue, FirstInFirstOutWithHighWater) {
  kdxtool_queue q;
  Item items[3] = {{{}, 1}, {{}, 2}, {{}, 3}};
  for (Item& i : items) kdxtool_queue_push(&q, &i.links);
  EXPECT_EQ(q.count, 3u);
  kdxtool_qentry* e = nullptr;
  ASSERT_EQ(kdxtool_queue_pop(&q, &e), 1);
  EXPECT_EQ(reinterpret_cast<Item*>(e)->value, 1);
  kdxtool_queue_push(&q, e);
  for (int want : {2, 3, 1}) {
    ASSERT_EQ(kdxtool_queue_pop(&q, &e), 1);
    EXPECT_EQ(reinterpret_cast<Item*>(e)->value, want);
  }
  EXPECT_EQ(kdxtool_queue_pop(&q, &e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(q.count, 0u);
  EXPECT_EQ(q.high_water, 3u);
}

TEST(ToolOutput, ErrorLines) {
  EXPECT_EQ(captured([](std::FILE* f) { kdxtool_print_status_locked("Opening", 26, f); }),
            "???Opening: (26)KDX Error opening file\n");
  EXPECT_EQ(captured([](std::FILE* f) { kdxtool_print_status("Odd", 9999, f); }), "???Odd: (9999)\n");
  const std::string os = captured([](std::FILE* f) { kdxtool_print_oserror("Reading", 2, f); });
  EXPECT_EQ(os.rfind("???Reading: (2)", 0), 0u) << os;
}

TEST(ToolOutput, DateText) {
  char text[21];
  kdxtool_date_text(text);
  // "dd-Mon-yyyy hh:mm:ss"
  const std::string t(text);
  ASSERT_EQ(t.size(), 20u);
  EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(t.substr(3, 3)), std::string::npos) << t;
  for (size_t i : {0u, 1u, 7u, 8u, 9u, 10u, 12u, 13u, 15u, 16u, 18u, 19u}) EXPECT_TRUE(std::isdigit(t[i])) << t;
  EXPECT_EQ(t[2], '-');
  EXPECT_EQ(t[6], '-');
  EXPECT_EQ(t[11], ' ');
}

TEST(ToolOutput, HitPercent) {
  EXPECT_EQ(kdxtool_hit_percent(0, 0), 0u);           // no requests: 1 request, 1 transfer
  EXPECT_EQ(kdxtool_hit_percent(200, 50), 75u);
  EXPECT_EQ(kdxtool_hit_percent(4000000000u, 1000000000u), 75u);   // divides first
}

TEST(ToolPath, Parts) {
  char out[kMaxFilespec];
  kdxtool_path_name("/a/b.c/file.kdx", out);
  EXPECT_STREQ(out, "file.kdx");
  kdxtool_path_dir("/a/b.c/file.kdx", out);
  EXPECT_STREQ(out, "/a/b.c/");
  kdxtool_path_dir("file.kdx", out);
  EXPECT_STREQ(out, "");
  kdxtool_path_ext("/a/b.c/file", out);
  EXPECT_STREQ(out, "");                              // the directory's dot does not count
  kdxtool_path_ext("/a/b.c/file.Kdx", out);
  EXPECT_STREQ(out, ".Kdx");
  kdxtool_path_strip_ext("/a/file.kdx", out);
  EXPECT_STREQ(out, "/a/file");
  kdxtool_path_strip_stars("/a/x**", out);
  EXPECT_STREQ(out, "/a/x");
  kdxtool_path_wild("/a/", out);
  EXPECT_STREQ(out, "/a/*.*");
  kdxtool_path_wild("/a/f", out);
  EXPECT_STREQ(out, "/a/f");
  char p[kMaxFilespec] = "/a/x*";
  kdxtool_path_complete(p);
  EXPECT_STREQ(p, "/a/x*.*");
  std::strcpy(p, "/a/dir");
  kdxtool_path_complete(p);
  EXPECT_STREQ(p, "/a/dir/");
  std::strcpy(p, "/a/f.kdx");
  kdxtool_path_complete(p);
  EXPECT_STREQ(p, "/a/f.kdx");
  kdxtool_path_normal_dir("/tmp/**", out);
  EXPECT_STREQ(out, "/tmp/");
  EXPECT_EQ(kdxtool_path_same("/TMP/a.kdx", "/tmp/b.kdx"), 1);
  EXPECT_EQ(kdxtool_path_same("/tmp/a.kdx", "/usr/b.kdx"), 0);
}

class FileScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/scan-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    for (const char* n : {"A.KDX", "A.KDX_BACKUP", "B.KDX", "c.txt"}) {
      std::FILE* f = std::fopen((dir_ + "/" + n).c_str(), "w");
      std::fclose(f);
    }
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> names(kdxtool_filescan* s) {
    std::vector<std::string> out;
    char n[kMaxFilespec];
    for (int ok = kdxtool_filescan_first(s, n); ok == 1; ok = kdxtool_filescan_next(s, n)) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

TEST_F(FileScanTest, WildcardSuffixAndLists) {
  kdxtool_filescan* s = nullptr;
  ASSERT_EQ(kdxtool_filescan_open(&s, (dir_ + "/*.KDX*").c_str()), 1u);
  EXPECT_EQ(names(s).size(), 3u);
  kdxtool_filescan_close(s);
  ASSERT_EQ(kdxtool_filescan_open(&s, (dir_ + "/*.KDX").c_str()), 1u);
  EXPECT_EQ(names(s), (std::vector<std::string>{dir_ + "/A.KDX", dir_ + "/B.KDX"}));
  kdxtool_filescan_close(s);
  ASSERT_EQ(kdxtool_filescan_open(&s, (dir_ + "/c.txt").c_str()), 1u);
  EXPECT_EQ(names(s), (std::vector<std::string>{dir_ + "/c.txt"}));
  kdxtool_filescan_close(s);
  ASSERT_EQ(kdxtool_filescan_open(&s, (dir_ + "/none.txt").c_str()), 1u);
  EXPECT_TRUE(names(s).empty());
  kdxtool_filescan_close(s);
  ASSERT_EQ(kdxtool_filescan_open_list(&s, (dir_ + "/c.txt," + dir_ + "/B*").c_str()), 1u);
  EXPECT_EQ(names(s), (std::vector<std::string>{dir_ + "/B.KDX", dir_ + "/c.txt"}));
  kdxtool_filescan_close(s);
  EXPECT_EQ(kdxtool_filescan_open_list(&s, ""), 38u);
  EXPECT_EQ(kdxtool_filescan_open_list(&s, ",,"), 38u);
}

TEST(Progress, ReportsEveryStepAndCountsBeyondTheTotal) {
  struct Case {
    uint32_t total, ticks;
    int reports;
  };
  for (const Case& c : {Case{25, 25, 12}, Case{5, 5, 5}}) {
    SCOPED_TRACE(c.total);
    const std::string out = captured([&](std::FILE* f) {
      kdxtool_progress* p = kdxtool_progress_start(c.total, f);
      for (uint32_t i = 0; i < c.ticks; ++i) kdxtool_progress_tick(p);
      kdxtool_progress_end(p);
    });
    int lines = 0;
    for (size_t at = out.find(" on record "); at != std::string::npos; at = out.find(" on record ", at + 1)) ++lines;
    EXPECT_EQ(lines, c.reports) << out;
    EXPECT_EQ(out.rfind("Processing Records:\n", 0), 0u);
    if (c.total == 25) {
      EXPECT_NE(out.find("on record 24 of 25, seconds left: "), std::string::npos);
    }
  }
  const std::string beyond = captured([](std::FILE* f) {
    kdxtool_progress* p = kdxtool_progress_start(2, f);
    for (int i = 0; i < 2002; ++i) kdxtool_progress_tick(p);
    kdxtool_progress_end(p);
  });
  EXPECT_NE(beyond.find(" 1000 2000\nFinished Processing Records\n"), std::string::npos) << beyond;
}

}  // namespace
}  // namespace tv::tools
