// CTVDevView: the window that shows one document's edit model. It paints the
// visible lines with their colour runs through cached glyphs, a gutter with
// the bookmark, search-mark and jump-origin marks, the selection and the
// caret, and scrolls. Its edit controller (ide/editor/edit_controller.h) owns
// the cursor, the selection and every editing rule: the view turns the
// toolkit's key, character, mouse, focus, timer and drag-and-drop events into
// the controller's calls and answers the controller's viewport, clipboard and
// drag-source interfaces. Only the lines the controller names are repainted,
// so a keystroke's work does not grow with the file. Window thread only.
#pragma once

#include <wx/window.h>
#include <wx/caret.h>
#include <wx/timer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/glyph_font.h"
#include "ide/editor/edit_controller.h"
#include "ide/editor/tvdev_controller.h"
#include "ide/editor/tvdev_edit.h"
#include "ide/shell/clipboard.h"

namespace tv::ide::shell {

class CMainFrame;

// The gutter marks of one line, in the order they are painted.
enum class GutterMark { kBookmark, kSearchMark, kJumpOrigin };
// The marks drawn for a line with attribute bits `bits`: the bookmark (17),
// the search mark (15, only when `mark_finds`) and the jump origin (14,
// only when `origin_here`: the line is the jump origin of the model that
// holds it now); no bookmark or search-mark icon on the jump-origin line.
// Returns the count written to `out` (at most 3).
int gutter_marks(uint32_t bits, bool mark_finds, bool origin_here, GutterMark out[3]);

// The controller's key code of a toolkit key code (letters upper case,
// digits, the editing and function keys, the keypad's editing keys), or 0
// for a key the controller does not know.
[[nodiscard]] int32_t edit_key_of(int wx_key);

class CTVDevView : public wxWindow, public EditViewport, public EditDragSource {
 public:
  CTVDevView(wxWindow* parent, CMainFrame* frame, TVDevEdit* model, const wxSize& size = wxDefaultSize);
  ~CTVDevView() override;

  TVDevEdit* model() const { return model_; }
  TVDevController& controller() { return *controller_; }
  // After the model was read again: the scroll range and the whole window.
  void ModelReloaded();
  // Called with the clicked line before the controller sees a double-click
  // (an output pane's jump).
  void set_double_click_hook(std::function<void(int32_t)> hook) { doubleClickHook_ = std::move(hook); }
  // Items added below the controller's context menu, and what runs when one
  // of them is chosen (an output pane's "Clear Window").
  void set_context_menu_extra(std::vector<EditMenuItem> items, std::function<void(int32_t)> run) {
    menuExtra_ = std::move(items);
    menuExtraRun_ = std::move(run);
  }

  // ---- EditViewport ----------------------------------------------------------
  int32_t line_height() const override { return lineHeight_; }
  int32_t char_width() const override { return cellWidth_; }
  int32_t client_width() const override { return GetClientSize().GetWidth(); }
  int32_t client_height() const override { return GetClientSize().GetHeight(); }
  int32_t first_line() const override { return firstLine_; }
  int32_t first_column() const override { return firstCol_; }
  void scroll_to(int32_t line, int32_t column) override;
  void invalidate_lines(int32_t first, int32_t last) override;
  void invalidate_all() override { Refresh(false); }
  void update_now() override { Update(); }
  void on_line_count(int32_t lines) override;
  void create_caret(int32_t width, int32_t height, bool solid) override;
  void destroy_caret() override;
  void show_caret(bool show) override;
  void move_caret(EditPoint client) override;
  void capture_mouse() override;
  void release_mouse() override;
  bool has_capture() const override { return HasCapture(); }
  EditPoint mouse_position() const override;
  void set_mouse_cursor(EditMouseCursor cursor) override;
  void start_timer(int32_t id, int32_t period_ms) override;
  void stop_timer(int32_t id) override;
  void post_command(int32_t command) override;
  void set_status_text(const std::string& text) override;
  void show_context_menu(EditPoint client, const std::vector<EditMenuItem>& items) override;

  // ---- EditDragSource --------------------------------------------------------
  DropEffect do_drag(const EditClipData& data) override;

 private:
  void SetupFont();
  void LoadIcons();
  int visible_lines() const;
  int visible_cols() const;
  void UpdateScrollbars();
  void Save();

  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnSetCursor(wxSetCursorEvent& event);
  void OnFocus(wxFocusEvent& event);
  void OnKillFocus(wxFocusEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  void OnTimer(wxTimerEvent& event);

  CMainFrame* frame_;
  TVDevEdit* model_;
  WxClipboard clipboard_;
  std::unique_ptr<TVDevController> controller_;
  gui::GlyphFont font_{};
  cairo_surface_t* bookmarkIcon_ = nullptr;   // null when it could not be made
  cairo_surface_t* searchIcon_ = nullptr;
  int cellWidth_ = 8;      // pixels
  int lineHeight_ = 16;    // pixels
  int ascent_ = 12;        // pixels
  int32_t firstLine_ = 0;  // the top visible line
  int32_t firstCol_ = 0;   // the leftmost visible display column
  std::map<int32_t, std::unique_ptr<wxTimer>> timers_;   // the controller's timers by id
  EditMouseCursor cursorShape_ = EditMouseCursor::kDefault;
  std::function<void(int32_t)> doubleClickHook_;
  int32_t wheelRest_ = 0;   // a touchpad's turns that do not yet make a notch
  std::vector<EditMenuItem> menuExtra_;
  std::function<void(int32_t)> menuExtraRun_;
};

}  // namespace tv::ide::shell
