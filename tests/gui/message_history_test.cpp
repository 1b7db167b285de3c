// The message history: what the frame records from the message line, the
// window's size for an empty and for a tall history, opening at the newest
// line, scrolling at the ends, copying selected lines, and error lines in red.
#include "gui/message_history.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/display.h>

#include "gui/frame_fixture.h"
#include "gui/window_capture.h"

namespace tv::gui {
namespace {

class MessageHistoryTest : public FrameTest {
 protected:
  std::unique_ptr<MessageHistory> open(const std::vector<MessageHistoryEntry>& entries) {
    auto w = std::make_unique<MessageHistory>(frame_, entries);
    w->Show();
    pump_events();
    return w;
  }
  static std::vector<MessageHistoryEntry> numbered(int n) {
    std::vector<MessageHistoryEntry> v;
    for (int i = 0; i < n; ++i) v.push_back({i % 3 == 0 ? 1 : 0, "12:00:00  message " + std::to_string(i)});
    return v;
  }
};

TEST_F(MessageHistoryTest, MessageLineTextsAreRecordedWithTheirTime) {
  const size_t before = history$entries().size();
  message_line("one\\ntwo", 0);
  message_line("bad", 1);
  ASSERT_EQ(history$entries().size(), before + 3);
  const auto& h = history$entries();
  EXPECT_EQ(h[before].text.substr(8), "  one");
  EXPECT_EQ(h[before + 1].text.substr(8), "  two");
  EXPECT_EQ(h[before + 2].kind, 1);
  // "%2d:%02d:%02d": the hour blank-padded, minutes and seconds zero-padded.
  const std::string& t = h[before + 2].text;
  EXPECT_TRUE(t[2] == ':' && t[5] == ':') << t;
  EXPECT_TRUE(isdigit(static_cast<unsigned char>(t[1])) && isdigit(static_cast<unsigned char>(t[7]))) << t;
}

TEST_F(MessageHistoryTest, EmptyHistoryIsAsLargeAsItsCaption) {
  auto w = open({});
  const wxSize caption = w->GetTextExtent("Message History");
  EXPECT_EQ(w->content_size(), wxSize(caption.x + 20, caption.y));
  EXPECT_EQ(w->GetClientSize(), w->content_size());
  EXPECT_EQ(w->list()->count(), 0u);
}

TEST_F(MessageHistoryTest, TallHistoryOpensAtTheNewestAndStopsAtTheEnds) {
  const wxSize screen = wxGetDisplaySize();
  auto w = open(numbered(400));
  LineList* list = w->list();
  EXPECT_LE(w->GetClientSize().y, screen.y / 2);
  const size_t last_top = 400u - static_cast<size_t>(list->lines_per_page());
  EXPECT_EQ(list->first_visible_line(), last_top);
  w->scroll(LineList::Scroll::kBottom);  // Ctrl+End at the bottom changes nothing
  EXPECT_EQ(list->first_visible_line(), last_top);
  w->scroll(LineList::Scroll::kPageUp);
  EXPECT_EQ(list->first_visible_line(), last_top - static_cast<size_t>(list->lines_per_page() - 1));
  w->scroll(LineList::Scroll::kTop);
  w->scroll(LineList::Scroll::kPageUp);  // Page Up at the top changes nothing
  w->scroll(LineList::Scroll::kLineUp);
  EXPECT_EQ(list->first_visible_line(), 0u);
  w->scroll(LineList::Scroll::kLineDown);
  EXPECT_EQ(list->first_visible_line(), 1u);
}

TEST_F(MessageHistoryTest, CopyJoinsTheSelectedLines) {
  auto w = open({{0, "a"}, {1, "b"}, {0, "c"}, {0, "d"}});
  LineList* list = w->list();
  wxString copied = "untouched";
  list->clipboard_sink = [&](const wxString& t) { copied = t; };
  list->copy_selection();
  EXPECT_EQ(copied, "");
  list->select_only(0);
  // Shift+click on line 2 extends the selection to three lines.
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetPosition(wxPoint(3, 2 * list->line_height() + 1));
  click.SetShiftDown(true);
  list->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(list->selected_count(), 3u);
  list->copy_selection();
  EXPECT_EQ(copied, "a\r\nb\r\nc");
  list->select_all();
  EXPECT_EQ(list->selected_count(), 4u);
  list->deselect_all();
  EXPECT_EQ(list->selected_count(), 0u);
}

TEST_F(MessageHistoryTest, ErrorLinesAreRedAndInvertedWhenSelected) {
  std::vector<MessageHistoryEntry> entries = {{1, "ERROR ERROR ERROR"}, {0, "fine fine fine"}, {1, "ERROR ERROR ERROR"}};
  auto w = open(entries);
  LineList* list = w->list();
  list->select_only(2);
  list->Refresh();
  list->Update();
  pump_events();
  const int h = list->line_height();
  const wxRect area(list->GetScreenPosition(), wxSize(list->GetTextExtent("ERROR ERROR ERROR").x, 3 * h));
  const wxImage shot = capture_screen(area);
  auto count = [&](int row, auto pred) {
    int n = 0;
    for (int y = row * h; y < (row + 1) * h; ++y)
      for (int x = 0; x < shot.GetWidth(); ++x)
        if (pred(pixel(shot, x, y))) ++n;
    return n;
  };
  auto red = [](const wxColour& c) { return c.Red() > 200 && c.Green() < 80 && c.Blue() < 80; };
  auto cyan = [](const wxColour& c) { return c.Red() < 80 && c.Green() > 200 && c.Blue() > 200; };
  auto black = [](const wxColour& c) { return c.Red() < 40 && c.Green() < 40 && c.Blue() < 40; };
  EXPECT_GT(count(0, red), 10);    // an error line: red text
  EXPECT_EQ(count(1, red), 0);     // information: black text
  EXPECT_GT(count(1, black), 10);
  EXPECT_GT(count(2, cyan), 10);   // the selected error line: inverted red
  EXPECT_GT(count(2, black), count(2, cyan));  // on black
}

}  // namespace
}  // namespace tv::gui
