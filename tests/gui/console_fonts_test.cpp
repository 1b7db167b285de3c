// The console's font requests through the frame's table: 7035 face, 7036
// face name, 7037 size, 7038 point size, 7039 current entry, 7051 width.
#include <gtest/gtest.h>

#include <string>

#include "gui/fonts.h"
#include "tests/gui/frame_fixture.h"

namespace tv::gui {
namespace {

class ConsoleFonts : public FrameTest {
 protected:
  uint32_t set_face(const std::string& face) { return request(7035, face.size(), address(face.data())); }
  std::string face() {
    std::string name;
    request(7036, 0, address(&name));
    return name;
  }
  int32_t point_size() {
    int32_t size = 0;
    request(7038, 0, address(&size));
    return size;
  }
  void* current() {
    void* entry = nullptr;
    request(7039, 0, address(&entry));
    return entry;
  }
};

TEST_F(ConsoleFonts, SizeRequestsAreTheBaseSizePlusTheirValueAndReuseTheirEntry) {
  ASSERT_EQ(point_size(), 10);  // "default pointsize"
  struct {
    int64_t n;
    int32_t size;
  } cases[] = {{2, 12}, {-3, 7}, {0, 10}, {2, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(request(7037, 0, static_cast<uint64_t>(c.n)), 1u) << c.n;
    EXPECT_EQ(point_size(), c.size) << c.n;
  }
  // The second request for 2 took the entry the first one made.
  const size_t entries = font_state().entries.size();
  void* twelve = current();
  EXPECT_EQ(request(7037, 0, 2), 1u);
  EXPECT_EQ(current(), twelve);
  EXPECT_EQ(font_state().entries.size(), entries);
}

TEST_F(ConsoleFonts, AFaceTheSystemLacksKeepsTheOldOneAndSaysSo) {
  EXPECT_EQ(set_face("DejaVu Sans"), 1u);
  EXPECT_EQ(face(), "DejaVu Sans");
  void* sans = current();
  EXPECT_EQ(set_face("No Such Face Anywhere"), 0u);
  EXPECT_EQ(face(), "DejaVu Sans");
  EXPECT_EQ(current(), sans);
  EXPECT_TRUE(frame_->GetTitle().EndsWith(" - Error: couldn't set font to No Such Face Anywhere"))
      << frame_->GetTitle();
  // A face name has room for 31 characters.
  EXPECT_EQ(set_face("DejaVu Sans Mono" + std::string(40, 'x')), 0u);
  EXPECT_TRUE(frame_->GetTitle().EndsWith("couldn't set font to DejaVu Sans Mono" + std::string(15, 'x')));
}

TEST_F(ConsoleFonts, WidthOf132AndBackTo80ReturnsToTheSizeBefore) {
  ASSERT_EQ(request(7037, 0, 2), 1u);
  ASSERT_EQ(point_size(), 12);
  uint32_t reply = 0;
  EXPECT_EQ(request(7051, address(&reply), 132), 1u);
  EXPECT_EQ(reply, 1u);
  EXPECT_EQ(point_size(), 10);  // a new width starts at the default size
  reply = 0;
  EXPECT_EQ(request(7051, address(&reply), 80), 1u);
  EXPECT_EQ(reply, 1u);
  EXPECT_EQ(point_size(), 12);
}

}  // namespace
}  // namespace tv::gui
