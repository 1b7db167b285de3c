// CTVDevView: the window that shows one document's edit model. It paints the
// visible lines with their colour runs through cached glyphs, a gutter with
// the bookmark, search-mark and jump-origin marks, the selection and the
// caret; it scrolls; and it turns keys, characters and the mouse into edits
// of the model (typing, deleting, undo and redo, stream, line and column
// selections, the clipboard, drag and drop inside the window). It repaints
// only the lines a model message names, so the work of a keystroke does not
// grow with the file. Window thread only.
#pragma once

#include <wx/window.h>
#include <wx/caret.h>
#include <wx/timer.h>

#include <cstdint>
#include <string>

#include "gui/glyph_font.h"
#include "ide/editor/tvdev_edit.h"

namespace tv::ide::shell {

class CMainFrame;

// The gutter marks of one line, in the order they are painted.
enum class GutterMark { kBookmark, kSearchMark, kJumpOrigin };
// The marks drawn for a line with attribute bits `bits`: the bookmark (17),
// the search mark (15, only when `mark_finds`) and the jump origin (14); no
// bookmark or search-mark icon on the line that carries the jump origin.
// Returns the count written to `out` (at most 3).
int gutter_marks(uint32_t bits, bool mark_finds, GutterMark out[3]);

class CTVDevView : public wxWindow, public IObserver {
 public:
  CTVDevView(wxWindow* parent, CMainFrame* frame, TVDevEdit* model);
  ~CTVDevView() override;

  TVDevEdit* model() const { return model_; }
  void OnUpdate(SECEdit* subject, const IMessage* message) override;

  // The caret's position (line, byte column).
  SECEditLineCol caret() const { return caret_; }
  // Moves the caret (clamped into the text), scrolls it into view, ends the
  // selection unless `extend`.
  void MoveCaretTo(SECEditLineCol p, bool extend = false);
  // The text of the selection, and whether it is a column block.
  std::string SelectedText(bool* column) const;

  // The bookmark on the caret's line on or off (Ctrl+F2).
  void ToggleBookmark();
  // Whether the model was read again (after a reload): the caret is kept
  // inside the text and everything repainted.
  void ModelReloaded();

  // The drop side of drag and drop (the drop target calls these).
  bool DropText(const wxPoint& at, const std::string& text, bool move);

 private:
  enum SelMode : int { kNone = 0, kStream = 1, kLine = 2, kColumn = 3 };

  // ---- geometry ------------------------------------------------------------
  void SetupFont();
  int gutter_width() const { return lineHeight_ + 4; }
  int text_left() const { return gutter_width() + 2; }
  int visible_lines() const;
  int visible_cols() const;
  // The text position under a window point (clamped into the text); in the
  // gutter *in_gutter is set.
  SECEditLineCol PointToPosition(const wxPoint& p, bool* in_gutter = nullptr, int32_t* display_col = nullptr) const;
  int32_t display_col(SECEditLineCol p) const;
  void UpdateScrollbars();
  void ScrollTo(int32_t first_line, int32_t first_col);
  void EnsureCaretVisible();
  void PlaceCaret();
  void RefreshLines(int32_t first, int32_t last);
  void UpdateStatus();

  // ---- editing -------------------------------------------------------------
  void InsertAtCaret(const std::string& text);
  void DeleteSelection();
  bool HasSelection() const { return mode_ != kNone && !(anchor_ == caret_ && mode_ != kLine); }
  void ClearSelection();
  void ExtendSelection(SECEditLineCol from_before);
  // The selection's stream range (start before end); for a line selection
  // whole lines.
  void SelectionRange(SECEditLineCol* s, SECEditLineCol* e) const;
  void Copy();
  void Cut();
  void Paste();
  void PasteColumn(const std::string& text);
  void DoUndo(bool redo);
  void Save();

  // ---- events --------------------------------------------------------------
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnDragTimer(wxTimerEvent& event);
  // The end of a mouse selection: the button went up or the capture was lost.
  void EndMouseSelection();
  void StartDrag();

  CMainFrame* frame_;
  TVDevEdit* model_;
  gui::GlyphFont font_{};
  int cellWidth_ = 8;
  int lineHeight_ = 16;
  int ascent_ = 12;
  int32_t firstLine_ = 0;   // the top visible line
  int32_t firstCol_ = 0;    // the leftmost visible display column
  SECEditLineCol caret_{0, 0};
  SECEditLineCol anchor_{0, 0};
  int32_t caretDisplay_ = 0;     // the display column the caret stands at (column blocks, virtual space)
  int32_t anchorDisplay_ = 0;
  int32_t goalDisplay_ = -1;     // the column Up and Down keep
  SelMode mode_ = kNone;
  bool selecting_ = false;       // the left button is down for a selection
  bool pendingDrag_ = false;     // the button went down inside the selection
  wxPoint downPoint_;
  bool markFinds_ = true;
  wxTimer dragTimer_;            // scrolls while a selection is dragged outside the window
  wxPoint lastMouse_;
};

}  // namespace tv::ide::shell
