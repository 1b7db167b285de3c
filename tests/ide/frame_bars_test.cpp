// The main frame's bars as data: every menu item's text and key against the
// command table, the accelerator table's rows, the toolbars' buttons and
// rows, the menu item ids the toolkit takes, the indicator panes' texts and
// colours, the find combo's history and the saved bar layout's check.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ide/workbench/frame_bars.h"
#include "ide/workbench/frame_commands.h"

namespace tv::ide {
namespace {

// The command table: id, menu text as the resource holds it, key.
struct CommandRow {
  int32_t id;
  const char* text;
  KeyChord key;
};

const CommandRow kCommandTable[] = {
    {57600, "New", {}},
    {32837, "Scratchpad", {}},
    {57601, "Open...", {}},
    {57602, "&Close", {}},
    {57603, "Save", {}},
    {57604, "Save &As...", {}},
    {32868, "Purge", {}},
    {32923, "Purge Current File", {}},
    {57607, "&Print", {}},
    {57606, "P&rinter Setup", {}},
    {32840, "Open &Include...\tAlt+I", {"I", kKeyAlt}},
    {32922, "Close Includes", {}},
    {32845, "Launch TVDEV", {}},
    {32842, "Co&mmand Prompt", {}},
    {57616, "Recent Files", {}},
    {32903, "Recent Projects", {}},
    {1034, "Save and Exit", {}},
    {57665, "E&xit", {}},
    {57643, "&Undo\talt+backspace", {"Backspace", kKeyAlt}},
    {57635, "Cu&t", {}},
    {57634, "&Copy", {}},
    {57637, "&Paste", {}},
    {57642, "Select &All", {}},
    {57636, "&Find", {}},
    {32843, "Find &Next", {}},
    {57641, "&Replace", {}},
    {32826, "F&ind in Files", {}},
    {32860, "Clear Find BM\tAlt+X", {"X", kKeyAlt}},
    {59392, "&Toolbar", {}},
    {59393, "&Status Bar", {}},
    {32776, "&Workbook Mode", {}},
    {45022, "Change &Font or Color", {}},
    {32820, "&Customize Toolbars...", {}},
    {32931, "S&how Statistics", {}},
    {32934, "&Reset all toolbars", {}},
    {32778, "&Results Window", {}},
    {32913, "&New Project", {}},
    {32912, "&Open Project", {}},
    {32915, "&Edit Project", {}},
    {32914, "Set &Default Project", {}},
    {32897, "&Setup Data Structures", {}},
    {32792, "&Deploy", {}},
    {32917, "Deplo&yment Properties", {}},
    {32795, "&Run\talt/R", {"R", kKeyAlt}},
    {32780, "&Validate source code\talt/V", {"V", kKeyAlt}},
    {32850, "&Launch Tarvex 4GL", {}},
    {32869, "Change &System Settings", {}},
    {32898, "&Keystroke Function Mappings", {}},
    {32876, "&Record", {}},
    {32885, "Playback TVdev.j&tx", {}},
    {32886, "Playback TVdev.jn&l", {}},
    {32870, "&View Function Usage Statistics", {}},
    {57648, "&Second View", {}},
    {57650, "&Cascade", {}},
    {57651, "&Tile", {}},
    {32916, "&Maximize All", {}},
    {57649, "&Arrange Icons", {}},
    {32865, "Tarvex TVDEV &Help", {}},
    {32918, "&Check for Updates", {}},
    {32919, "&Ordering Information", {}},
    {32920, "Tarvex 4GL Home Page", {}},
    {57664, "&About TVDEV...", {}},
};

std::vector<const FrameMenuItem*> all_items() {
  std::vector<const FrameMenuItem*> items;
  for (const FrameMenu& menu : frame_menus())
    for (const FrameMenuItem& item : menu.items)
      if (item.id != 0) items.push_back(&item);
  return items;
}

TEST(FrameBars, EveryCommandOfTheTableIsInTheMenuBarWithItsTextAndKey) {
  for (const CommandRow& row : kCommandTable) {
    SCOPED_TRACE(row.text);
    const FrameMenuItem* item = find_frame_menu_item(row.id);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->text, row.text);
    EXPECT_EQ(menu_text_key(item->text), row.key);
    // A key a menu item shows is the accelerator table's key for it.
    if (!row.key.key.empty()) {
      const FrameAccelerator* accel = find_frame_accelerator(row.id);
      ASSERT_NE(accel, nullptr);
      EXPECT_EQ(accel->key, row.key);
    }
  }
  // Nothing else, and no id twice.
  const std::vector<const FrameMenuItem*> items = all_items();
  EXPECT_EQ(items.size(), std::size(kCommandTable));
  std::set<int32_t> ids;
  for (const FrameMenuItem* item : items) EXPECT_TRUE(ids.insert(item->id).second) << item->id;
}

TEST(FrameBars, CheckItemsAreTheCommandsWithAState) {
  const std::set<int32_t> checks = {cmd::kStatusBar,    cmd::kWorkbookMode, cmd::kResultsWindow,
                                    cmd::kJournalRecord, cmd::kPlaybackText, cmd::kPlaybackBinary};
  for (const FrameMenuItem* item : all_items()) EXPECT_EQ(item->check, checks.count(item->id) == 1) << item->text;
}

TEST(FrameBars, AcceleratorTable128) {
  const struct {
    KeyChord key;
    int32_t command;
    bool installed;
  } kRows[] = {
      {{"I", kKeyAlt}, 32840, true},        {{"V", kKeyAlt}, 32780, true},
      {{"R", kKeyAlt}, 32795, true},        {{"Backspace", kKeyAlt}, 57643, true},
      {{"Backspace", kKeyShift}, 45010, true}, {{"CapsLock", 0}, 32862, false},
      {{"Esc", 0}, 32872, true},            {{"F4", 0}, 32851, true},
      {{"F4", kKeyShift}, 32852, true},     {{"F8", 0}, 57680, true},
      {{"F8", kKeyShift}, 57681, true},     {{"NumLock", 0}, 32861, false},
      {{"NumLock", kKeyAlt}, 32863, false}, {{"X", kKeyAlt}, 32860, true},
  };
  const std::vector<FrameAccelerator>& table = frame_accelerators();
  ASSERT_EQ(table.size(), std::size(kRows));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].key, kRows[i].key);
    EXPECT_EQ(table[i].command, kRows[i].command);
    EXPECT_EQ(table[i].installed, kRows[i].installed);
  }
}

TEST(FrameBars, MenuTextKeys) {
  const struct {
    const char* text;
    KeyChord key;
    const char* written;
  } kCases[] = {
      {"&Run\talt/R", {"R", kKeyAlt}, "Alt+R"},
      {"&Undo\talt+backspace", {"Backspace", kKeyAlt}, "Alt+Backspace"},
      {"x\tctrl+shift+f4", {"F4", kKeyCtrl | kKeyShift}, "Ctrl+Shift+F4"},
      {"x\tEscape", {"Esc", 0}, "Esc"},
      {"Save", {}, ""},
      {"x\tAlt+", {}, ""},
      {"x\tmeta+Q", {}, ""},
      {"x\tF13", {}, ""},
      {"x\talt/RR", {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(menu_text_key(c.text), c.key);
    if (!c.key.key.empty()) {
      EXPECT_EQ(key_chord_text(c.key), c.written);
    }
  }
  EXPECT_EQ(menu_text_label("&Run\talt/R"), "&Run");
  EXPECT_EQ(menu_text_label("Save"), "Save");
}

TEST(FrameBars, ToolbarsTheirButtonsAndRows) {
  const struct {
    int32_t id;
    const char* title;
    int32_t row, position;
    std::vector<int32_t> buttons;
  } kBars[] = {
      {59392, "File", 0, 0, {57601, 57603, 32796, 32840, 32868, 32837, 57600}},
      {59397, "Find", 0, 1, {32849, 32848, 57636, 32847, 32846, 32860, 32826, 32855}},
      {59398, "Edit", 1, 0, {45267, 32783, 32775, 32797, 32933, 1021, 1020, 32866}},
      {59399, "Run", 1, 1, {32842, 32850, 32933, 32780, 32792, 32795}},
  };
  const auto bars = frame_toolbars();
  ASSERT_EQ(bars.size(), std::size(kBars));
  for (size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(kBars[i].title);
    EXPECT_EQ(bars[i].id, kBars[i].id);
    EXPECT_STREQ(bars[i].title, kBars[i].title);
    EXPECT_EQ(bars[i].row, kBars[i].row);
    EXPECT_EQ(bars[i].position, kBars[i].position);
    EXPECT_EQ(std::vector<int32_t>(bars[i].buttons.begin(), bars[i].buttons.end()), kBars[i].buttons);
    for (int32_t b : bars[i].buttons) {
      if (b != kToolbarDivider && b != kFindComboSpec.button && b != kRoutineComboSpec.button) {
        EXPECT_STRNE(toolbar_button_tip(b), "") << b;
      }
    }
  }
  EXPECT_EQ(kFindComboSpec.control, 61847);
  EXPECT_EQ(kFindComboSpec.width, 150);
  EXPECT_FALSE(kFindComboSpec.sorted);
  EXPECT_EQ(kRoutineComboSpec.control, 61845);
  EXPECT_EQ(kRoutineComboSpec.width, 300);
  EXPECT_TRUE(kRoutineComboSpec.sorted);
  EXPECT_STREQ(toolbar_button_tip(cmd::kFindDirection), "Search Direction is Down");
  EXPECT_STREQ(toolbar_button_tip(kSearchDirectionUp), "Search Direction is Up");
}

TEST(FrameBars, MenuItemIdsStayBelowTheToolkitsLimitAndComeBack) {
  std::set<int32_t> taken;
  std::vector<int32_t> commands;
  for (const FrameMenuItem* item : all_items()) commands.push_back(item->id);
  for (int32_t i = 1; i < 9; ++i) {   // the first of each list is a menu item
    commands.push_back(cmd::kRecentFileFirst + i);
    commands.push_back(cmd::kRecentProjectFirst + i);
  }
  commands.push_back(cmd::kResetToolbars);
  for (int32_t command : commands) {
    SCOPED_TRACE(command);
    const int32_t id = toolkit_menu_id(command);
    EXPECT_GT(id, 0);
    EXPECT_LT(id, kToolkitMenuIdLimit);
    EXPECT_EQ(command_of_toolkit_menu_id(id), command);
    EXPECT_TRUE(taken.insert(id).second || command == cmd::kResetToolbars);   // reset: menu and popup
  }
  // The toolkit's stock ids and our low commands are themselves.
  for (int32_t id : {cmd::kSaveAndExit, cmd::kGoToRoutine, cmd::kShowDefinition, 5000, 5999})
    EXPECT_EQ(command_of_toolkit_menu_id(id), id);
}

TEST(FrameBars, IndicatorTextsAndColours) {
  const struct {
    const char* what;
    IndicatorState state;
    int32_t pane;
    IndicatorLook look;
  } kCases[] = {
      {"gold", {.gold = true}, kPaneGold, {"Gold", true, 0x00B5EA, 0}},
      {"no gold", {}, kPaneGold, {}},
      {"recording", {.editor_focused = true, .recording_macro = true}, kPaneMacro, {"REC", true, 0xFF00FF, 0xFFFF}},
      {"recording beats the error",
       {.editor_focused = true, .recording_macro = true, .macro_error = true},
       kPaneMacro,
       {"REC", true, 0xFF00FF, 0xFFFF}},
      {"macro error", {.editor_focused = true, .macro_error = true}, kPaneMacro, {"ERR", true, 0xFF00FF, 0xFFFF}},
      {"macro error, no editor", {.macro_error = true}, kPaneMacro, {}},
      {"defining a find", {.editor_focused = true, .defining_find = true}, kPaneFind,
       {"D/F", true, 0xFF00FF, 0xFFFFFF}},
      {"select mode", {.editor_focused = true, .select_mode = true}, kPaneSelect, {"SEL", true, 0xFF00FF, 0xFFFF}},
      {"select mode, no editor", {.select_mode = true}, kPaneSelect, {}},
      {"journal recording", {.journal_recording = true}, kPaneJournal, {"J/R", true, 0x00B5EA, 0}},
      {"journal playing", {.journal_playing = true}, kPaneJournal, {"J/P", true, 0x00B5EA, 0}},
      {"caps", {.caps_lock = true}, kPaneCaps, {"CAP"}},
      {"num", {.num_lock = true}, kPaneNum, {"NUM"}},
      {"overstrike", {.overstrike = true}, kPaneOverstrike, {"OVR"}},
      {"line and column are the view's", {.gold = true}, kPaneLineColumn, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(indicator_look(c.pane, c.state), c.look);
  }
  // The ten panes in order; the five indicators at three times their width.
  const std::vector<int32_t> order = {0, 22579, 59401, 59399, 59397, 59396, 59400, 59137, 59138, 59140};
  const auto panes = frame_status_panes();
  ASSERT_EQ(panes.size(), order.size());
  for (size_t i = 0; i < panes.size(); ++i) {
    EXPECT_EQ(panes[i].id, order[i]);
    EXPECT_EQ(panes[i].width_factor, i >= 2 && i <= 6 ? 3 : 1);
  }
}

TEST(FrameBars, FindHistoryKeepsThirtyAndOnlySelectsAKnownText) {
  std::vector<std::string> list;
  for (int i = 0; i < 30; ++i) EXPECT_EQ(add_combo_history(&list, "t" + std::to_string(i)), 0u);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front(), "t29");
  EXPECT_EQ(list.back(), "t0");
  // A known text is selected where it is; nothing moves.
  EXPECT_EQ(add_combo_history(&list, "t20"), 9u);
  EXPECT_EQ(list.front(), "t29");
  // The 31st distinct text drops the oldest.
  EXPECT_EQ(add_combo_history(&list, "new"), 0u);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front(), "new");
  EXPECT_EQ(list.back(), "t1");
}

TEST(FrameBars, SavedBarLayoutCheck) {
  const std::string good =
      "layout2|name=documents;caption=;state=768;dir=5;layer=0;row=0;pos=0;prop=100000;bestw=20;besth=20;minw=-1;"
      "minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;floatw=-1;floath=-1|name=File;caption=File;state=2106096;dir=1;"
      "layer=10;row=0;pos=0;prop=100000;bestw=183;besth=25;minw=-1;minh=-1;maxw=-1;maxh=-1;floatx=-1;floaty=-1;"
      "floatw=-1;floath=-1|dock_size(5,0,0)=22|dock_size(1,10,1)=27|";
  const struct {
    std::string text;
    bool ok;
  } kCases[] = {
      {good, true},
      {"layout2|name=output;caption=Out\\|put \\; Window;row=1|", true},
      {"layout1|name=File;row=0|", false},
      {"", false},
      {"layout2|name=File;colour=3|", false},
      {"layout2|caption=File;row=0|", false},
      {"layout2|name=File;row=x|", false},
      {"layout2|name=File;row|", false},
      {"layout2|dock_size(5,0)=22|", false},
      {"layout2|dock_size(5,0,0)=a|", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(bar_layout_text_ok(c.text), c.ok);
  }
}

TEST(FrameBars, DockingNeedsCtrlForADockedToolbar) {
  EXPECT_FALSE(toolbar_drag_allowed(true, false));
  EXPECT_TRUE(toolbar_drag_allowed(true, true));
  EXPECT_TRUE(toolbar_drag_allowed(false, false));
  EXPECT_FALSE(toolbar_resize_allowed(false));
  EXPECT_TRUE(toolbar_resize_allowed(true));
}

}  // namespace
}  // namespace tv::ide
