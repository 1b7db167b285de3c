// Text measurement in device contexts (see text_measure.h).
#include "gui/text_measure.h"

#include "gui/line_list.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>

namespace tv::gui {

wxString wx_text(std::string_view text) {
  wxString s = wxString::FromUTF8(text.data(), text.size());
  if (s.empty() && !text.empty()) s = wxString::From8BitData(text.data(), text.size());
  return s;
}

wxSize char_cell(wxDC& dc) {
  const wxSize m = dc.GetTextExtent("M");
  const wxSize n = dc.GetTextExtent("N");
  return {(m.x + n.x) / 2, dc.GetCharHeight()};
}

wxSize char_cell(const wxWindow* window, const wxFont& font) {
  wxMemoryDC dc;
  (void)window;  // every screen of a display shares the font resolution here
  dc.SetFont(font);
  return char_cell(dc);
}

int sum_char_widths(wxDC& dc, wxUniChar first, wxUniChar last, int count, int* sum) {
  *sum = 0;
  count = std::min(count, 28);
  int summed = 0;
  for (wxUniChar c = first; summed < count && c <= last; c = wxUniChar(c.GetValue() + 1), ++summed)
    *sum += dc.GetTextExtent(wxString(c)).x;
  return summed;
}

int fit_list_extent(LineList& list, const wxString& text, int* widest) {
  const int width = list.GetTextExtent(text).x + list.average_char_width();
  if (width > *widest) {
    *widest = width;
    list.set_horizontal_extent(width);
  }
  return width;
}

std::function<int32_t(std::string_view)> text_measurer(wxDC& dc) {
  return [&dc](std::string_view text) {
    return static_cast<int32_t>(dc.GetTextExtent(wxString::FromUTF8(text.data(), text.size())).x);
  };
}

int measure_list_line(const std::vector<std::string>& lines, wxDC& dc, size_t index, std::string* head,
                      std::string* rest) {
  head->clear();
  rest->clear();
  if (index >= lines.size()) return 0;
  const std::string& line = lines[index];
  if (line.size() >= 256) {
    *head = line.substr(0, 255);
    *rest = line.substr(255);
  } else {
    *head = line;
  }
  return dc.GetTextExtent(wxString::FromUTF8(*head)).x;
}

}  // namespace tv::gui
