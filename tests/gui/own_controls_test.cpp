// The own controls: the status bar's pane frames (raised, sunken, none), a
// disabled pane's grey text, the size grip only when not maximised, the
// message pane's colour, the colour button's label colours, and the
// transparent bitmap.
#include "gui/own_controls.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "gui/color_button.h"
#include "gui/components.h"
#include "gui/frame_fixture.h"

namespace tv::gui {
namespace {

wxColour at(const wxImage& i, int x, int y) { return wxColour(i.GetRed(x, y), i.GetGreen(x, y), i.GetBlue(x, y)); }

class StatusBarTest : public FrameTest {
 protected:
  ColorStatusBar* bar() { return dynamic_cast<ColorStatusBar*>(frame_->GetStatusBar()); }
  wxImage drawn(bool maximised) {
    const wxSize size = bar()->GetClientSize();
    wxBitmap bitmap(size);
    wxMemoryDC dc(bitmap);
    bar()->draw(dc, size, maximised);
    dc.SelectObject(wxNullBitmap);
    return bitmap.ConvertToImage();
  }
};

TEST_F(StatusBarTest, PaneFramesByStyle) {
  ASSERT_NE(bar(), nullptr);
  ASSERT_EQ(bar()->pane_count(), 6u);
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  ASSERT_NE(shadow, light);
  struct Case {
    const char* what;
    bool no_borders, pop_out;
    wxColour top_left, bottom;
  } cases[] = {
      {"normal: sunken", false, false, shadow, *wxWHITE},
      {"pop-out alone: sunken", false, true, shadow, *wxWHITE},
      {"no borders and pop-out: raised", true, true, light, shadow},
      {"no borders alone: no frame", true, false, face, face},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StatusPaneInfo& p = bar()->pane(1);
    p.no_borders = c.no_borders;
    p.pop_out = c.pop_out;
    wxRect r;
    ASSERT_TRUE(bar()->GetFieldRect(1, r));
    const wxImage img = drawn(true);
    EXPECT_EQ(at(img, r.x, r.y + 2), c.top_left);
    EXPECT_EQ(at(img, r.x + r.width / 2, r.y + r.height - 2), c.bottom);
  }
}

TEST_F(StatusBarTest, DisabledPaneIsGreyAndTheGripOnlyWhenNotMaximised) {
  StatusPaneInfo& p = bar()->pane(0);
  p.text = *wxRED;
  p.disabled = true;
  bar()->SetStatusText("XXXXXXXXXX", 0);
  wxRect r;
  ASSERT_TRUE(bar()->GetFieldRect(0, r));
  auto count = [&](const wxImage& img, auto pred) {
    int n = 0;
    for (int y = r.y; y < r.GetBottom(); ++y)
      for (int x = r.x; x < r.GetRight(); ++x) n += pred(at(img, x, y)) ? 1 : 0;
    return n;
  };
  const wxImage img = drawn(false);
  EXPECT_EQ(count(img, [](const wxColour& c) { return c.Red() > 200 && c.Green() < 80; }), 0);
  // Grey: the darker pixels of the text are neutral (smoothed glyph edges
  // blend the grey with the pane's face colour).
  EXPECT_GT(count(img, [](const wxColour& c) {
              return c.Red() < 200 && std::abs(c.Red() - c.Green()) < 12 && std::abs(c.Green() - c.Blue()) < 12;
            }), 5);
  // The grip's outermost line crosses (right - 8, bottom - 7); a maximised
  // frame leaves the corner in the face colour.
  const wxSize size = bar()->GetClientSize();
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  EXPECT_NE(at(img, size.x - 1 - 8, size.y - 1 - 7), face);
  EXPECT_EQ(at(drawn(true), size.x - 1 - 8, size.y - 1 - 7), face);
}

TEST_F(StatusBarTest, MessagePaneTakesTheTextAndColour) {
  status_bar$set_message(*frame_, "Saved", 0x0000FF);
  EXPECT_EQ(bar()->GetStatusText(0), "Saved");
  EXPECT_EQ(bar()->pane(0).text, wxColour(255, 0, 0));
}

TEST_F(StatusBarTest, ColorButtonLabelColours) {
  auto* b = new ColorButton(frame_, wxID_ANY, "OK", *wxBLUE, *wxWHITE, *wxRED);
  EXPECT_EQ(b->label_colour(), *wxBLUE);
  b->SetFocus();
  pump_events();
  if (b->HasFocus()) {
    EXPECT_EQ(b->label_colour(), *wxRED);
  }
  b->Disable();
  EXPECT_EQ(b->label_colour(), wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  b->Destroy();
}

TEST(TransBmpTest, TopLeftColourIsTransparent) {
  wxImage image(4, 4);
  image.SetRGB(wxRect(0, 0, 4, 4), 255, 255, 255);  // white, the top-left colour
  image.SetRGB(2, 2, 0, 0, 255);
  TransBmp mark{wxBitmap(image)};
  wxBitmap target(4, 4);
  wxMemoryDC dc(target);
  dc.SetBackground(*wxGREEN_BRUSH);
  dc.Clear();
  mark.draw_transparent(dc, 0, 0);
  EXPECT_TRUE(mark.has_mask());
  dc.SelectObject(wxNullBitmap);
  const wxImage out = target.ConvertToImage();
  EXPECT_EQ(at(out, 0, 0), wxColour(0, 255, 0));  // white left the destination unchanged
  EXPECT_EQ(at(out, 3, 1), wxColour(0, 255, 0));
  EXPECT_EQ(at(out, 2, 2), wxColour(0, 0, 255));
}

}  // namespace
}  // namespace tv::gui
