// The input screen (7034) and the input area (7083) as windows of a main
// frame: placed over the console cells of their fields, keys delivered as
// the toolkit delivers them, answers and the echo in the request, and the
// cancel of 7033.
#include <wx/button.h>
#include <wx/window.h>

#include <string>

#include "channels/key_table.h"
#include "console/screen_editing.h"
#include "console/screen_forms.h"
#include "gui/console_view.h"
#include "tests/gui/frame_fixture.h"

namespace tv::gui {
namespace {

wxWindow* child_named(wxWindow* parent, const char* name) {
  for (wxWindow* w : parent->GetChildren())
    if (w->GetName() == name && w->IsShown()) return w;
  return nullptr;
}

void key_down(wxWindow* w, int key) {
  wxKeyEvent e(wxEVT_KEY_DOWN);
  e.m_keyCode = key;
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

void type(wxWindow* w, const std::string& text) {
  for (char c : text) {
    wxKeyEvent e(wxEVT_CHAR);
    e.m_keyCode = static_cast<unsigned char>(c);
    e.m_uniChar = static_cast<unsigned char>(c);
    e.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(e);
  }
}

class InputScreenWindow : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    channels::keys$init_table();
  }
};

TEST_F(InputScreenWindow, FieldsAtTheirCellsAndAnswers) {
  console::SformChain chain;
  ASSERT_EQ(console::sform$parse(chain, "Name: <@@@@> Date: <at 4,20:##/##>"), 0);
  console::sform$apply_defaults(chain, "Ann");
  console::ScreenRequest r;
  r.chain = &chain;
  r.cursor_row = 2;
  r.cursor_col = 3;
  request(7034, 0, address(&r));
  CTRVView* view = frame_->view();
  wxWindow* screen = child_named(view, "input screen");
  ASSERT_NE(screen, nullptr);
  // The window spans from the cursor's cell (row 2, column 3) to the end of
  // the positioned field (row 4, column 20 + 5 cells), with a 4-pixel border.
  const int cw = view->CellWidth(), rh = view->RowHeight();
  EXPECT_EQ(screen->GetPosition(), wxPoint(3 + 2 * cw - 4, rh - 4));
  EXPECT_EQ(screen->GetSize(), wxSize((24 - 2) * cw + 8, 3 * rh + 8));
  // "Ann" is replaced by the first key; Tab goes to the date, whose first
  // stub passes on when full; Enter is OK.
  type(screen, "Bob");
  key_down(screen, WXK_TAB);
  type(screen, "1224");
  EXPECT_FALSE(r.ok);
  key_down(screen, WXK_RETURN);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(chain[1].value, "Bob");
  EXPECT_EQ(chain[2].value, "1224");
  EXPECT_EQ(r.words.terminator, 13);
  // The echo: every piece at its cell.
  ASSERT_EQ(r.echo.size(), 6u);
  EXPECT_EQ(r.echo[0].text, "Name: ");
  EXPECT_EQ(r.echo[1].text, "Bob ");
  EXPECT_EQ(r.echo[1].col, 9);
  EXPECT_EQ(r.echo[3].row, 4);
  EXPECT_EQ(r.echo[3].col, 20);
  EXPECT_EQ(r.echo[3].text, "12");
  EXPECT_TRUE(pump_until([&] { return child_named(view, "input screen") == nullptr; }));
}

TEST_F(InputScreenWindow, RefusedKeysAndCancel) {
  console::SformChain chain;
  ASSERT_EQ(console::sform$parse(chain, "Qty: <digits:###>"), 0);
  console::sform$apply_defaults(chain, "");
  console::ScreenRequest r;
  r.chain = &chain;
  request(7034, 0, address(&r));
  wxWindow* screen = child_named(frame_->view(), "input screen");
  ASSERT_NE(screen, nullptr);
  type(screen, "4x");
  // The refusal is on the message line (the title shows it).
  EXPECT_NE(frame_->GetTitle().Find("Digits only, please!"), wxNOT_FOUND);
  key_down(screen, WXK_F1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.words.help, 1);
  EXPECT_EQ(r.words.terminator, 172);
  // A second screen, closed by the frame (7033).
  console::ScreenRequest again;
  again.chain = &chain;
  EXPECT_TRUE(pump_until([&] { return child_named(frame_->view(), "input screen") == nullptr; }));
  request(7034, 0, address(&again));
  ASSERT_NE(child_named(frame_->view(), "input screen"), nullptr);
  request(7033);
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(again.echo.empty());
}

TEST_F(InputScreenWindow, AreaOverItsCellsWithButtons) {
  console::InputAreaRequest r;
  r.default_text = "old";
  r.first_row = 3;
  r.last_row = 4;
  r.first_col = 5;
  r.last_col = 40;
  request(7083, 0, address(&r));
  CTRVView* view = frame_->view();
  wxWindow* area = child_named(view, "input area");
  ASSERT_NE(area, nullptr);
  wxWindow* text = child_named(area, "input area text");
  ASSERT_NE(text, nullptr);
  // The text region covers rows 3 and 4, columns 5 to 40.
  const int cw = view->CellWidth(), rh = view->RowHeight();
  EXPECT_EQ(text->GetSize(), wxSize(36 * cw, 2 * rh));
  EXPECT_EQ(area->GetPosition().y + text->GetPosition().y, 2 * rh);
  std::string labels;
  wxButton* back = nullptr;
  for (wxWindow* w : area->GetChildren())
    if (auto* b = dynamic_cast<wxButton*>(w)) {
      labels += b->GetLabel().ToStdString() + " ";
      if (b->GetLabel() == "Back") back = b;
    }
  EXPECT_EQ(labels, "Done Back Exit Help ");
  // Typing replaces the selected default; Enter opens the second line.
  type(text, "new");
  key_down(text, WXK_RETURN);
  type(text, "two");
  ASSERT_NE(back, nullptr);
  wxCommandEvent press(wxEVT_BUTTON, back->GetId());
  press.SetEventObject(back);
  back->GetEventHandler()->ProcessEvent(press);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.words.back, 1);
  EXPECT_TRUE(r.result.empty());
  EXPECT_TRUE(pump_until([&] { return child_named(view, "input area") == nullptr; }));
  // Again, finished by Enter on the last row.
  console::InputAreaRequest done;
  done.first_row = done.last_row = 2;
  done.first_col = 1;
  done.last_col = 10;
  request(7083, 0, address(&done));
  wxWindow* second = child_named(view, "input area");
  ASSERT_NE(second, nullptr);
  wxWindow* second_text = child_named(second, "input area text");
  type(second_text, "answer");
  key_down(second_text, WXK_RETURN);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.result, "answer");
}

}  // namespace
}  // namespace tv::gui
