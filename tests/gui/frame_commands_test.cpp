// The frame's commands: the accelerator table (first match wins, modifiers
// exact), the key commands' type-ahead codes, the menu bar's commands for the
// message history on the clipboard, the Trace toggle reaching the status
// switches at the run loop's pause, and the about box and the help page
// through the platform's dialogs.
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/defs.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <optional>
#include <string>
#include <vector>

#include "console/status_area.h"
#include "gui/components.h"
#include "gui/frame_commands.h"
#include "channels/channels.h"
#include "channels/console_channel.h"
#include <wx/dcmemory.h>

#include "gui/console_print.h"
#include "gui/native_dialogs.h"
#include "gui/own_controls.h"
#include "runtime/pass_process.h"
#include "tests/gui/frame_fixture.h"

namespace tv::gui {
namespace {

class AnsweringDialogs : public NativeDialogs {
 public:
  std::vector<wxString> messages;
  std::optional<AboutTexts> about;
  std::optional<wxColour> choose_colour(wxWindow*, const wxColour&) override { return std::nullopt; }
  std::optional<std::pair<wxString, int>> choose_font(wxWindow*, const wxString&, int) override {
    return std::nullopt;
  }
  void message_box(wxWindow*, const wxString& text) override { messages.push_back(text); }
  void about_box(wxWindow*, const AboutTexts& texts) override { about = texts; }
  std::vector<wxString> font_families() override { return {}; }
  // The print dialog answered: what was asked, with the job's lines and the
  // orientation the settings carried.
  struct PrintCall {
    bool prompt;
    std::vector<std::string> lines;
    wxPrintOrientation orientation;
  };
  std::vector<PrintCall> prints;
  int setups = 0;
  // Asked, it answers with the printer "office".
  bool print(wxWindow*, wxPrintout& printout, wxPrintDialogData& data, bool prompt) override {
    prints.push_back({prompt, static_cast<ConsolePrintout&>(printout).lines(), data.GetPrintData().GetOrientation()});
    if (prompt) data.GetPrintData().SetPrinterName("office");
    return true;
  }
  // Page set-up answered with landscape paper.
  bool page_setup(wxWindow*, wxPageSetupDialogData& data) override {
    ++setups;
    data.GetPrintData().SetOrientation(wxLANDSCAPE);
    return true;
  }
};

TEST(Accelerators, KeysBecomeTheFirstMatchingCommand) {
  const int none = 0, ctrl = wxMOD_CONTROL, alt = wxMOD_ALT, shift = wxMOD_SHIFT;
  struct {
    const char* what;
    int key, modifiers, command;
  } cases[] = {
      {"Ctrl+A select all", 'A', ctrl, command::kSelectAll},
      {"lower-case letters too", 'c', ctrl, command::kCopy},
      {"Alt+B break", 'B', alt, command::kBreak},
      {"Ctrl+M messages to the clipboard", 'M', ctrl, command::kMessagesToClipboard},
      {"Ctrl+T copy all text", 'T', ctrl, command::kCopyAll},
      {"F6: its first entry, next pane", WXK_F6, none, command::kNextPane},
      {"Shift+F6 previous pane", WXK_F6, shift, command::kPreviousPane},
      {"F10", WXK_F10, none, command::kF1 + 9},
      {"keypad 5 with Num Lock on", WXK_NUMPAD5, none, command::kKeypad0 + 5},
      {"Shift+Tab", WXK_TAB, shift, command::kShiftTab},
      {"Shift+Insert paste", WXK_INSERT, shift, command::kPaste},
      {"Ctrl+Insert copy", WXK_INSERT, ctrl, command::kCopy},
      {"Alt+Backspace undo", WXK_BACK, alt, command::kUndo},
      {"Shift+Delete cut", WXK_DELETE, shift, command::kCut},
      {"modifiers compared exactly: Ctrl+Shift+C", 'C', ctrl | shift, -1},
      {"a plain letter is typed", 'A', none, -1},
      {"Delete alone is not in the table", WXK_DELETE, none, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(accelerator$command(c.key, c.modifiers), c.command) << c.what;
}

TEST(Accelerators, KeyCommandsGiveTheirTypeAheadCodes) {
  struct {
    int command, code;
  } cases[] = {{command::kCtrlH, 8},       {command::kBackspace, 127}, {command::kTab, 9},
               {command::kShiftTab, 139},  {command::kF1, 172},        {command::kF12, 183},
               {command::kUp, 168},        {command::kDown, 169},      {command::kLeft, 170},
               {command::kRight, 171},     {command::kKeypad0 + 5, '5'}, {command::kKeypadMinus, '-'},
               {command::kNextPane, -1},   {command::kCopy, -1}};
  for (const auto& c : cases) EXPECT_EQ(command$key_code(c.command), c.code) << c.command;
}

TEST(RunModePlacement, RightEdgeAndAboveTheMiddle) {
  struct {
    wxSize window, screen;
    wxPoint want;
  } cases[] = {
      {{400, 301}, {1280, 1024}, {880, 512 - 151 - 20}},  // half the height rounded up
      {{400, 300}, {1280, 1024}, {880, 512 - 150 - 20}},
      {{600, 1000}, {1280, 1024}, {680, 0}},  // never above the screen's top
  };
  for (const auto& c : cases) EXPECT_EQ(run_mode_origin(c.window, c.screen), c.want) << c.window.GetHeight();
}

class FrameCommands : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    set_native_dialogs(&dialogs_);
    history$free(*frame_);
  }
  void TearDown() override {
    set_native_dialogs(nullptr);
    FrameTest::TearDown();
  }
  AnsweringDialogs dialogs_;
};

TEST_F(FrameCommands, TheMenuBarCarriesTheCommands) {
  wxMenuBar* bar = frame_->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  for (int id : {command::kExit, command::kStatusBar, command::kPrintSetup, command::kPrint, command::kPrintPreview, command::kCopy, command::kPaste, command::kSelectAll, command::kCopyAll,
                 command::kMessagesToClipboard, command::kHistory, command::kResetWindows, command::kFonts,
                 command::kColors, command::kBreak, command::kTrace, command::kHelp, command::kAbout})
    EXPECT_NE(bar->FindItem(menu$id(id)), nullptr) << id;
  // Commands without a handler in the console do nothing.
  EXPECT_FALSE(frame$command(*frame_, command::kNextPane));
  EXPECT_FALSE(frame$command(*frame_, command::kUndo));
}

TEST_F(FrameCommands, ToolbarButtonsRunTheirCommands) {
  wxToolBar* bar = frame_->GetToolBar();
  ASSERT_NE(bar, nullptr);
  for (int id : {command::kCopy, command::kPaste, command::kCopyAll, command::kMessagesToClipboard,
                 command::kHistory, command::kFonts, command::kColors, command::kPrint, command::kBreak,
                 command::kAbout})
    EXPECT_NE(bar->FindById(menu$id(id)), nullptr) << id;
  // A click on the about button reaches the frame's command routing.
  wxCommandEvent click(wxEVT_TOOL, menu$id(command::kAbout));
  click.SetEventObject(bar);
  bar->ProcessWindowEvent(click);
  EXPECT_TRUE(dialogs_.about.has_value());
}

TEST_F(FrameCommands, PrintCommandsPrintTheConsolesScreenWithTheChosenSettings) {
  channels::channel$init();
  channels::console$set_has_window(true);
  ASSERT_EQ(channels::lun$print_text(0, "first line", 2), 0);
  ASSERT_EQ(channels::lun$print_text(0, "  second line   ", 2), 0);
  ASSERT_TRUE(frame$command(*frame_, command::kPrintDirect));
  ASSERT_TRUE(frame$command(*frame_, command::kPrint));
  ASSERT_TRUE(frame$command(*frame_, command::kPrintSetup));
  ASSERT_TRUE(frame$command(*frame_, command::kPrintDirect));
  channels::console$set_has_window(false);
  channels::channel$reset_for_tests();
  ASSERT_EQ(dialogs_.prints.size(), 3u);
  // Print direct before any printer was chosen asks, as Print does; the job
  // is the screen's rows, trailing blanks and empty rows dropped.
  EXPECT_TRUE(dialogs_.prints[0].prompt);
  EXPECT_EQ(dialogs_.prints[0].lines, (std::vector<std::string>{"first line", "  second line"}));
  EXPECT_TRUE(dialogs_.prints[1].prompt);
  // Then it does not ask: the printer chosen, on the page chosen in Print Setup.
  EXPECT_EQ(dialogs_.setups, 1);
  EXPECT_FALSE(dialogs_.prints[2].prompt);
  EXPECT_EQ(dialogs_.prints[2].orientation, wxLANDSCAPE);
}

TEST_F(FrameCommands, StatusBarCommandHidesAndShowsTheBar) {
  wxStatusBar* status = frame_->GetStatusBar();
  ASSERT_NE(status, nullptr);
  wxMenuBar* bar = frame_->GetMenuBar();
  EXPECT_TRUE(status->IsShown());
  EXPECT_TRUE(bar->IsChecked(menu$id(command::kStatusBar)));
  const int height = frame_->GetClientSize().GetHeight();
  ASSERT_TRUE(frame$command(*frame_, command::kStatusBar));
  pump_events();
  EXPECT_FALSE(status->IsShown());
  EXPECT_FALSE(bar->IsChecked(menu$id(command::kStatusBar)));
  EXPECT_GT(frame_->GetClientSize().GetHeight(), height) << "the console takes the bar's room";
  ASSERT_TRUE(frame$command(*frame_, command::kStatusBar));
  pump_events();
  EXPECT_TRUE(status->IsShown());
  EXPECT_TRUE(bar->IsChecked(menu$id(command::kStatusBar)));
  EXPECT_EQ(frame_->GetClientSize().GetHeight(), height);
}

TEST_F(FrameCommands, FlyByHelpStandsInTheMessagePaneInBlackThenTheTextComesBack) {
  status_bar$set_message(*frame_, "Immediate", 0x0000FF);  // red (colours are 0xBBGGRR)
  auto* status = dynamic_cast<ColorStatusBar*>(frame_->GetStatusBar());
  ASSERT_NE(status, nullptr);
  const wxColour own = status->pane(0).text;
  ASSERT_NE(own, *wxBLACK);
  // A highlighted menu item.
  wxMenuEvent highlight(wxEVT_MENU_HIGHLIGHT, menu$id(command::kCopy));
  frame_->ProcessWindowEvent(highlight);
  EXPECT_EQ(status->GetStatusText(0), "Copy the selection to the clipboard");
  EXPECT_EQ(status->pane(0).text, *wxBLACK);
  wxMenuEvent closed(wxEVT_MENU_CLOSE, wxID_ANY);
  frame_->ProcessWindowEvent(closed);
  EXPECT_EQ(status->GetStatusText(0), "Immediate");
  EXPECT_EQ(status->pane(0).text, own);
  // The pointer over a tool: its menu item's text.
  wxToolBar* tools = frame_->GetToolBar();
  ASSERT_NE(tools, nullptr);
  tools->OnMouseEnter(menu$id(command::kAbout));
  EXPECT_EQ(status->GetStatusText(0), "Show the version of Tarvex");
  tools->OnMouseEnter(wxID_ANY);
  EXPECT_EQ(status->GetStatusText(0), "Immediate");
  // Every menu item has a help text.
  for (size_t m = 0; m < frame_->GetMenuBar()->GetMenuCount(); ++m) {
    for (wxMenuItem* item : frame_->GetMenuBar()->GetMenu(m)->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      EXPECT_FALSE(item->GetHelp().empty()) << item->GetItemLabelText();
    }
  }
}

TEST(ConsolePrintout, LinesFillPagesAndLongLinesAreScaledToTheWidth) {
  // A page of 600 x 400 device units: short lines keep their size, the
  // pages follow from the lines per page; a line of 300 columns is scaled
  // down so that it fits, which puts more lines on a page.
  wxBitmap page(600, 400);
  wxMemoryDC dc(page);
  std::vector<std::string> lines(130, "text");
  ConsolePrintout narrow(lines);
  narrow.SetDC(&dc);
  narrow.OnPreparePrinting();
  const int per_page = narrow.lines_per_page();
  ASSERT_GT(per_page, 5);
  int min_page = 0, max_page = 0, from = 0, to = 0;
  narrow.GetPageInfo(&min_page, &max_page, &from, &to);
  EXPECT_EQ(max_page, (130 + per_page - 1) / per_page);
  EXPECT_TRUE(narrow.HasPage(max_page));
  EXPECT_FALSE(narrow.HasPage(max_page + 1));
  EXPECT_TRUE(narrow.OnPrintPage(1));
  lines[0] = std::string(300, 'x');
  ConsolePrintout wide(lines);
  wide.SetDC(&dc);
  wide.OnPreparePrinting();
  EXPECT_GT(wide.lines_per_page(), per_page * 2);
  dc.SelectObject(wxNullBitmap);
}

TEST_F(FrameCommands, MessagesGoToTheClipboardOneLineEachInOrder) {
  message_line("first");
  message_line("second\\nthird", 1);
  const std::string text = messages$clipboard_text();
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  ASSERT_EQ(lines.size(), 3u) << text;
  const char* want[] = {"first", "second", "third"};
  for (int i = 0; i < 3; ++i) {
    // "hh:mm:ss  text"
    EXPECT_EQ(lines[i].substr(lines[i].size() - std::string(want[i]).size()), want[i]);
    EXPECT_EQ(lines[i].substr(8, 2), "  ") << lines[i];
  }
  ASSERT_TRUE(frame$command(*frame_, command::kMessagesToClipboard));
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  ASSERT_TRUE(wxTheClipboard->GetData(data));
  wxTheClipboard->Close();
  EXPECT_EQ(data.GetText().ToStdString(), text);
}

TEST_F(FrameCommands, TraceTogglesDebugModeAndTheTraceAtThePause) {
  console::status$set_debug(0);
  ASSERT_TRUE(frame$command(*frame_, command::kTrace));
  EXPECT_EQ(console::status$trace(), 0) << "the switch waits for the run loop";
  EXPECT_TRUE(frame_->GetMenuBar()->IsChecked(menu$id(command::kTrace)));
  trace$apply_pending();
  EXPECT_EQ(console::status$debug(), 1);
  EXPECT_EQ(console::status$trace(), 1);
  trace$apply_pending();  // nothing pending: unchanged
  EXPECT_EQ(console::status$trace(), 1);
  ASSERT_TRUE(frame$command(*frame_, command::kTrace));
  EXPECT_FALSE(frame_->GetMenuBar()->IsChecked(menu$id(command::kTrace)));
  trace$apply_pending();
  EXPECT_EQ(console::status$debug(), 0);
  EXPECT_EQ(console::status$trace(), 0);
}

TEST_F(FrameCommands, AboutBoxShowsTheVersionTexts) {
  ASSERT_TRUE(frame$command(*frame_, command::kAbout));
  ASSERT_TRUE(dialogs_.about.has_value());
  EXPECT_FALSE(dialogs_.about->product.empty());
  EXPECT_FALSE(dialogs_.about->version.empty());
  EXPECT_FALSE(dialogs_.about->build.empty());
}

TEST_F(FrameCommands, HelpThatCannotOpenSaysSoWithTheErrorCode) {
  runtime::PassSettings saved = runtime::pass_settings();
  struct {
    const char* opener;
    bool fails;
    const char* code;
  } cases[] = {{"true", false, ""}, {"false", true, "error code 1"}, {"/nonexistent/opener", true, "error code 2"}};
  for (const auto& c : cases) {
    dialogs_.messages.clear();
    runtime::pass_settings().opener = c.opener;
    ASSERT_TRUE(frame$command(*frame_, command::kHelp));
    if (!c.fails) {
      EXPECT_TRUE(dialogs_.messages.empty()) << c.opener;
      continue;
    }
    ASSERT_EQ(dialogs_.messages.size(), 1u) << c.opener;
    const std::string m = dialogs_.messages[0].ToStdString();
    EXPECT_EQ(m.rfind("Unable to open help file ", 0), 0u) << m;
    EXPECT_NE(m.find("tarvex.html - "), std::string::npos) << m;
    EXPECT_EQ(m.substr(m.size() - std::string(c.code).size()), c.code) << m;
  }
  runtime::pass_settings() = saved;
}

}  // namespace
}  // namespace tv::gui
