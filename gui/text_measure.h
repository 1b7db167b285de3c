// Text measurement of the window side: the character cell of a font (the
// mean width of "M" and "N" and the font's text height), sums of character
// widths, the horizontal extent of a list's line, and the dialog texts'
// wrapping measure. Callers: the text windows, the message history, the
// request button, the console fonts and the form dialogs. Window thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

namespace tv::gui {

// A program's text for the toolkit: UTF-8 when it is valid UTF-8, else
// each byte as the character of that code (Latin-1).
wxString wx_text(std::string_view text);

// CFontMetrics::GetCharCell: the cell of the DC's font: width = (width of "M"
// + width of "N") / 2 (integer), height = the font's text height.
wxSize char_cell(wxDC& dc);
// The same for a font, measured on a window's screen.
wxSize char_cell(const wxWindow* window, const wxFont& font);

// sum_char_widths: the summed widths of `count` characters from `first` on
// (count at most 28, fewer when `last` comes first). Returns the count summed.
int sum_char_widths(wxDC& dc, wxUniChar first, wxUniChar last, int count, int* sum);

class LineList;
// fit_list_extent: the width a line needs in the list's own font: its text
// extent plus the font's average character width. When that exceeds
// *widest, *widest and the list's horizontal extent become it.
int fit_list_extent(LineList& list, const wxString& text, int* widest);

// A measure of texts in a DC's font, for console::measure_text_block.
std::function<int32_t(std::string_view)> text_measurer(wxDC& dc);

// measure_list_line: lines[index] cut into its first 255 characters (`head`)
// and the rest (`rest`, empty for a shorter line); the head's width in the
// DC's font. 0 and empty texts for an index beyond the list.
int measure_list_line(const std::vector<std::string>& lines, wxDC& dc, size_t index, std::string* head,
                      std::string* rest);

}  // namespace tv::gui
