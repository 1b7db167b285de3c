// The message balloon (see balloon_help.h).
#include "gui/balloon_help.h"

#include <algorithm>
#include <cmath>

#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/region.h>
#include <wx/settings.h>

namespace tv::gui {

namespace {

constexpr int kGap = 8;          // between header items, and between header and content
constexpr int kCornerRadius = 12;  // corner ellipses of 24 by 24
constexpr int kTimerId = 1;

int icon_side() { return std::max(16, wxSystemSettings::GetMetric(wxSYS_SMALLICON_X)); }
int button_side() { return std::max(16, wxSystemSettings::GetMetric(wxSYS_SMALLICON_Y)); }

// The outline of a rounded rectangle as a polygon (quarter circles in 6 steps).
std::vector<wxPoint> rounded_rect_points(const wxRect& r, int radius) {
  std::vector<wxPoint> pts;
  const double kPi = 3.14159265358979323846;
  const struct {
    int cx, cy;
    double start;
  } corners[] = {
      {r.GetRight() + 1 - radius, r.y + radius, -kPi / 2},
      {r.GetRight() + 1 - radius, r.GetBottom() + 1 - radius, 0},
      {r.x + radius, r.GetBottom() + 1 - radius, kPi / 2},
      {r.x + radius, r.y + radius, kPi},
  };
  for (const auto& c : corners)
    for (int i = 0; i <= 6; ++i) {
      const double a = c.start + (kPi / 2) * i / 6;
      pts.emplace_back(c.cx + static_cast<int>(std::lround(radius * std::cos(a))),
                       c.cy + static_cast<int>(std::lround(radius * std::sin(a))));
    }
  return pts;
}

bool same_shape(const BalloonShape& a, const BalloonShape& b) {
  return a.window.GetSize() == b.window.GetSize() && a.body == b.body && a.tail[0] == b.tail[0] &&
         a.tail[1] == b.tail[1] && a.tail[2] == b.tail[2];
}

}  // namespace

// ---- Geometry ----------------------------------------------------------------------

int anchor_quadrant(wxPoint anchor, const wxRect& work) {
  int q = 0;
  if (anchor.x < work.x + work.width / 2) q |= 1;
  if (anchor.y >= work.y + work.height / 2) q |= 2;
  return q;
}

BalloonShape balloon_shape(wxPoint anchor, const wxRect& work, wxSize client) {
  BalloonShape s;
  const int w = client.x, h = client.y;
  const int e = (w - 4) / 4;
  s.quadrant = anchor_quadrant(anchor, work);
  const bool lower = (s.quadrant & 2) != 0;
  const bool left_half = (s.quadrant & 1) != 0;
  int ys[3];
  if (!lower) {  // the balloon hangs below the anchor
    ys[0] = 21, ys[1] = 1, ys[2] = 21;
    s.body = wxRect(0, 20, w + 16, h + 16);
  } else {  // it stands above the anchor
    ys[0] = h + 14, ys[1] = h + 34, ys[2] = h + 14;
    s.body = wxRect(0, 0, w + 16, h + 16);
  }
  int xs[3];
  if (!left_half) {
    xs[0] = 3 * e, xs[1] = 3 * e + 20, xs[2] = 3 * e + 20;
  } else {
    xs[0] = e + 20, xs[1] = e, xs[2] = e;
  }
  for (int i = 0; i < 3; ++i) s.tail[i] = wxPoint(std::clamp(xs[i], 8, w + 8), ys[i]);
  int left = anchor.x - s.tail[1].x;
  int top = anchor.y - s.tail[1].y;
  const int l = work.x, t = work.y, r = work.x + work.width, b = work.y + work.height;
  int shift = 0;
  if (left < l) shift = l - left;
  else if (left + w + 16 >= r) shift = r - left - (w + 16);
  left += shift;
  s.tail[1].x -= shift;  // the tip keeps pointing at the anchor
  int vshift = 0;
  if (top + 20 < t) vshift = t - top - 20;
  else if (top + h + 16 >= b) vshift = b - top - h - 16;
  top += vshift;
  s.window = wxRect(left, top, w + 16, h + 36);
  s.client = lower ? wxRect(8, 8, w, h) : wxRect(8, 28, w, h);
  return s;
}

std::vector<wxString> wrap_words(const wxString& text, int limit, const std::function<int(const wxString&)>& measure) {
  std::vector<wxString> lines;
  wxString paragraph;
  auto flush_paragraph = [&](const wxString& para) {
    wxString line;
    size_t i = 0;
    const size_t n = para.length();
    if (n == 0) {
      lines.push_back("");
      return;
    }
    while (i < n) {
      size_t j = i;
      while (j < n && para[j] != ' ') ++j;
      const wxString word = para.Mid(i, j - i);
      const wxString candidate = line.empty() ? word : line + " " + word;
      if (!line.empty() && measure(candidate) > limit) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      i = j;
      while (i < n && para[i] == ' ') ++i;
    }
    lines.push_back(line);
  };
  size_t start = 0;
  for (;;) {
    const size_t nl = text.find('\n', start);
    if (nl == wxString::npos) {
      flush_paragraph(text.Mid(start));
      break;
    }
    flush_paragraph(text.Mid(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// ---- The balloon -------------------------------------------------------------------

namespace {

// Relative luminance (0 black .. 1 white) of a colour in the sRGB space.
double luminance(const wxColour& c) {
  auto channel = [](unsigned char v) {
    const double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.Red()) + 0.7152 * channel(c.Green()) + 0.0722 * channel(c.Blue());
}

// The tool-tip text colour when it reads on `background`, else black or white,
// whichever stands out more. A theme's tool-tip text is made for its own
// tool-tip background: a dark theme's white text on the colour table's pale
// balloon colours could not be read.
wxColour readable_on(const wxColour& text, const wxColour& background) {
  auto ratio = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
  const double bg = luminance(background);
  if (ratio(luminance(text), bg) >= 3.0) return text;
  return ratio(0.0, bg) >= ratio(1.0, bg) ? *wxBLACK : *wxWHITE;
}

}  // namespace

BalloonHelp::BalloonHelp(wxWindow* owner)
    : wxPopupWindow(owner, wxBORDER_NONE | wxFRAME_SHAPED),
      timer_(this, kTimerId),
      background_(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK)),
      text_colour_(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  clipboard_sink = [](const wxString& text) {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxTextDataObject(text));
      wxTheClipboard->Close();
    }
  };
  Bind(wxEVT_PAINT, &BalloonHelp::on_paint, this);
  Bind(wxEVT_LEFT_DOWN, &BalloonHelp::on_left_down, this);
  Bind(wxEVT_LEFT_UP, &BalloonHelp::on_left_up, this);
  Bind(wxEVT_MOTION, &BalloonHelp::on_motion, this);
  Bind(wxEVT_RIGHT_DOWN, &BalloonHelp::on_right_down, this);
  Bind(wxEVT_TIMER, &BalloonHelp::on_timer, this, kTimerId);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &BalloonHelp::on_capture_lost, this);
}

BalloonHelp::~BalloonHelp() {
  timer_.Stop();
  if (HasCapture()) ReleaseMouse();
}

bool BalloonHelp::create(const wxString& title, const wxString& content, wxPoint anchor, Icon icon, int timeout_ms,
                         const wxColour& background, const wxFont* content_font) {
  content_ = content;
  anchor_ = anchor;
  // No window animation here: the balloon shows and hides without fading.
  options_ = kOptionDeleteSelf | kOptionCloseButton | kOptionTopmost | kOptionNoFadeIn | kOptionNoFadeOut;
  timeout_ms_ = timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms;
  background_ = background;
  text_colour_ = readable_on(text_colour_, background_);
  content_font_ = content_font != nullptr && content_font->IsOk() ? *content_font
                                                                  : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  title_font_ = content_font_.Bold();
  title_ = title;
  set_icon(icon);
  position_window(false);
  show_balloon();
  return true;
}

void BalloonHelp::set_title(const wxString& title) {
  title_ = title;
  if (IsShown()) position_window(false);
}

void BalloonHelp::set_timeout(int timeout_ms) {
  timeout_ms_ = timeout_ms;
  if (timeout_ms_ == 0) timer_.Stop();
}

void BalloonHelp::set_icon(Icon icon) {
  icon_ = icon;
  const int side = icon_side();
  if (icon == Icon::kNone) {
    icon_bitmap_ = wxBitmap();
  } else {
    icon_bitmap_ = wxArtProvider::GetBitmap(icon == Icon::kError ? wxART_ERROR : wxART_INFORMATION, wxART_MESSAGE_BOX,
                                            wxSize(side, side));
    if (icon_bitmap_.IsOk() && icon_bitmap_.GetSize() != wxSize(side, side))
      icon_bitmap_ = wxBitmap(icon_bitmap_.ConvertToImage().Scale(side, side, wxIMAGE_QUALITY_HIGH));
  }
  if (IsShown()) position_window(false);
}

bool BalloonHelp::set_background(const wxColour& colour) {
  if (colour == background_) return false;
  background_ = colour;
  text_colour_ = readable_on(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT), background_);
  return true;
}

void BalloonHelp::set_content_font(const wxFont& font) {
  content_font_ = font;
  title_font_ = font.Bold();
}

void BalloonHelp::show_balloon() {
  Show();
  if (timeout_ms_ != 0) timer_.StartOnce(timeout_ms_);
  else timer_.Stop();
}

void BalloonHelp::hide_balloon(bool notify) {
  Hide();
  if (HasCapture()) ReleaseMouse();
  button_pressed_ = false;
  button_state_ = ButtonState::kFlat;
  if (notify && on_done) on_done();
}

void BalloonHelp::reshow(int timeout_ms) {
  timeout_ms_ = timeout_ms == 0 ? kDefaultTimeoutMs : timeout_ms;
  timer_.Stop();
  position_window(true);
  show_balloon();
}

void BalloonHelp::close_balloon() {
  timer_.Stop();
  hide_balloon(false);
  Destroy();
}

void BalloonHelp::copy_content() {
  if (clipboard_sink) clipboard_sink(content_);
}

wxRect BalloonHelp::work_area() const {
  const int index = wxDisplay::GetFromPoint(anchor_);
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

// ---- Layout and drawing ------------------------------------------------------------

wxSize BalloonHelp::header_size(wxDC& dc, bool draw, const wxRect& area) {
  wxSize size(0, 0);
  wxRect rect = area;
  if (icon_bitmap_.IsOk()) {
    size.x += icon_bitmap_.GetWidth();
    size.y = std::max(size.y, icon_bitmap_.GetHeight());
    if (draw) dc.DrawBitmap(icon_bitmap_, rect.x, rect.y, true);
    rect.x += icon_bitmap_.GetWidth();
    rect.width -= icon_bitmap_.GetWidth();
  }
  if (options_ & kOptionCloseButton) {
    const int side = button_side();
    if (size.x > 0) size.x += kGap;
    size.x += side;
    size.y = std::max(size.y, side);
    if (draw) {
      const wxRect b = close_button_rect();
      const bool hot = button_state_ != ButtonState::kFlat;
      dc.SetPen(wxPen(text_colour_));
      dc.SetBrush(button_state_ == ButtonState::kPushed ? wxBrush(text_colour_.ChangeLightness(160)) : *wxTRANSPARENT_BRUSH);
      if (hot) dc.DrawRectangle(b);
      const int inset = side / 4 + (button_state_ == ButtonState::kPushed ? 1 : 0);
      dc.SetPen(wxPen(text_colour_, 2));
      dc.DrawLine(b.x + inset, b.y + inset, b.GetRight() - inset + 1, b.GetBottom() - inset + 1);
      dc.DrawLine(b.GetRight() - inset + 1, b.y + inset, b.x + inset, b.GetBottom() - inset + 1);
    }
    rect.width -= side;
  }
  if (!title_.empty()) {
    dc.SetFont(title_font_);
    const wxSize t = dc.GetTextExtent(title_);
    if (size.x > 0) size.x += kGap;
    size.x += t.x;
    size.y = std::max(size.y, t.y);
    if (draw) {
      dc.SetTextForeground(text_colour_);
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
      dc.DrawLabel(title_, rect, wxALIGN_CENTRE);
    }
  }
  return size;
}

wxSize BalloonHelp::content_size(wxDC& dc, bool draw, const wxRect& area) {
  if (content_.empty()) return {0, 0};
  dc.SetFont(content_font_);
  const wxRect work = work_area();
  const int limit = (work.width + 1) / 2;  // content wraps at half the work area's width
  const std::vector<wxString> lines = wrap_words(content_, limit, [&dc](const wxString& s) { return dc.GetTextExtent(s).x; });
  const int line_height = dc.GetCharHeight();
  int width = 0;
  for (const wxString& line : lines) width = std::max(width, dc.GetTextExtent(line).x);
  if (draw) {
    dc.SetTextForeground(text_colour_);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    int y = area.y;
    for (const wxString& line : lines) {
      dc.DrawText(line, area.x, y);
      y += line_height;
    }
  }
  return {width, line_height * static_cast<int>(lines.size())};
}

wxSize BalloonHelp::client_size_needed() {
  wxBitmap scratch(1, 1);
  wxMemoryDC dc(scratch);
  const wxSize header = header_size(dc, false, wxRect(0, 0, 10000, 10000));
  const wxSize body = content_size(dc, false, wxRect(0, 0, 10000, 10000));
  return {std::max(header.x, body.x), header.y + body.y + kGap};
}

wxRect BalloonHelp::close_button_rect() const {
  const int side = button_side();
  return wxRect(shape_.client.GetRight() + 1 - side, shape_.client.y, side, side);
}

void BalloonHelp::position_window(bool redraw) {
  const BalloonShape old = shape_;
  shape_ = balloon_shape(anchor_, work_area(), client_size_needed());
  SetSize(shape_.window);
  if (!same_shape(old, shape_)) {
    wxRegion region(3, shape_.tail, wxODDEVEN_RULE);
    const std::vector<wxPoint> body = rounded_rect_points(shape_.body, kCornerRadius);
    region.Union(wxRegion(body.size(), body.data(), wxWINDING_RULE));
    SetShape(region);
    Refresh();
  } else if (redraw) {
    Refresh();
  }
}

void BalloonHelp::on_paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background_));
  dc.DrawRectangle(0, 0, size.x, size.y);
  // The frame: the body's outline and the tail's two outer edges.
  dc.SetPen(wxPen(text_colour_));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRoundedRectangle(shape_.body, kCornerRadius);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(background_));
  dc.DrawPolygon(3, shape_.tail);
  dc.SetPen(wxPen(text_colour_));
  dc.DrawLine(shape_.tail[0], shape_.tail[1]);
  dc.DrawLine(shape_.tail[1], shape_.tail[2]);
  const wxSize header = header_size(dc, true, shape_.client);
  (void)content_size(dc, true, wxRect(shape_.client.x, shape_.client.y + header.y + kGap, shape_.client.width,
                                      shape_.client.height));
}

// ---- Mouse and timer ---------------------------------------------------------------

void BalloonHelp::set_button_state(ButtonState state) {
  if (state == button_state_) return;
  button_state_ = state;
  RefreshRect(close_button_rect().Inflate(1), false);
}

void BalloonHelp::on_left_down(wxMouseEvent& event) {
  if ((options_ & kOptionCloseButton) && close_button_rect().Contains(event.GetPosition())) {
    button_pressed_ = true;
    if (!HasCapture()) CaptureMouse();
    set_button_state(ButtonState::kPushed);
  }
}

void BalloonHelp::on_motion(wxMouseEvent& event) {
  if ((options_ & kOptionCloseButton) == 0) return;
  const bool inside = close_button_rect().Contains(event.GetPosition());
  set_button_state(!inside ? ButtonState::kFlat : button_pressed_ ? ButtonState::kPushed : ButtonState::kHot);
}

void BalloonHelp::on_left_up(wxMouseEvent& event) {
  if (!button_pressed_) return;  // no URL in this system's balloons
  button_pressed_ = false;
  if (HasCapture()) ReleaseMouse();
  if (close_button_rect().Contains(event.GetPosition())) {
    hide_balloon(true);
  } else {
    set_button_state(ButtonState::kFlat);
  }
}

void BalloonHelp::on_capture_lost(wxMouseCaptureLostEvent&) {
  button_pressed_ = false;
  set_button_state(ButtonState::kFlat);
}

void BalloonHelp::on_right_down(wxMouseEvent&) {
  wxMenu menu;
  menu.Append(wxID_COPY, "&Copy");
  if (GetPopupMenuSelectionFromUser(menu) == wxID_COPY) copy_content();
}

void BalloonHelp::on_timer(wxTimerEvent&) {
  timer_.Stop();
  if (on_timeout) on_timeout();
  hide_balloon(true);
}

}  // namespace tv::gui
