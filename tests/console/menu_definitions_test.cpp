// Menu definitions: definitions parsed into their levels, entries and
// columns; definitions that fail with 326; default paths, selection paths
// and the answers.
#include "console/menu_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::console {
namespace {

std::unique_ptr<MenuDef> parse_ok(const char* text, const MenuScreen& screen = {}) {
  std::unique_ptr<MenuDef> tree;
  EXPECT_EQ(menu$parse(tree, text, screen), 0) << text;
  return tree;
}

// Each entry as text=value/bits, joined by "|".
std::string entries(const MenuDef& m) {
  std::string out;
  for (const MenuItem& it : m.items) {
    if (!out.empty()) out += "|";
    out += it.text + "=" + it.value + "/" + std::to_string(it.bits);
  }
  return out;
}

// Each column as first+count.
std::string columns(const MenuDef& m) {
  std::string out;
  for (const MenuCol& c : m.columns) {
    if (!out.empty()) out += " ";
    out += std::to_string(c.first_item) + "+" + std::to_string(c.item_count);
  }
  return out;
}

TEST(MenuDefinitions, Entries) {
  struct Case {
    const char* text;
    const char* entries;
    const char* columns;
  } const cases[] = {
      {"Red,Green,Blue", "Red=Red/1|Green=Green/1|Blue=Blue/1", "0+3"},
      {"Red=1, \"Dark green\"='2', 'It''s'", "Red=1/1|Dark green=2/1|It's=It's/1", "0+3"},
      {"A,%BAR,B,%BAR '',C,%BAR Line", "A=A/1|-=-/2|B=B/1| = /2|C=C/1|Line=Line/2", "0+6"},
      {"%HEADING Top,A,%HEADING Next,B", "Top=Top/10|A=A/1| = /10|Next=Next/10|B=B/1", "0+5"},
      {"A,%INVALID B,C", "A=A/1|B=B/0|C=C/1", "0+3"},
      {"%ITEMS 2,A,B,C,D,E", "A=A/1|B=B/1|C=C/1|D=D/1|E=E/1", "0+2 2+2 4+1"},
      {"%COLUMNS 2,A,B,C,D,E", "A=A/1|B=B/1|C=C/1|D=D/1|E=E/1", "0+3 3+2"},
      {"%COLUMNS 4,A,B", "A=A/1|B=B/1", "0+1 1+1"},
      {"A,B,%SPLIT,C", "A=A/1|B=B/1|C=C/1", "0+2 2+1"},
      {"%title Pick,%multi,a,b", "a=a/1|b=b/1", "0+2"},
      {"Red,%TITLE Colours", "Red=Red/1", "0+1"},  // a keyword last is fine once an item is there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto m = parse_ok(c.text);
    ASSERT_TRUE(m);
    EXPECT_EQ(entries(*m), c.entries);
    EXPECT_EQ(columns(*m), c.columns);
  }
}

TEST(MenuDefinitions, Submenu) {
  auto m = parse_ok("File={New,Open},%MULTI,Quit");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->item_count(), 2);
  const MenuDef* sub = m->items[0].submenu.get();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->title, "File");
  EXPECT_EQ(sub->parent, m.get());
  EXPECT_EQ(entries(*sub), "New=New/1|Open=Open/1");
  EXPECT_EQ(m->bits_a & MenuDef::kMulti, MenuDef::kMulti);
  EXPECT_EQ(sub->bits_a & MenuDef::kMulti, 0);  // MULTI came after the submenu
  EXPECT_EQ(sub->bits_a & MenuDef::kTopOrReplace, 0);

  auto t = parse_ok("%MULTI,%BORDER OFF,File={%TITLE Files,New}");
  const MenuDef* s2 = t->items[0].submenu.get();
  EXPECT_EQ(s2->title, "Files");
  EXPECT_EQ(s2->bits_a & MenuDef::kMulti, MenuDef::kMulti);
  EXPECT_EQ(s2->bits_b & MenuDef::kBorder, 0);

  auto bar = parse_ok("%MENUBAR,File={New},Edit");
  EXPECT_EQ(bar->items_per_column, 1);
  EXPECT_EQ(bar->maximum_width, 1000);
  EXPECT_EQ(bar->bits_a & (MenuDef::kMenuBar | MenuDef::kAutoVbar), MenuDef::kMenuBar);
  EXPECT_EQ(columns(*bar), "0+1 1+1");
  EXPECT_EQ(bar->items[0].submenu->bits_b & MenuDef::kDropdown, MenuDef::kDropdown);
  EXPECT_EQ(bar->items[0].submenu->bits_a & MenuDef::kAutoVbar, MenuDef::kAutoVbar);
}

TEST(MenuDefinitions, Layout) {
  // One column: width is the longest text + 5 but at least 30; the border
  // moves the default position 4,4 to 5,5.
  auto m = parse_ok("Red,Green");
  EXPECT_EQ(m->columns[0].width, 30);
  EXPECT_EQ(m->columns[0].width_with_separator, 30);
  EXPECT_EQ(m->total_width, 30);
  EXPECT_EQ(m->tallest_column, 2);
  EXPECT_EQ(m->row, 5);
  EXPECT_EQ(m->column, 5);

  auto w = parse_ok("%AT 2,3,%BORDER OFF,%WIDTH 0,\"A very long entry text of forty chars...\"");
  EXPECT_EQ(w->columns[0].width, 45);
  EXPECT_EQ(w->row, 2);
  EXPECT_EQ(w->column, 3);

  // Two columns with the automatic vertical bar between them; the second
  // column starts after the first one and its bar.
  auto c = parse_ok("%ITEMS 2,A,B,C");
  ASSERT_EQ(c->columns.size(), 2u);
  EXPECT_EQ(c->columns[0].bits, MenuCol::kVbar);
  EXPECT_EQ(c->columns[0].width_with_separator, 32);
  EXPECT_EQ(c->columns[1].offset, 32);
  EXPECT_EQ(c->columns[1].width_with_separator, 30);
  EXPECT_EQ(c->total_width, 62);
  EXPECT_EQ(c->tallest_column, 2);

  // WIDTH widens beyond the default and is inherited by the next column.
  auto wide = parse_ok("%WIDTH 10,%AUTOVBAR OFF,A,%SPLIT,B");
  EXPECT_EQ(wide->columns[0].width, 40);
  EXPECT_EQ(wide->columns[0].width_with_separator, 41);
  EXPECT_EQ(wide->columns[1].width, 40);

  // A title longer than the single column widens it.
  auto t = parse_ok("%TITLE \"A title that is longer than thirty chars\",A");
  EXPECT_EQ(t->total_width, 40);
  EXPECT_EQ(t->columns[0].width, 40);

  // MAXWIDTH cuts the total width to the limit.
  auto mx = parse_ok("%MAXWIDTH 5,%ITEMS 1,A,B,C");
  EXPECT_EQ(mx->total_width, 36);  // widest column 32 + 2 (columns) + 2 (border)

  // CENTER centres on the console, taking the status area's 5 rows away.
  MenuScreen screen;
  screen.rows = 30;
  screen.columns = 100;
  screen.status_area_shown = true;
  auto ctr = parse_ok("%AT CENTER,CENTER,A,B,C,D", screen);
  EXPECT_EQ(ctr->bits_b & (MenuDef::kRowCentred | MenuDef::kColumnCentred),
            MenuDef::kRowCentred | MenuDef::kColumnCentred);
  EXPECT_EQ(ctr->row, (30 - 5) / 2 + 1 - 4 / 2 + 1);  // centre, less half the rows, then the border
  EXPECT_EQ(ctr->column, 100 / 2 - 1 - 30 / 2);
}

TEST(MenuDefinitions, Keywords) {
  auto m = parse_ok(
      "%MESSAGE Help,%REPLACE,%LOCKSTEP OFF,%AUTODISPLAY OFF,%INACTIVE,%NOMOUSEOVER,%ATTACHED,%SIZE 2,A,B,C");
  EXPECT_EQ(m->message, "Help");
  EXPECT_EQ(m->bits_a & (MenuDef::kReplace | MenuDef::kTopOrReplace | MenuDef::kLockstep),
            MenuDef::kReplace | MenuDef::kTopOrReplace);
  EXPECT_EQ(m->bits_b & MenuDef::kAutoDisplay, 0);
  EXPECT_EQ(m->bits_c, MenuDef::kInactive | MenuDef::kNoMouseOver | MenuDef::kAttached);
  EXPECT_EQ(m->columns[0].visible_rows, 2);
  EXPECT_EQ(m->tallest_column, 2);
  auto on = parse_ok("%LOCKSTEP ON,%BORDER CENTER,%AUTOVBAR,A");
  EXPECT_EQ(on->bits_a & MenuDef::kLockstep, MenuDef::kLockstep);
  EXPECT_EQ(on->bits_b & MenuDef::kBorder, MenuDef::kBorder);
}

TEST(MenuDefinitions, Bad) {
  const char* const cases[] = {
      "",                       // no item
      ",Red",                   // a comma first
      "%TITLE Colours",         // only a keyword
      "Red,%INVALID Blue",      // INVALID on the last entry
      "Red,%GHOST",             // GHOST is refused
      "Red,",                   // a trailing comma
      "Red Green",              // two texts in one entry
      "\"\"",                   // an empty text
      "Red,\"Dark",             // an unclosed quote
      "Red,%ON",                // ON as a keyword
      "Red,%BOGUS",             // an unknown keyword
      "Red,%LOCKSTEP MAYBE",    // not ON or OFF
      "Red,%SIZE 1",            // below the bound
      "Red,%ITEMS 0",           //
      "Red,%MAXWIDTH 4",        //
      "Red,%AT 0,4",            // AT below 1
      "Red,%AT 4",              // AT without a column
      "File={New",              // an unclosed submenu
      "File={}",                // an empty submenu
      "File={,New}",            // a comma first in a submenu
      "File={New,%INACTIVE}",   // INACTIVE in a submenu
      "File={New}}",            // text left over
      "Red=",                   // "=" without a value
      "Red={New},{Old}",        // a brace as an item
      "TITLE",                  // a keyword word as an item text
  };
  // Submenus nest at most kMenuMaxDepth deep (the parser recurses).
  std::string deep;
  for (int i = 0; i < kMenuMaxDepth + 1; ++i) deep += "A={";
  deep += "B" + std::string(size_t(kMenuMaxDepth + 1), '}');
  std::unique_ptr<MenuDef> tree;
  EXPECT_EQ(menu$parse(tree, deep), 326);
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    std::unique_ptr<MenuDef> tree;
    const int rc = menu$parse(tree, text);
    EXPECT_EQ(rc, 326);
    EXPECT_EQ(tree, nullptr);
  }
}

TEST(MenuDefinitions, DefaultPath) {
  auto m = parse_ok("A,%BAR,B={X,%INVALID Y,Z},C");
  EXPECT_EQ(menu$apply_path(*m, "#2;#2"), 0);
  EXPECT_EQ(m->chosen, 2);  // the bar does not count
  EXPECT_EQ(m->bits_b & MenuDef::kPreselected, MenuDef::kPreselected);
  const MenuDef& sub = *m->items[2].submenu;
  EXPECT_EQ(sub.chosen, 2);  // Y is not selectable
  EXPECT_EQ(menu$selection_path(sub), "#2;#2");

  menu$clear_marks(*m);
  EXPECT_EQ(m->chosen, -1);
  EXPECT_EQ(sub.chosen, -1);
  EXPECT_EQ(menu$apply_path(*m, "#9"), 0);  // fewer entries: the last selectable
  EXPECT_EQ(m->chosen, 3);
  EXPECT_EQ(menu$apply_path(*m, "#1;#1;x"), 0);  // A has no submenu: the path ends there
  EXPECT_EQ(m->chosen, 0);
  EXPECT_EQ(menu$apply_path(*m, ""), 0);

  for (const char* bad : {"2", "#", "#a;", "#0", "#2;x", "#2;#", "#2;#0", "#1 ;"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(menu$apply_path(*m, bad), 202);
  }
}

TEST(MenuDefinitions, Answers) {
  std::string result;
  menu$item_text(result, "Value", 3);
  EXPECT_EQ(result, "Val");

  auto m = parse_ok("%MULTI,One,Two,Three");
  m->items[0].bits |= MenuItem::kChecked;
  m->items[2].bits |= MenuItem::kChecked;
  result.clear();
  menu$collect_checked(result, *m, 100);
  EXPECT_EQ(result, "One\nThree");
  result.clear();
  menu$collect_checked(result, *m, 6);  // "Three" would not fit below the room
  EXPECT_EQ(result, "One");

  // A deep chain: the path stops before 100 characters.
  std::string text = "A";
  for (int i = 0; i < 40; ++i) text = "A={" + text + "}";
  auto deep = parse_ok(text.c_str());
  const MenuDef* level = deep.get();
  while (true) {
    const_cast<MenuDef*>(level)->chosen = 0;
    if (!level->items[0].submenu) break;
    level = level->items[0].submenu.get();
  }
  const std::string path = menu$selection_path(*level);
  EXPECT_LE(path.size(), 100u);
  EXPECT_GE(path.size(), 95u);
  EXPECT_EQ(path.substr(0, 6), "#1;#1;");
}

}  // namespace
}  // namespace tv::console
