// The menu windows' measuring and placement over a fixed measure (every
// character of the menu font 7 x 10 pixels, of the heading font 8 x 12, of
// the caption 6 wide): the entries and display flags of the column lists,
// item and column sizes with sub-columns, a title wider than the content,
// MAXWIDTH scrolling, the fit into the work area (moved up, then cut), a
// submenu opening to the left, the MULTI buttons, and the type-ahead prefix
// search.
#include "gui/menu_layout.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::gui {
namespace {

using console::MenuDef;

class FixedMeasure final : public MenuMeasure {
 public:
  MenuSize text(std::string_view t, bool heading) override {
    return heading ? MenuSize{int(t.size()) * 8, 12} : MenuSize{int(t.size()) * 7, 10};
  }
  MenuSize title(std::string_view t) override { return {int(t.size()) * 6, 10}; }
};

std::unique_ptr<MenuDef> parse(const char* text) {
  std::unique_ptr<MenuDef> tree;
  EXPECT_EQ(console::menu$parse(tree, text), 0) << text;
  return tree;
}

MenuLayout lay(const MenuDef& m, MenuPlace place = {}, MenuKind kind = MenuKind::kVertical) {
  FixedMeasure measure;
  return menu$layout(m, kind, measure, MenuMetrics{}, place);
}

TEST(MenuLayout, EntriesAndDisplayFlags) {
  auto m = parse("Apple, File={New, Open}, Pick={%MULTI, a, b}, Swap={%REPLACE, x}, %BAR, "
                 "%HEADING \"Fruit\", %HEADING \"-\", Pear");
  const auto lists = menu$fill_columns(*m);
  ASSERT_EQ(lists.size(), 1u);
  struct Want {
    const char* text;
    uint32_t flags;
  };
  // The heading after entries brings a blank line first.
  const Want want[] = {{"Apple", 0},
                       {"File", kEntryIndicator},
                       {"Pick", kEntryIndicator | kEntryMultiKind},
                       {"Swap", kEntryIndicator | kEntryReplaceKind},
                       {"-", kEntrySeparator},
                       {" ", kEntryHeadingColours | kEntryHeadingFont | kEntryNotSelectable},
                       {"Fruit", kEntryHeadingColours | kEntryHeadingFont | kEntryNotSelectable},
                       {" ", kEntryHeadingColours | kEntryHeadingFont | kEntryNotSelectable},
                       {"-", kEntrySeparator},
                       {"Pear", 0}};
  ASSERT_EQ(lists[0].size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(lists[0][i].text, want[i].text) << i;
    EXPECT_EQ(lists[0][i].flags, want[i].flags) << i;
    EXPECT_EQ(lists[0][i].item, int(i)) << i;
  }
  // A REPLACE level's first column starts with its "Back" line.
  const auto swap = menu$fill_columns(*m->items[3].submenu);
  ASSERT_EQ(swap[0].size(), 2u);
  EXPECT_EQ(swap[0][0].text, "Back");
  EXPECT_EQ(swap[0][0].flags, kEntryHeadingColours | kEntryHeadingFont | kEntryBackLine);
  EXPECT_EQ(swap[0][0].item, -1);
  EXPECT_EQ(swap[0][1].item, 0);
}

TEST(MenuLayout, ItemAndColumnSizes) {
  // "Banana " is 49 wide, + 2 x 13 of room; entries 16 high (the indicator's 12, + 4).
  auto m = parse("Apple, Banana");
  MenuLayout l = lay(*m);
  ASSERT_EQ(l.columns.size(), 1u);
  EXPECT_EQ(l.columns[0].width, 75);
  EXPECT_EQ(l.columns[0].height, 32);
  EXPECT_EQ(l.content_width, 75);
  EXPECT_EQ(l.title_width, 54);  // three caption buttons
  EXPECT_EQ(l.client_width, 75);
  EXPECT_EQ(l.extra_width, 0);
  // A title wider than the content: every column grows by the difference.
  auto t = parse("%TITLE \"A very long title here\", Apple, Banana");
  l = lay(*t);
  EXPECT_EQ(l.title_width, 22 * 6 + 6 + 54);
  EXPECT_EQ(l.client_width, l.title_width);
  EXPECT_EQ(l.columns[0].width, l.title_width);
  // Headings are measured in the heading font; a bar is 2 high, a "-" heading 4.
  // (Each heading after entries brings its blank line.)
  auto h = parse("Apple, %BAR, %HEADING \"Fruits\", %HEADING \"-\"");
  l = lay(*h);
  EXPECT_EQ(l.columns[0].height, 16 + 2 + (12 + 4) + (12 + 4) + (12 + 4) + 4);
  EXPECT_EQ(l.columns[0].width, 6 * 8 + 26);
}

TEST(MenuLayout, SubColumns) {
  EXPECT_EQ(menu$sub_columns("a|bb"), (std::vector<std::vector<std::string>>{{"a "}, {"bb "}}));
  EXPECT_EQ(menu$sub_columns("x,y|z"), (std::vector<std::vector<std::string>>{{"x ", "y "}, {"z "}}));
  // Without "|", a comma is part of the one line.
  EXPECT_EQ(menu$sub_columns("one, two"), (std::vector<std::vector<std::string>>{{"one, two "}}));
  auto m = parse("\"a|ccc\", \"bbbb|d\", \"x,y|z\"");
  const MenuLayout l = lay(*m);
  // Sub-columns as wide as their widest pieces: "bbbb " 35, "ccc " 28.
  EXPECT_EQ(l.columns[0].sub_widths, (std::vector<int>{35, 28}));
  EXPECT_EQ(l.columns[0].width, 35 + 28 + 26);
  // The two-line item is 20 + 4 high.
  EXPECT_EQ(l.columns[0].height, 16 + 16 + 24);
}

TEST(MenuLayout, ColumnsWithBars) {
  // ITEMS 2 with five entries: three columns, bars between them (AUTOVBAR).
  auto m = parse("%ITEMS 2, One, Two, Three, Four, Five");
  const MenuLayout l = lay(*m);
  ASSERT_EQ(l.columns.size(), 3u);
  EXPECT_TRUE(l.columns[0].vbar);
  EXPECT_TRUE(l.columns[1].vbar);
  EXPECT_FALSE(l.columns[2].vbar);
  EXPECT_EQ(l.columns[0].x, 0);
  EXPECT_EQ(l.columns[1].x, l.columns[0].width + 1);
  EXPECT_EQ(l.columns[2].x, l.columns[1].x + l.columns[1].width + 1);
  EXPECT_EQ(l.content_width, l.columns[0].width + l.columns[1].width + l.columns[2].width + 2);
  EXPECT_EQ(l.columns[2].height, 16);
  EXPECT_EQ(l.content_height, 32);
  const auto lists = menu$fill_columns(*m);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2][0].text, "Five");
  EXPECT_EQ(lists[2][0].item, 4);
}

TEST(MenuLayout, MaxWidthScrolls) {
  auto m = parse("%MAXWIDTH 10, %ITEMS 1, Alpha, Beta, Gamma, Delta");
  MenuPlace place;
  place.menu_char_width = 7;
  const MenuLayout l = lay(*m, place);
  EXPECT_GT(l.content_width, 70);
  EXPECT_EQ(l.client_width, 70);
  EXPECT_TRUE(l.hscroll);
  EXPECT_EQ(l.scroll_range, l.content_width);
  EXPECT_EQ(l.scroll_page, 70);
  EXPECT_EQ(l.scroll_step, l.content_width / 4);
  EXPECT_EQ(l.client_height, 16 + 16);  // the scroll bar's height added
}

TEST(MenuLayout, FitsTheWorkArea) {
  auto m = parse("One, Two, Three, Four, Five, Six, Seven, Eight");  // 128 high
  MenuPlace place;
  place.x = 100;
  place.work_top = 0;
  place.work_bottom = 200;
  // Moved up as far as needed.
  place.y = 150;
  MenuLayout l = lay(*m, place);
  EXPECT_EQ(l.dy, 150 + 128 - 200);
  EXPECT_EQ(l.client_height, 128);
  EXPECT_FALSE(l.columns[0].vscroll);
  // Too tall for the work area: moved to its top, then cut to the room left.
  place.y = 50;
  place.work_top = 20;
  place.work_bottom = 120;
  const int width = lay(*m, MenuPlace{}).columns[0].width;
  l = lay(*m, place);
  EXPECT_EQ(l.dy, 30);
  EXPECT_EQ(l.client_height, 100);
  EXPECT_EQ(l.columns[0].height, 100);
  EXPECT_TRUE(l.columns[0].vscroll);
  EXPECT_EQ(l.columns[0].width, width + 16);
  EXPECT_EQ(l.client_width, width + 16);
  // Too wide for the room right of the origin: moved left.
  place = MenuPlace{};
  place.x = 1250;
  l = lay(*m, place);
  EXPECT_EQ(l.origin_x, 1280 - 16 - width);
  EXPECT_EQ(l.dx, 0);
}

TEST(MenuLayout, SubmenuOpensLeft) {
  // A submenu held to MAXWIDTH that still passes the right edge opens to the
  // left of its parent's list.
  auto m = parse("%MAXWIDTH 5, Seventeen, Eighteen");
  MenuPlace place;
  place.has_parent = true;
  place.parent_list_width = 90;
  place.x = 1250;
  MenuLayout l = lay(*m, place);
  EXPECT_EQ(l.client_width, 35);
  EXPECT_EQ(l.origin_x, 1250);
  EXPECT_EQ(l.dx, 90 + 35);
  // A top-level menu does not.
  place.has_parent = false;
  l = lay(*m, place);
  EXPECT_EQ(l.dx, 0);
}

TEST(MenuLayout, MultiButtons) {
  auto m = parse("%MULTI, A, B");
  const MenuLayout l = lay(*m, {}, MenuKind::kMulti);
  // "Back", "Done", "Exit": 32 wide in the heading font.
  EXPECT_EQ(l.button_width, 32 + 12);
  EXPECT_EQ(l.button_height, 12 + 6);
  EXPECT_EQ(l.client_width, 3 * 44 + 32);
  // Narrow content: the buttons from x 8, the columns centred.
  EXPECT_EQ(l.button_x, 8);
  EXPECT_EQ(l.first_x, (l.client_width - l.content_width) / 2 + 1);
  EXPECT_EQ(l.first_y, 1);
  EXPECT_EQ(l.button_y, l.content_height + 12);
  EXPECT_EQ(l.client_height, l.content_height + 12 + 23);
  // MULTI entries are not raised to the indicator's height: 10 + 4.
  EXPECT_EQ(l.columns[0].height, 28);
}

TEST(MenuLayout, MenuBarSpansTheRoom) {
  auto m = parse("%MENUBAR, File={New}, Edit={Cut}");
  MenuPlace place;
  place.x = 3;
  const MenuLayout l = lay(*m, place, MenuKind::kBar);
  ASSERT_EQ(l.columns.size(), 2u);
  EXPECT_EQ(l.client_width, 1280 - 3 - 16);
  EXPECT_FALSE(l.hscroll);
  EXPECT_EQ(l.title_width, 0);
}

TEST(MenuLayout, PrefixSearch) {
  auto m = parse("%HEADING \"Fruit\", Apple, apricot, Banana, %BAR, Cherry");
  const auto lists = menu$fill_columns(*m);
  const struct {
    const char* prefix;
    int found;
  } cases[] = {{"a", 1}, {"AP", 1}, {"apr", 2}, {"b", 3}, {"ch", 5}, {"f", -1}, {"x", -1}, {"", 1}};
  for (const auto& c : cases) EXPECT_EQ(menu$prefix_match(lists[0], c.prefix), c.found) << c.prefix;
}

}  // namespace
}  // namespace tv::gui
