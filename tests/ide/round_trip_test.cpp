// Big sources read and written back byte for byte, CR LF and LF.
#include <gtest/gtest.h>

#include "big_source.h"
#include "ide/editor/editor.h"
#include "test_support.h"

namespace tv::ide {
namespace {

std::string examples_folder() { return TV_EXAMPLES; }

TEST(RoundTrip, BigSourcesComeBackByteForByte) {
  testing::register_shipped_languages();
  testing::ScratchDir dir;
  const struct {
    size_t lines;
    const char* end;
  } cases[] = {{50000, "\r\n"}, {50000, "\n"}, {1000000, "\r\n"}, {1000000, "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + (c.end[0] == '\r' ? " CR LF" : " LF"));
    const std::string bytes = testing::big_source(examples_folder(), c.lines, c.end);
    const std::string in = dir.file("in.tvsrc"), out = dir.file("out.tvsrc");
    testing::write_bytes(in, bytes);
    TVDevEdit model;
    testing::RecordingPrompts prompts;
    model.set_prompts(&prompts);
    ASSERT_EQ(model.InitModel("Tarvex"), 1);
    ASSERT_EQ(model.ReadFile(in), 1);
    EXPECT_EQ(model.GetLineCount(), static_cast<int32_t>(c.lines) + 1);
    EXPECT_FALSE(model.IsModified());
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_EQ(model.WriteFile(out), 1);
    EXPECT_TRUE(testing::read_bytes(out) == bytes);
    // Coloured throughout, then edited and undone: still the same bytes.
    for (int32_t l = 0; l < model.GetLineCount(); l += 997) ASSERT_NE(model.GetLineColor(l), nullptr);
    ASSERT_EQ(model.InsertTextAt(static_cast<int32_t>(c.lines / 2), 0, "x\r\n"), 1);
    ASSERT_TRUE(model.Undo());
    EXPECT_FALSE(model.IsModified());
    EXPECT_TRUE(model.GetAllText() == bytes);
  }
}

}  // namespace
}  // namespace tv::ide
