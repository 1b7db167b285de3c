// The windows of a form dialog's controls: the edit with a length limit
// (CDlgEdit), the picture block (CImageBlock) with its picture loading, the
// colour block of table cells, rules and blocks (CColorBlock), the static
// text that may belong to a link (CAnchorStatic), and the FormControl holder
// that ties each window to its ControlEntry. Every text a control shows is
// set as plain text: mnemonics and markup are never interpreted in it.
// Window thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <string>

#include "gui/control_entry.h"

namespace tv::gui {

class CDialogBox;

// The control object of an entry: the toolkit window, once the creating pass
// made it, and the picture of picture kinds.
class WxFormControl final : public FormControl {
 public:
  explicit WxFormControl(ControlKind k) : FormControl(k) {}
  ~WxFormControl() override;
  wxWindow* window = nullptr;
  // Radio buttons: a hidden button of the same toolkit group, checked
  // instead of the shown one when that one is cleared (the dialog's radio
  // groups are id ranges of its own, so each shown button is a toolkit
  // group of its own with this partner).
  wxWindow* partner = nullptr;
  wxImage picture;             // image kinds: the loaded picture, or none
  bool picture_missing = false;  // the file could not be read: the missing-picture marker shows
};

// The window of an entry's control, or null.
wxWindow* entry_window(const ControlEntry& entry);

// Picture file loading: the name (relative to the current folder) or a URL
// the URL fetch knows, read by wxImage (PNG, JPEG, GIF, BMP). 1 when the file
// was read (the image may still be empty when its data is no picture), 0
// when it could not be.
int picture$load(const std::string& name, wxImage& image);
// The missing-picture marker (a small crossed frame).
wxImage picture$missing_marker();
// The sort-marker pictures: an empty, an up and a down triangle.
wxImage picture$sort_marker(SortMarker which);

// CDlgEdit: a text control whose typed characters and pastes respect the
// element's length limit (0: none); undo restores the element's VALUE.
class CDlgEdit final : public wxTextCtrl {
 public:
  CDlgEdit(wxWindow* parent, int id, ControlEntry& entry, CDialogBox& dialog, const wxString& value, long style);
  int32_t limit() const { return limit_; }

 private:
  void OnChar(wxKeyEvent& event);
  void OnPaste(wxClipboardTextEvent& event);
  void Refuse(const wxString& text);
  ControlEntry& entry_;
  CDialogBox& dialog_;
  int32_t limit_ = 0;
};

// CImageBlock: a picture drawn stretched over the client area inside a
// black border of the given width; a click tells the dialog.
class CImageBlock final : public wxWindow {
 public:
  CImageBlock(wxWindow* parent, ControlEntry& entry, CDialogBox& dialog, const wxRect& rect, int border);
  void SetPicture(const wxImage& image);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnClick(wxMouseEvent& event);
  ControlEntry& entry_;
  CDialogBox& dialog_;
  wxBitmap bitmap_;
  int border_ = 0;
};

// CColorBlock: a filled rectangle with a border in two colours (top and
// left, bottom and right); a block as high as its border is a rule.
class CColorBlock final : public wxWindow {
 public:
  CColorBlock(wxWindow* parent, const FormControl& settings, const wxRect& rect);

 private:
  void OnPaint(wxPaintEvent& event);
  uint32_t fill_, first_, second_;
  int border_;
  bool opaque_;
};

// CAnchorStatic: a static text in the entry's colour; in a link it shows the
// hand cursor and a click opens the link.
class CAnchorStatic final : public wxStaticText {
 public:
  CAnchorStatic(wxWindow* parent, ControlEntry& entry, CDialogBox& dialog, const wxString& text, const wxRect& rect);
};

// A colour word 0x00BBGGRR as a toolkit colour.
wxColour colour_of(uint32_t bgr);

}  // namespace tv::gui
