// CTRVView: the console view, the main frame's client window that paints the
// console's screen array (channels/sarray.h) cell by cell with its colours and
// attributes, scrolls back through the array's history, and lets the user
// select and copy text. Keys typed into it become type-ahead.
// Thread safety: window thread only; the screen array is read under
// channels::screen_lock(), taken with try_lock in painting (a paint that finds
// the array busy is simply repeated), so the window thread never waits on the
// interpreter thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tv::channels {
struct sarray;
}

namespace tv::gui {

class CTRVMainFrame;
struct FontEntry;
struct GlyphFont;
// The glyph-drawing form of a font entry (normal or bold); null when none.
const GlyphFont* glyph_font(const FontEntry* entry, bool bold);
// Drops an entry's glyph fonts (its fonts were made again).
void glyph_font_forget(const FontEntry* entry);

class CTRVView : public wxWindow {
 public:
  explicit CTRVView(CTRVMainFrame* frame);
  ~CTRVView() override;

  // CTRVView::Refresh: repaints the dirty cells, or every cell when full.
  void RefreshConsole(bool full);
  // The current font entry (normal and bold), the cell size it gives.
  void SetConsoleFont(const struct FontEntry* entry);
  const wxFont& ConsoleFont() const { return font_; }
  int CellWidth() const { return cellWidth_; }
  int RowHeight() const { return rowHeight_; }
  // The client size that shows rows x cols cells.
  wxSize ConsoleAreaSize(int rows, int cols) const;
  // The fit test of a rescale: whether rows x cols cells of `font` (its
  // glyphs' cell and row, as SetConsoleFont measures them) fit in `area`.
  bool ConsoleFits(const wxFont& font, const wxSize& area, int rows, int cols) const;

 void SetCaretToCell(int col, int row);
  bool CaretShown() const;
  void ShowCaretCell(bool on);
  // The blink timer's tick: blinking runs are drawn in their other phase.
  void BlinkTick();

  // Scrolling back through the history (up to 500 rows above the region).
  bool ScrolledBack() const;
  void ScrollToEnd();
  // Moves the view n rows toward older (n > 0) or newer (n < 0) rows.
  void ScrollRows(int n);
  // The scroll bar's range and thumb from the view's place in the history.
  void SyncScrollBar();

  // Home (to the oldest row), End (to the newest), Page Up and Page Down:
  // the view scrolls and the key's code (198, 199, 196, 197) goes to the
  // program; the view stays where the key put it.
  void ScrollCommand(int command);

  // Selection and copy.
  void ClearSelection();
  void SelectAll();
  // The selected text, rows joined by "\n" (copy); "" without a selection.
  std::string SelectedText();
  void CopySelection();
  // Copy All Text: the history and the screen, one line per run of one kind.
  std::string AllText();
  // The screen's rows (not the history above them), each without trailing
  // blanks, the blank rows before the first and after the last written one
  // dropped (the print job's text).
  std::vector<std::string> ScreenLines();
  void PasteClipboard();

 private:
  void OnContextMenu(wxContextMenuEvent& event);
  void OnMenuCommand(wxCommandEvent& event);
  int RegionRows() const;
  // A key code into the type-ahead buffer as it stands (no scrolling).
  void AppendCode(int code);
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnScroll(wxScrollEvent& event);
  void OnRetry(wxTimerEvent& event);
  // Draws the screen array into the back buffer: every cell (full) or the
  // runs that begin at dirty cells. False when the array was busy.
  bool DrawBackBuffer(bool full);
  const FontEntry* entry_ = nullptr;
  // The ring cell under a client point (the nearest cell of the view), or null.
  uint8_t* RingCellAt(const wxPoint& p);
  void MarkSelection(uint8_t* to);

  CTRVMainFrame* frame_;
  wxFont font_, boldFont_;
  int cellWidth_ = 8, rowHeight_ = 16, ascent_ = 12;
  wxBitmap back_;
  wxMemoryDC backDC_;
  wxScrollBar* scrollBar_ = nullptr;
  wxTimer retry_;
  // Output that reached the array without a refresh request is painted on
  // this timer's next tick (25 a second).
  wxTimer pace_;
  bool retryFull_ = false;
  bool blinkPhase_ = true, blinkSeen_ = false;
  int caretCol_ = 1, caretRow_ = 1;
  bool caretOn_ = true;
  bool selecting_ = false, selectionActive_ = false;
  uint8_t* anchor_ = nullptr;
};

// The console's screen array (null while the console has none).
channels::sarray* console_array();
// The desktop clipboard's text as the console's 8-bit characters (a
// character beyond them becomes "?"); empty when it holds no text. Window
// thread only.
std::string clipboard$console_text();

}  // namespace tv::gui
