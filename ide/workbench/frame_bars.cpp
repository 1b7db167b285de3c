// The main frame's menus, accelerators, toolbars and status panes as lists,
// and the rules over them.
#include "ide/workbench/frame_bars.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "ide/workbench/frame_commands.h"

namespace tv::ide {

namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A key's name in its written form, or "" when it names no key.
std::string key_name(std::string_view text) {
  if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  static constexpr std::array<std::string_view, 4> kNames = {"Backspace", "CapsLock", "Esc", "NumLock"};
  for (std::string_view name : kNames)
    if (same_text(text, name)) return std::string(name);
  if (same_text(text, "Escape")) return "Esc";
  if (same_text(text, "Back")) return "Backspace";
  if (text.size() >= 2 && text.size() <= 3 && (text[0] == 'F' || text[0] == 'f')) {
    int n = 0;
    for (size_t i = 1; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return {};
      n = n * 10 + (text[i] - '0');
    }
    if (n >= 1 && n <= 12) return "F" + std::to_string(n);
  }
  return {};
}

using namespace cmd;   // the ids below read as the table they come from

constexpr FrameMenuItem kFileMenu[] = {
    {kNew, "New", false},
    {kScratchpad, "Scratchpad", false},
    {kOpen, "Open...", false},
    {kClose, "&Close", false},
    {0, nullptr, false},
    {kSave, "Save", false},
    {kSaveAs, "Save &As...", false},
    {0, nullptr, false},
    {kPurge, "Purge", false},
    {kPurgeCurrentFile, "Purge Current File", false},
    {0, nullptr, false},
    {kPrint, "&Print", false},
    {kPrinterSetup, "P&rinter Setup", false},
    {0, nullptr, false},
    {kOpenInclude, "Open &Include...\tAlt+I", false},
    {kCloseIncludes, "Close Includes", false},
    {0, nullptr, false},
    {kLaunchTVDev, "Launch TVDEV", false},
    {kCommandPrompt, "Co&mmand Prompt", false},
    {0, nullptr, false},
    {kRecentFileFirst, "Recent Files", false},
    {kRecentProjectFirst, "Recent Projects", false},
    {0, nullptr, false},
    {kSaveAndExit, "Save and Exit", false},
    {kExit, "E&xit", false},
};

constexpr FrameMenuItem kEditMenu[] = {
    {kUndo, "&Undo\talt+backspace", false},
    {0, nullptr, false},
    {kCut, "Cu&t", false},
    {kCopy, "&Copy", false},
    {kPaste, "&Paste", false},
    {kSelectAll, "Select &All", false},
    {0, nullptr, false},
    {kFind, "&Find", false},
    {kFindNext, "Find &Next", false},
    {kReplace, "&Replace", false},
    {kFindInFiles, "F&ind in Files", false},
    {kClearSearchMarks, "Clear Find BM\tAlt+X", false},
};

constexpr FrameMenuItem kViewMenu[] = {
    {kToolbarDialog, "&Toolbar", false},
    {kStatusBar, "&Status Bar", true},
    {kWorkbookMode, "&Workbook Mode", true},
    {0, nullptr, false},
    {kChangeFontOrColor, "Change &Font or Color", false},
    {kCustomizeToolbars, "&Customize Toolbars...", false},
    {kShowStatistics, "S&how Statistics", false},
    {kResetToolbars, "&Reset all toolbars", false},
    {0, nullptr, false},
    {kResultsWindow, "&Results Window", true},
};

constexpr FrameMenuItem kProjectMenu[] = {
    {kNewProject, "&New Project", false},
    {kOpenProject, "&Open Project", false},
    {kEditProject, "&Edit Project", false},
    {kSetDefaultProject, "Set &Default Project", false},
    {0, nullptr, false},
    {kSetupDataStructures, "&Setup Data Structures", false},
    {0, nullptr, false},
    {kDeploy, "&Deploy", false},
    {kDeploymentProperties, "Deplo&yment Properties", false},
    {0, nullptr, false},
    {kRun, "&Run\talt/R", false},
    {kValidate, "&Validate source code\talt/V", false},
    {0, nullptr, false},
    {kLaunchTV4GL, "&Launch Tarvex 4GL", false},
};

constexpr FrameMenuItem kToolsMenu[] = {
    {kSystemSettings, "Change &System Settings", false},
    {kKeyMappings, "&Keystroke Function Mappings", false},
    {0, nullptr, false},
    {kJournalRecord, "&Record", true},
    {kPlaybackText, "Playback TVdev.j&tx", true},
    {kPlaybackBinary, "Playback TVdev.jn&l", true},
    {0, nullptr, false},
    {kFunctionUsage, "&View Function Usage Statistics", false},
};

constexpr FrameMenuItem kWindowMenu[] = {
    {kSecondView, "&Second View", false},
    {kCascade, "&Cascade", false},
    {kTile, "&Tile", false},
    {kMaximizeAll, "&Maximize All", false},
    {kArrangeIcons, "&Arrange Icons", false},
};

constexpr FrameMenuItem kHelpMenu[] = {
    {kHelp, "Tarvex TVDEV &Help", false},
    {kCheckForUpdates, "&Check for Updates", false},
    {0, nullptr, false},
    {kOrderingInformation, "&Ordering Information", false},
    {kHomePage, "Tarvex 4GL Home Page", false},
    {0, nullptr, false},
    {kAbout, "&About TVDEV...", false},
};

constexpr FrameMenu kMenus[] = {
    {"&File", kFileMenu},       {"&Edit", kEditMenu},     {"&View", kViewMenu}, {"&Project", kProjectMenu},
    {"&Tools", kToolsMenu},     {"&Window", kWindowMenu}, {"&Help", kHelpMenu},
};

constexpr int32_t kFileButtons[] = {kOpen, kSave, kSaveAll, kOpenInclude, kPurge, kScratchpad, kNew};
constexpr int32_t kFindButtons[] = {kFindDirection,  kFindCombo,   kFind,          kPreviousSearchMark,
                                    kNextSearchMark, kClearSearchMarks, kFindInFiles, kRoutineCombo};
constexpr int32_t kEditButtons[] = {kToggleBookmark,    kPreviousBookmark, kNextBookmark,    kClearAllBookmarks,
                                    kToolbarDivider, kGoToRoutine,      kShowDefinition, kInterruptMacro};
constexpr int32_t kRunButtons[] = {kCommandPrompt, kLaunchTV4GL, kToolbarDivider, kValidate, kDeploy, kRun};

// Toolbar ids: the first is also the View menu's Toolbar command's id.
constexpr FrameToolbar kToolbars[] = {
    {59392, "File", 0, 0, kFileButtons},
    {59397, "Find", 0, 1, kFindButtons},
    {59398, "Edit", 1, 0, kEditButtons},
    {59399, "Run", 1, 1, kRunButtons},
};

constexpr StatusPane kPanes[] = {
    {kPaneMessage, "", 1},     {kPaneLineColumn, "Ln 99999, Col 9999", 1},
    {kPaneFind, "D/F", 3},     {kPaneSelect, "SEL", 3},
    {kPaneMacro, "REC", 3},    {kPaneGold, "Gold", 3},
    {kPaneJournal, "J/R", 3},  {kPaneCaps, "CAP", 1},
    {kPaneNum, "NUM", 1},      {kPaneOverstrike, "OVR", 1},
};

// The indicators' colours (0x00BBGGRR).
constexpr uint32_t kOrange = 0x00B5EA;
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kYellow = 0xFFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

}  // namespace

KeyChord menu_text_key(std::string_view menu_text) {
  const size_t tab = menu_text.find('\t');
  if (tab == std::string_view::npos) return {};
  std::string_view rest = menu_text.substr(tab + 1);
  KeyChord chord;
  for (;;) {
    const size_t cut = rest.find_first_of("+/");
    if (cut == std::string_view::npos || cut == 0 || cut + 1 == rest.size()) break;
    const std::string_view part = rest.substr(0, cut);
    if (same_text(part, "alt")) chord.modifiers |= kKeyAlt;
    else if (same_text(part, "shift")) chord.modifiers |= kKeyShift;
    else if (same_text(part, "ctrl")) chord.modifiers |= kKeyCtrl;
    else return {};
    rest = rest.substr(cut + 1);
  }
  chord.key = key_name(rest);
  if (chord.key.empty()) return {};
  return chord;
}

std::string_view menu_text_label(std::string_view menu_text) { return menu_text.substr(0, menu_text.find('\t')); }

std::string key_chord_text(const KeyChord& chord) {
  std::string text;
  if ((chord.modifiers & kKeyCtrl) != 0) text += "Ctrl+";
  if ((chord.modifiers & kKeyAlt) != 0) text += "Alt+";
  if ((chord.modifiers & kKeyShift) != 0) text += "Shift+";
  return text + chord.key;
}

std::span<const FrameMenu> frame_menus() { return kMenus; }

int32_t command_of_toolkit_menu_id(int32_t id) {
  // The bands commands fall in: 32769-33767 (the program's own), 44768-45767
  // (the editor's) and 57344-61439 (the class library's); no command below
  // 32767 is in them.
  const bool shifted = (id >= 1 && id <= 999) || (id >= 12000 && id <= 12999) || (id >= 24576 && id <= 28671);
  return shifted ? id + kToolkitMenuIdShift : id;
}

const FrameMenuItem* find_frame_menu_item(int32_t id) {
  if (id == 0) return nullptr;
  for (const FrameMenu& menu : kMenus)
    for (const FrameMenuItem& item : menu.items)
      if (item.id == id) return &item;
  return nullptr;
}

const std::vector<FrameAccelerator>& frame_accelerators() {
  static const std::vector<FrameAccelerator> kTable = {
      {{"I", kKeyAlt}, kOpenInclude, true},
      {{"V", kKeyAlt}, kValidate, true},
      {{"R", kKeyAlt}, kRun, true},
      {{"Backspace", kKeyAlt}, kUndo, true},
      {{"Backspace", kKeyShift}, kEditorBackspace, true},
      {{"CapsLock", 0}, kCapsLock, false},
      {{"Esc", 0}, kGoldEscape, true},
      {{"F4", 0}, kNextResult, true},
      {{"F4", kKeyShift}, kPreviousResult, true},
      {{"F8", 0}, kNextPane, true},
      {{"F8", kKeyShift}, kPreviousPane, true},
      {{"NumLock", 0}, kNumLock, false},
      {{"NumLock", kKeyAlt}, kRememberNumLock, false},
      {{"X", kKeyAlt}, kClearSearchMarks, true},
  };
  return kTable;
}

const FrameAccelerator* find_frame_accelerator(int32_t command) {
  for (const FrameAccelerator& row : frame_accelerators())
    if (row.command == command) return &row;
  return nullptr;
}

std::span<const FrameToolbar> frame_toolbars() { return kToolbars; }

const char* toolbar_button_tip(int32_t id) {
  static constexpr struct {
    int32_t id;
    const char* tip;
  } kTips[] = {
      {kOpen, "Open"},
      {kSave, "Save"},
      {kSaveAll, "Save All"},
      {kOpenInclude, "Open Includes"},
      {kPurge, "Purge"},
      {kScratchpad, "Scratchpad"},
      {kNew, "New"},
      {kFindDirection, "Search Direction is Down"},
      {kSearchDirectionUp, "Search Direction is Up"},
      {kFind, "Find"},
      {kPreviousSearchMark, "Previous Search Bookmark"},
      {kNextSearchMark, "Next Search Bookmark"},
      {kClearSearchMarks, "Clear Find"},
      {kFindInFiles, "Find in Files"},
      {kStopFindInFiles, "Stop Find in Files"},
      {kToggleBookmark, "Toggle Bookmarks"},
      {kPreviousBookmark, "Previous Bookmark"},
      {kNextBookmark, "Next Bookmark"},
      {kClearAllBookmarks, "Clear All Bookmarks"},
      {kGoToRoutine, "Go to routine"},
      {kShowDefinition, "Show Definition"},
      {kInterruptMacro, "Break"},
      {kCommandPrompt, "Command Prompt"},
      {kLaunchTV4GL, "Console Window"},
      {kValidate, "Validate"},
      {kDeploy, "Deploy"},
      {kRun, "Run"},
  };
  for (const auto& t : kTips)
    if (t.id == id) return t.tip;
  return "";
}

size_t add_combo_history(std::vector<std::string>* list, const std::string& text, size_t limit) {
  const auto found = std::find(list->begin(), list->end(), text);
  if (found != list->end()) return static_cast<size_t>(found - list->begin());
  list->insert(list->begin(), text);
  if (list->size() > limit) list->resize(limit);
  return 0;
}

namespace {

// `text` cut at each unescaped `separator` ("\\" escapes the next byte).
std::vector<std::string_view> split_escaped(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(text.substr(start));
  return parts;
}

bool is_number(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty() || s.size() > 10) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool bar_layout_text_ok(std::string_view text) {
  static constexpr std::array<std::string_view, 16> kNumbers = {
      "state", "dir",  "layer", "row",  "pos",    "prop",   "bestw",  "besth",
      "minw",  "minh", "maxw",  "maxh", "floatx", "floaty", "floatw", "floath"};
  const std::vector<std::string_view> parts = split_escaped(text, '|');
  if (parts.empty() || parts[0] != "layout2") return false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    if (part.starts_with("dock_size(")) {
      const size_t close = part.find(")=");
      if (close == std::string_view::npos || !is_number(part.substr(close + 2))) return false;
      const std::vector<std::string_view> args = split_escaped(part.substr(10, close - 10), ',');
      if (args.size() != 3 || !std::all_of(args.begin(), args.end(), is_number)) return false;
      continue;
    }
    bool named = false;
    for (std::string_view field : split_escaped(part, ';')) {
      if (field.empty()) continue;
      const size_t eq = field.find('=');
      if (eq == std::string_view::npos) return false;
      const std::string_view key = field.substr(0, eq);
      const std::string_view value = field.substr(eq + 1);
      if (key == "name") {
        named = !value.empty();
      } else if (key != "caption" &&
                 (std::find(kNumbers.begin(), kNumbers.end(), key) == kNumbers.end() || !is_number(value))) {
        return false;
      }
    }
    if (!named) return false;
  }
  return true;
}

std::span<const StatusPane> frame_status_panes() { return kPanes; }

IndicatorLook indicator_look(int32_t pane, const IndicatorState& s) {
  switch (pane) {
    case kPaneGold:
      if (s.gold) return {"Gold", true, kOrange, kBlack};
      break;
    case kPaneMacro:
      if (s.editor_focused && s.recording_macro) return {"REC", true, kMagenta, kYellow};
      if (s.editor_focused && s.macro_error) return {"ERR", true, kMagenta, kYellow};
      break;
    case kPaneFind:
      if (s.editor_focused && s.defining_find) return {"D/F", true, kMagenta, kWhite};
      break;
    case kPaneSelect:
      if (s.editor_focused && s.select_mode) return {"SEL", true, kMagenta, kYellow};
      break;
    case kPaneJournal:
      if (s.journal_recording) return {"J/R", true, kOrange, kBlack};
      if (s.journal_playing) return {"J/P", true, kOrange, kBlack};
      break;
    case kPaneCaps:
      if (s.caps_lock) return {"CAP"};
      break;
    case kPaneNum:
      if (s.num_lock) return {"NUM"};
      break;
    case kPaneOverstrike:
      if (s.overstrike) return {"OVR"};
      break;
    default:
      break;
  }
  return {};
}

}  // namespace tv::ide
