// Status switches, the program trace's lines, and the escaping of texts
// written into a web page.
#include "console/status_area.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tv::console {
namespace {

namespace fs = std::filesystem;

class StatusAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_trace_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    trace$set_log_file((dir_ / "trace.log").string());
    status$set_debug(0);
  }
  void TearDown() override {
    status$set_debug(0);
    trace$set_log_file("");
    fs::remove_all(dir_);
  }
  std::string trace_text() {
    std::ifstream in(dir_ / "trace.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

TEST_F(StatusAreaTest, SwitchesNeedDebugMode) {
  status$set_stats(1);
  EXPECT_EQ(status$stats(), 0);  // statistics need debug mode
  status$set_trace(1);
  EXPECT_EQ(status$trace(), 0);
  EXPECT_EQ(trace_text(), "");
  status$set_debug(1);
  status$set_stats(1);
  status$set_trace(1);
  EXPECT_EQ(status$stats(), 1);
  EXPECT_EQ(status$trace(), 1);
  status$set_trace(1);  // stays on: nothing written
  status$set_debug(0);  // switches trace and statistics off
  EXPECT_EQ(status$trace(), 0);
  EXPECT_EQ(status$stats(), 0);
  EXPECT_EQ(trace_text(), "Trace on...\nTrace off.\n");
}

TEST_F(StatusAreaTest, TraceLines) {
  EXPECT_EQ(trace$show("MAIN", "print 1", 0, 0), -1);  // closed and not to be opened
  EXPECT_EQ(trace_text(), "");
  EXPECT_EQ(trace$show("MAIN.3", "print 1", 1, 3), 0);
  EXPECT_EQ(trace$show("", "nothing", 0, 0), 0);  // an empty place writes nothing
  EXPECT_EQ(trace$show("SUB.2", "x = 1", 0, 0), 0);
  const std::string text = trace_text();
  // Each line: the time of day "hh:mm:ss.hh ", then the rest.
  const auto time_then = [](std::string_view line, std::string_view rest) {
    if (line.size() < 12 || line.substr(12) != rest) return false;
    for (size_t i = 0; i < 11; ++i) {
      const bool digit = line[i] >= '0' && line[i] <= '9';
      if ((i == 2 || i == 5) ? line[i] != ':' : i == 8 ? line[i] != '.' : !digit) return false;
    }
    return line[11] == ' ';
  };
  const size_t cut = text.find('\n');
  ASSERT_NE(cut, std::string::npos) << text;
  EXPECT_TRUE(time_then(std::string_view(text).substr(0, cut), ":::  MAIN.3  print 1")) << text;
  EXPECT_TRUE(time_then(std::string_view(text).substr(cut + 1), "  SUB.2  x = 1\n")) << text;
}

TEST(HtmlEscape, SpecialCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},
               {"a < b && c > \"d\"", "a &lt; b &amp;&amp; c &gt; &quot;d&quot;"},
               {"<script>alert('x')</script>", "&lt;script&gt;alert('x')&lt;/script&gt;"},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(html$escape(c.in), c.out);
  }
}

}  // namespace
}  // namespace tv::console
