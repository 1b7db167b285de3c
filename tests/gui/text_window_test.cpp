// Text windows on the toolkit: the line limit and the horizontal extent, an
// open last line, the placement, painting in bursts, the scroll keys, the
// close box, and copying selected lines.
#include "gui/text_window.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/uiaction.h>

#include "gui/window_test_support.h"

namespace tv::gui {
namespace {

class TextWindows : public ::testing::Test {
 protected:
  TextWindow* open(const TextWindow::Params& p) {
    window_ = new TextWindow(nullptr, p, test_console_font(), [this](TextWindow* w) { closed_.push_back(w); });
    pump_events();
    return window_;
  }
  void TearDown() override {
    if (window_ != nullptr && closed_.empty()) window_->close_by_program();
    pump_events();
  }
  static std::vector<std::string> lines_of(const LineList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.count(); ++i) out.push_back(list.text(i).ToStdString());
    return out;
  }
  TextWindow* window_ = nullptr;
  std::vector<TextWindow*> closed_;
};

TEST_F(TextWindows, LineLimitKeepsTheNewestAndTheExtentFollowsTheWidest) {
  TextWindow::Params p;
  p.title = "Limit";
  p.max_lines = 3;
  TextWindow* w = open(p);
  const std::vector<std::string> texts = {std::string(40, 'w'), "a", "bb", std::string(10, 'c'), "d"};
  std::vector<int> extent_after;
  for (const std::string& t : texts) {
    w->write_text(t, true);
    extent_after.push_back(w->list()->horizontal_extent());
  }
  EXPECT_EQ(lines_of(*w->list()), (std::vector<std::string>{"bb", std::string(10, 'c'), "d"}));
  ASSERT_EQ(w->line_widths().size(), 3u);
  // While the 40-character line is kept it is the widest; once it has dropped
  // out the extent is the widest of the lines left.
  EXPECT_EQ(extent_after[2], extent_after[0]);
  EXPECT_LT(extent_after[3], extent_after[0]);
  EXPECT_EQ(w->list()->horizontal_extent(), w->line_widths()[1]);
  EXPECT_EQ(w->widest_line(), w->line_widths()[1]);
  EXPECT_GT(w->line_widths()[1], w->line_widths()[0]);
}

TEST_F(TextWindows, OpenLastLineIsContinued) {
  TextWindow* w = open(TextWindow::Params{});
  w->write_text("Total: ", false);
  EXPECT_TRUE(w->last_line_open());
  w->write_text("42", true);
  w->write_text("next", true);
  EXPECT_EQ(lines_of(*w->list()), (std::vector<std::string>{"Total: 42", "next"}));
  EXPECT_EQ(w->line_widths().size(), 2u);
}

TEST_F(TextWindows, SizeInCharactersAndPlacement) {
  const wxSize screen = wxGetDisplaySize();
  struct Case {
    const char* what;
    int top, left;
    bool centred;
  } cases[] = {
      {"given", 40, 30, false},
      {"default", -1, -1, true},
      {"below the screen", screen.y + 10, 30, true},
      {"right of the screen", 40, screen.x + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextWindow::Params p;
    p.width = 30;
    p.height = 5;
    p.top = c.top;
    p.left = c.left;
    TextWindow* w = open(p);
    const wxSize client = w->GetClientSize();
    EXPECT_EQ(client.x, 30 * w->list()->char_width());
    EXPECT_EQ(client.y, 5 * w->list()->line_height());
    const wxPoint at = w->GetPosition();
    if (c.centred) {
      EXPECT_EQ(at.x, (screen.x - client.x) / 2);
      EXPECT_EQ(at.y, (screen.y - client.y) / 2);
    } else {
      EXPECT_EQ(at.x, c.left);
      EXPECT_EQ(at.y, c.top);
    }
    w->close_by_program();
    pump_events();
    closed_.clear();
    window_ = nullptr;
  }
}

TEST_F(TextWindows, BurstTurnsPaintingOffUntilItEnds) {
  TextWindow* w = open(TextWindow::Params{});
  for (int i = 0; i < 2000; ++i) w->write_text("line " + std::to_string(i), true);
  EXPECT_FALSE(w->list()->painting());
  EXPECT_TRUE(w->scroll_pending());
  // The repaint timer turns it on again once the lines stop.
  EXPECT_TRUE(pump_until([&] { return w->list()->painting(); }));
  // 7110: to the end, so the newest line is in view.
  w->scroll_to_end_if_pending();
  EXPECT_FALSE(w->scroll_pending());
  EXPECT_TRUE(pump_until([&] {
    return w->list()->first_visible_line() + static_cast<size_t>(w->list()->lines_per_page()) >= 2000;
  }));
}

TEST_F(TextWindows, KeysScrollDownAndSideways) {
  TextWindow::Params p;
  p.width = 20;
  p.height = 5;
  TextWindow* w = open(p);
  for (int i = 0; i < 50; ++i) w->write_text(std::string(80, 'x') + std::to_string(i), true);
  pump_until([&] { return w->list()->painting(); });
  LineList* list = w->list();
  list->SetFocus();
  wxUIActionSimulator sim;
  sim.MouseMove(list->GetScreenRect().GetPosition() + wxPoint(5, 5));  // the pointer's window has the keyboard
  pump_events();
  sim.Char(WXK_DOWN);
  EXPECT_TRUE(pump_until([&] { return list->first_visible_line() == 1; }));
  sim.Char(WXK_RIGHT);
  EXPECT_TRUE(pump_until([&] { return list->horizontal_position() == list->char_width(); }));
  sim.Char(WXK_END, wxMOD_CONTROL);
  EXPECT_TRUE(pump_until([&] { return list->first_visible_line() == 50u - static_cast<size_t>(list->lines_per_page()); }));
  sim.Char(WXK_PAGEUP);
  EXPECT_TRUE(pump_until([&] {
    return list->first_visible_line() == 50u - static_cast<size_t>(list->lines_per_page()) -
                                             static_cast<size_t>(list->lines_per_page() - 1);
  }));
}

TEST_F(TextWindows, CtrlCCopiesTheSelectedLines) {
  TextWindow* w = open(TextWindow::Params{});
  for (const char* t : {"one", "two", "three", "four"}) w->write_text(t, true);
  pump_until([&] { return w->list()->painting(); });
  LineList* list = w->list();
  wxString copied = "untouched";
  list->clipboard_sink = [&](const wxString& text) { copied = text; };
  list->SetFocus();
  wxUIActionSimulator sim;
  const wxPoint origin = list->GetScreenRect().GetPosition();
  const int h = list->line_height();
  sim.MouseMove(origin + wxPoint(5, h / 2 + h));  // "two"
  sim.MouseClick();
  sim.MouseMove(origin + wxPoint(5, h / 2 + 3 * h));  // Shift+click "four"
  sim.KeyDown(WXK_SHIFT);
  sim.MouseClick();
  sim.KeyUp(WXK_SHIFT);
  EXPECT_TRUE(pump_until([&] { return list->selected_count() == 3; }));
  sim.Char('c', wxMOD_CONTROL);
  EXPECT_TRUE(pump_until([&] { return copied != "untouched"; }));
  EXPECT_EQ(copied, "two\r\nthree\r\nfour");
  // Nothing selected copies an empty text.
  list->deselect_all();
  list->copy_selection();
  EXPECT_EQ(copied, "");
}

TEST_F(TextWindows, CloseBoxClosesUnlessNoclose) {
  TextWindow::Params p;
  p.noclose = true;
  TextWindow* w = open(p);
  EXPECT_FALSE(w->HasFlag(wxCLOSE_BOX));
  EXPECT_FALSE(w->Close(false));  // the user's close is refused
  EXPECT_TRUE(closed_.empty());
  w->close_by_program();
  pump_events();
  EXPECT_EQ(closed_, (std::vector<TextWindow*>{w}));
  window_ = nullptr;
  closed_.clear();
  TextWindow* v = open(TextWindow::Params{});
  EXPECT_TRUE(v->HasFlag(wxCLOSE_BOX));
  EXPECT_TRUE(v->Close(false));
  pump_events();
  EXPECT_EQ(closed_, (std::vector<TextWindow*>{v}));
}

}  // namespace
}  // namespace tv::gui
