// The form dialog's control windows and picture loading (see form_controls.h).
#include "gui/form_controls.h"

#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcbuffer.h>
#include <wx/filename.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>

#include <cstdio>
#include <mutex>

#include "channels/url_fetch.h"
#include "gui/form_dialog.h"
#include "gui/native_dialogs.h"
#include "gui/text_measure.h"
#include "runtime/system_results.h"

namespace tv::gui {

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

WxFormControl::~WxFormControl() {
  if (window != nullptr) window->Destroy();
  if (partner != nullptr) partner->Destroy();
}

wxWindow* entry_window(const ControlEntry& entry) {
  auto* c = dynamic_cast<WxFormControl*>(entry.control.get());
  return c != nullptr ? c->window : nullptr;
}

namespace {

void init_image_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    // PNG, JPEG and GIF (BMP is always there), unless someone added them already.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
    if (wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr) wxImage::AddHandler(new wxGIFHandler);
  });
}

bool is_url(const std::string& name) {
  for (const char* scheme : {"http://", "https://", "file://"}) {
    const size_t n = std::char_traits<char>::length(scheme);
    if (name.size() > n && wxString(name.substr(0, n)).Lower() == scheme) return true;
  }
  return false;
}

}  // namespace

int picture$load(const std::string& name, wxImage& image) {
  init_image_handlers();
  image = wxImage();
  std::string path = name;
  std::string fetched;
  if (is_url(name)) {
    int status = 0;
    const int got = channels::fetch_url_to_file(name, &fetched, &status, true, 0, channels::UrlRequestTexts{});
    if (got <= 0) return 0;
    path = fetched;
  }
  if (path.empty() || !wxFileName::FileExists(wx_text(path))) return 0;
  {
    wxLogNull quiet;  // a file that is no picture leaves the control empty
    (void)image.LoadFile(wx_text(path), wxBITMAP_TYPE_ANY);
  }
  if (!fetched.empty()) std::remove(fetched.c_str());
  return 1;
}

wxImage picture$missing_marker() {
  wxImage img(20, 20);
  img.SetRGB(wxRect(0, 0, 20, 20), 255, 255, 255);
  for (int i = 0; i < 20; ++i) {
    img.SetRGB(i, 0, 128, 128, 128);
    img.SetRGB(i, 19, 128, 128, 128);
    img.SetRGB(0, i, 128, 128, 128);
    img.SetRGB(19, i, 128, 128, 128);
    if (i > 4 && i < 15) {
      img.SetRGB(i, i, 255, 0, 0);
      img.SetRGB(i, 19 - i, 255, 0, 0);
    }
  }
  return img;
}

wxImage picture$sort_marker(SortMarker which) {
  wxImage img(11, 11);
  img.SetRGB(wxRect(0, 0, 11, 11), 192, 192, 192);
  img.SetMaskColour(192, 192, 192);
  for (int row = 0; row < 6; ++row) {
    for (int col = 5 - row; col <= 5 + row; ++col) {
      const int y = which == SortMarker::descending ? 2 + row : 8 - row;
      if (which == SortMarker::unsorted) {
        if (col == 5 - row || col == 5 + row) img.SetRGB(col, 8 - row, 96, 96, 96);
      } else {
        img.SetRGB(col, y, 0, 0, 0);
      }
    }
  }
  return img;
}

// ---- CDlgEdit ------------------------------------------------------------------------------

CDlgEdit::CDlgEdit(wxWindow* parent, int id, ControlEntry& entry, CDialogBox& dialog, const wxString& value,
                   long style)
    : wxTextCtrl(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, style), entry_(entry), dialog_(dialog) {
  // Text areas keep their limit in their own slot.
  if (entry.elem != nullptr) limit_ = entry.type() == DB_TEXTAREA ? entry.elem->p[3] : entry.elem->p[0];
  if (limit_ < 0) limit_ = 0;
  // The value is plain text: ChangeValue never interprets it.
  ChangeValue(value);
  Bind(wxEVT_CHAR, &CDlgEdit::OnChar, this);
  Bind(wxEVT_TEXT_PASTE, &CDlgEdit::OnPaste, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    dialog_.ControlFocus(entry_, true);
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    dialog_.ControlFocus(entry_, false, e.GetWindow());
  });
}

void CDlgEdit::Refuse(const wxString& text) {
  native_dialogs().message_box(this, text);
  SetFocus();
  long from = 0, to = 0;
  GetSelection(&from, &to);
  SetInsertionPoint(to);
  ShowPosition(to);
}

void CDlgEdit::OnChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool readonly = (entry_.window_style & style::ES_READONLY) != 0;
  // Navigation and editing keys, and shortcuts, are not characters.
  const bool character = event.GetUnicodeKey() != WXK_NONE && key >= 32 && key != WXK_DELETE &&
                         !event.ControlDown() && !event.AltDown();
  const bool line_feed = (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && IsMultiLine();
  if (key == 'Z' - 64 || (event.ControlDown() && (key == 'Z' || key == 'z'))) {
    // Undo: the element's initial value.
    if (entry_.elem != nullptr && !entry_.elem->text.empty()) {
      ChangeValue(wx_text(entry_.elem->text));
      return;
    }
  }
  if (readonly || limit_ == 0 || (!character && !line_feed)) {
    event.Skip();
    return;
  }
  long from = 0, to = 0;
  GetSelection(&from, &to);
  if (static_cast<int32_t>(GetValue().length()) - (to - from) < limit_) {
    event.Skip();
    return;
  }
  Refuse("Too many characters!");
}

void CDlgEdit::OnPaste(wxClipboardTextEvent& event) {
  wxString text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT))
      (void)wxTheClipboard->GetData(data);
    text = data.GetText();
    wxTheClipboard->Close();
  }
  if (limit_ > 0 && static_cast<int32_t>(GetValue().length() + text.length()) > limit_) {
    Refuse("Too Many Characters!");
    return;
  }
  long from = 0, to = 0;
  GetSelection(&from, &to);
  const wxString value = GetValue();
  ChangeValue(value.Left(from) + text + value.Mid(to));
  SetInsertionPoint(from + static_cast<long>(text.length()));
  (void)event;
}

// ---- CImageBlock ---------------------------------------------------------------------------

CImageBlock::CImageBlock(wxWindow* parent, ControlEntry& entry, CDialogBox& dialog, const wxRect& rect, int border)
    : wxWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize(), wxFULL_REPAINT_ON_RESIZE),
      entry_(entry), dialog_(dialog), border_(border) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CImageBlock::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CImageBlock::OnClick, this);
}

void CImageBlock::SetPicture(const wxImage& image) {
  bitmap_ = image.IsOk() ? wxBitmap(image) : wxBitmap();
  Refresh();
}

void CImageBlock::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  if (!bitmap_.IsOk()) return;
  wxRect area(wxPoint(0, 0), GetClientSize());
  if (border_ > 0) {
    dc.SetPen(wxPen(*wxBLACK, border_));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(area.Deflate(border_ / 2));
    area = wxRect(wxPoint(0, 0), GetClientSize()).Deflate(border_);
  }
  if (area.width <= 0 || area.height <= 0) return;
  wxImage img = bitmap_.ConvertToImage();
  if (img.GetWidth() != area.width || img.GetHeight() != area.height) img.Rescale(area.width, area.height);
  dc.DrawBitmap(wxBitmap(img), area.x, area.y, true);
}

void CImageBlock::OnClick(wxMouseEvent& event) {
  event.Skip();
  dialog_.ImageClicked(entry_);
}

// ---- CColorBlock ---------------------------------------------------------------------------

CColorBlock::CColorBlock(wxWindow* parent, const FormControl& s, const wxRect& rect)
    : wxWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize()),
      fill_(static_cast<uint32_t>(s.fill_colour)),
      first_(static_cast<uint32_t>(s.border_colour_1)),
      second_(static_cast<uint32_t>(s.border_colour_2)),
      border_(s.border_width),
      opaque_(true) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CColorBlock::OnPaint, this);
  // The block lies under the controls of its cell: it never takes clicks or the focus.
  Disable();
}

void CColorBlock::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour_of(fill_)));
  dc.DrawRectangle(0, 0, size.x, size.y);
  const int w = border_;
  if (w <= 0) return;
  if (size.y == w) {
    // A rule.
    if (first_ == second_) {
      dc.SetPen(wxPen(colour_of(first_), 1));
      dc.SetBrush(wxBrush(colour_of(first_)));
      dc.DrawRectangle(0, 0, size.x, w);
    } else {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(colour_of(first_)));
      dc.DrawRectangle(0, 0, size.x, w > 1 ? w - 1 : 1);
      dc.SetBrush(wxBrush(colour_of(second_)));
      dc.DrawRectangle(0, w - 1, size.x, 1);
    }
    return;
  }
  for (int k = 0; k < w; ++k) {
    dc.SetPen(wxPen(colour_of(first_), 1));
    dc.DrawLine(k, k, size.x - k, k);
    dc.DrawLine(k, k, k, size.y - k);
    dc.SetPen(wxPen(colour_of(second_), 1));
    dc.DrawLine(size.x - 1 - k, k, size.x - 1 - k, size.y - k);
    dc.DrawLine(k, size.y - 1 - k, size.x - k, size.y - 1 - k);
  }
}

// ---- CAnchorStatic -------------------------------------------------------------------------

CAnchorStatic::CAnchorStatic(wxWindow* parent, ControlEntry& entry, CDialogBox& dialog, const wxString& text,
                             const wxRect& rect)
    : wxStaticText(parent, wxID_ANY, wxString(), rect.GetPosition(), rect.GetSize(), wxST_NO_AUTORESIZE) {
  // SetLabelText: the text is shown as it is, '&' included.
  SetLabelText(text);
  SetForegroundColour(colour_of(static_cast<uint32_t>(entry.text_colour)));
  if (entry.link_group != nullptr) {
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_LEFT_DOWN, [&dialog, &entry](wxMouseEvent& e) {
      e.Skip();
      dialog.LinkClicked(entry);
    });
  }
}

}  // namespace tv::gui
