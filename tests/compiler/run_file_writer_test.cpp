// The run-file writer: output names, the lines it keeps, the required
// section's %COMPILE texts, the %DEBUG refusal and over-long lines.
#include "compiler/run_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/pcode.h"
#include "compiler/run_file.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"
#include "test_support.h"

namespace tv::compiler {
namespace {

using testing::CompilerTest;
using testing::results;

class RunFileWriterTest : public CompilerTest {
 protected:
  void program(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& l : lines) {
      SOURCE_LINE* rec = source_line_new(l.data(), static_cast<int32_t>(l.size()), ++n, "main.tvsrc");
      queue_append(&current_program().sources, rec);
    }
  }
  // The items a run file image holds, read back through the container.
  static std::vector<std::string> items_of(const std::string& image) {
    std::vector<std::string> lines;
    for (size_t s = 0; s < image.size();) {
      size_t e = image.find("\r\n", s);
      lines.push_back(image.substr(s, e - s));
      s = e + 2;
    }
    TVRUN_CTX ctx;
    tvrun$alloc(ctx, kReaderHeaderSize);
    size_t next = 0;
    ctx.read_line = [&](std::string& l) {
      if (next >= lines.size()) return 245;
      l = lines[next++];
      return 0;
    };
    std::vector<std::string> items;
    std::string item;
    EXPECT_EQ(tvrun$open_read(ctx), kTvrunOk);
    while (tvrun$check_header(ctx, item) == kTvrunOk) {
    }
    EXPECT_EQ(tvrun$read_block(ctx), kTvrunOk);
    while (tvrun$get_item(ctx, kTvrunMaxItem, item) == kTvrunOk) items.push_back(item);
    return items;
  }
};

TEST_F(RunFileWriterTest, OutputNames) {
  struct Case {
    const char* name;
    bool merge;
    const char* out;
  } const cases[] = {
      {"prog.tvsrc", false, "prog.tvrun"},       {"PROG.TVSRC", false, "PROG.tvrun"},
      {"p.TvSrc", false, "p.tvrun"},             {"prog.tvsrc", true, "prog_merge.tvsrc"},
      {"PROG.TVSRC", true, "PROG_merge.tvsrc"},  {"dir.x/noext", false, "dir.x/noext.tvrun"},
      {"p.bas", false, "p.bas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tvrun$output_name(c.name, c.merge), c.out);
  }
}

TEST_F(RunFileWriterTest, KeptLinesAndRequiredTexts) {
  program({"  PRINT  1  ", "", "%INCLUDE 'x'", "PRINT \"<b>  x  </b>\"", "\tEND"});
  RunFileWrite req;
  req.build = true;
  req.compile_texts = {"$hidden", "needs tv4gl 11", ""};
  std::string image;
  const RunFileResult r = tvrun$program_image(req, image);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.bytes, static_cast<int64_t>(image.size()));
  EXPECT_EQ(items_of(image), (std::vector<std::string>{"PRINT  1", "PRINT \"<b>  x  </b>\"", "END", ""}));
  EXPECT_NE(image.find("\r\n\r\nneeds tv4gl 11\r\n\r\n\r\n$end_required\r\n"), std::string::npos) << image;
  EXPECT_EQ(image.find("$hidden"), std::string::npos);
  EXPECT_EQ(image.find("Password protected"), std::string::npos);

  req.compile_texts = {"$a", "$b"};  // only "$" texts: no empty lines around nothing
  ASSERT_EQ(tvrun$program_image(req, image).status, 0);
  EXPECT_NE(image.find("-\r\n$end_required\r\n"), std::string::npos) << image;
  req.password = "KEY";
  ASSERT_EQ(tvrun$program_image(req, image).status, 0);
  EXPECT_NE(image.find("(Password protected)\r\n"), std::string::npos);
}

TEST_F(RunFileWriterTest, DebugCodeAndLongLinesFail) {
  program({"PRINT 1", "%debug print 2"});
  RunFileWrite req;
  req.build = true;
  std::string image;
  RunFileResult r = tvrun$program_image(req, image);
  EXPECT_EQ(r.status, status::DEBUGCODE);
  ASSERT_FALSE(results().empty());
  EXPECT_EQ(results().back(), "$project_error | *** Warning: This code contains DEBUG statements.\n");

  program$ctx_table_free();
  program$ctx_table_new();
  program({"PRINT 1", "PRINT \"" + std::string(1930, 'x') + "\""});
  r = tvrun$program_image(req, image);
  EXPECT_EQ(r.status, status::STROVF);
  EXPECT_NE(r.text.find("main.tvsrc line 2 is longer than 1932"), std::string::npos) << r.text;
}

TEST_F(RunFileWriterTest, OutputEqualToTheSourceIsRefused) {
  RunFileWrite req;
  req.build = true;
  req.program_name = "p.bas";
  const RunFileResult r = tvrun$write_program(req);
  EXPECT_EQ(r.status, status::BADFILENAME);
  EXPECT_NE(r.text.find("would replace the source file"), std::string::npos);
  req.validate = true;  // validation writes nothing at all
  EXPECT_EQ(tvrun$write_program(req).status, 0);
}

}  // namespace
}  // namespace tv::compiler
