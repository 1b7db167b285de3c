// The window placement text the profile keeps, and the clamp that keeps a
// stored rectangle on the screens there are.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ide/workbench/window_placement.h"

namespace tv::ide {
namespace {

TEST(WindowPlacement, ParsesOnlyTenNumbers) {
  const struct {
    const char* text;
    std::optional<WindowPlacement> want;
  } kCases[] = {
      {"0,1,-1,-1,-1,-1,10,20,810,620", WindowPlacement{0, 1, -1, -1, -1, -1, {10, 20, 810, 620}}},
      {"2, 3 ,-32000,-32000,-1,-1,0,0,1000,700", WindowPlacement{2, 3, -32000, -32000, -1, -1, {0, 0, 1000, 700}}},
      {"0,1,-1,-1,-1,-1,-300,-200,100,50", WindowPlacement{0, 1, -1, -1, -1, -1, {-300, -200, 100, 50}}},
      // Nine numbers, eleven, words, trailing text, gaps: ignored.
      {"0,1,-1,-1,-1,-1,10,20,810", std::nullopt},
      {"0,1,-1,-1,-1,-1,10,20,810,620,5", std::nullopt},
      {"0,1,-1,-1,-1,-1,10,20,810,620x", std::nullopt},
      {"0,1,-1,-1,-1,-1,10,20,810,", std::nullopt},
      {"0,,-1,-1,-1,-1,10,20,810,620", std::nullopt},
      {"maximised", std::nullopt},
      {"", std::nullopt},
      // A negative flag or show command, a number past 32 bits.
      {"0,-1,-1,-1,-1,-1,10,20,810,620", std::nullopt},
      {"0,1,-1,-1,-1,-1,10,20,4294967296,620", std::nullopt},
      // No area.
      {"0,1,-1,-1,-1,-1,10,20,10,620", std::nullopt},
      {"0,1,-1,-1,-1,-1,10,620,810,20", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_window_placement(c.text), c.want);
  }
}

TEST(WindowPlacement, WrittenWithFlagsZeroAndReadBack) {
  const WindowPlacement p{7, kShowMaximized, -1, -1, -8, -8, {100, 50, 900, 650}};
  const std::string text = format_window_placement(p);
  EXPECT_EQ(text, "0,3,-1,-1,-8,-8,100,50,900,650");
  WindowPlacement back = p;
  back.flags = 0;
  EXPECT_EQ(parse_window_placement(text), back);
}

TEST(WindowPlacement, ClampKeepsTheWindowOnAScreen) {
  const std::vector<PlacementRect> one = {{0, 0, 1280, 1024}};
  const std::vector<PlacementRect> two = {{0, 0, 1280, 1024}, {1280, 0, 3200, 1080}};
  const struct {
    const char* what;
    PlacementRect rect;
    std::vector<PlacementRect> screens;
    PlacementRect want;
  } kCases[] = {
      {"on the screen: unchanged", {100, 100, 900, 700}, one, {100, 100, 900, 700}},
      {"far off to the right and below", {5000, 5000, 5800, 5600}, one, {480, 424, 1280, 1024}},
      {"partly off to the left", {-500, 10, 300, 610}, one, {0, 10, 800, 610}},
      {"larger than the screen", {-100, -100, 3000, 2000}, one, {0, 0, 1280, 1024}},
      {"mostly on the second screen", {1200, 100, 2000, 700}, two, {1280, 100, 2080, 700}},
      {"a screen unplugged since: the nearest", {4000, 100, 4800, 700}, two, {2400, 100, 3200, 700}},
      {"no screens known", {5000, 5000, 5800, 5600}, {}, {5000, 5000, 5800, 5600}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clamp_to_screens(c.rect, c.screens), c.want);
  }
}

}  // namespace
}  // namespace tv::ide
