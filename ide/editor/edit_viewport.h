// What the edit controller (ide/editor/edit_controller.h) asks of the window
// it serves, as small interfaces the window side implements and the tests
// fake: the viewport (metrics, scrolling, repainting, caret, mouse capture,
// timers, posted commands, status text, context menu, mouse cursor), the
// clipboard (UTF-8 text and the column-block flag) and the drag source. The
// key codes and modifier flags of the controller's key entry point are here
// too. No toolkit header; window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::ide {

// A point in pixels.
struct EditPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const EditPoint&) const = default;
};

// A rectangle in pixels, right and bottom exclusive.
struct EditRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const EditRect&) const = default;
  bool contains(EditPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// Modifier flags of keys and mouse events.
enum EditModifiers : uint32_t {
  kModNone = 0,
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 4,
};

// Key codes of SECEditController::OnKeyDown. Letters and digits are their
// upper-case ASCII codes ('A'..'Z', '0'..'9'), so Ctrl+C is ('C', kModCtrl)
// and Ctrl+Shift+8 is ('8', kModCtrl | kModShift); the others are these.
enum EditKeyCode : int32_t {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeyReturn = 13,
  kKeyEscape = 27,
  kKeySpace = 32,
  kKeyPageUp = 0x100,
  kKeyPageDown,
  kKeyEnd,
  kKeyHome,
  kKeyLeft,
  kKeyUp,
  kKeyRight,
  kKeyDown,
  kKeyInsert,
  kKeyDelete,
  kKeyF1 = 0x120,   // kKeyF1 + n - 1 is Fn
  kKeyF2,
  kKeyF3,
  kKeyF4,
  kKeyF5,
  kKeyF6,
  kKeyF7,
  kKeyF8,
  kKeyF9,
  kKeyF10,
  kKeyF11,
  kKeyF12,
};

// The mouse cursor shapes the controller asks for.
enum class EditMouseCursor : uint8_t {
  kDefault,   // the window's own (the I-beam over text)
  kGutter,    // over the gutter (the right-pointing arrow)
  kArrow,     // over a selection that can be dragged
  kIBeam,     // forced I-beam (a gutter drag that entered the text)
};

// One item of a popup menu: a command id and its text; id 0 is a separator.
struct EditMenuItem {
  int32_t command = 0;
  std::string text;
  bool enabled = true;
  bool operator==(const EditMenuItem&) const = default;
};

// The window an edit controller draws through. Pixels are client pixels of
// the text window; "logical" pixels are the text's own, from the top-left
// corner of line 0 with the gutter included (logical x = client x + the
// first visible display column times the character width, logical y =
// client y + the first visible line times the line height). The gutter is
// not scrolled: it always covers client x 0 .. gutter width.
class EditViewport {
 public:
  virtual ~EditViewport() = default;

  // ---- metrics: the font's fixed cell (the FontMeasurer's figures) ---------
  virtual int32_t line_height() const = 0;   // pixels, > 0
  virtual int32_t char_width() const = 0;    // pixels, > 0 (every character one cell)
  // The client area's size in pixels.
  virtual int32_t client_width() const = 0;
  virtual int32_t client_height() const = 0;

  // ---- scrolling -------------------------------------------------------------
  // The first visible line and display column.
  virtual int32_t first_line() const = 0;
  virtual int32_t first_column() const = 0;
  // Scrolls so that `line` and display column `column` come first (the view
  // clamps them to its range, moves its scroll bars and repaints).
  virtual void scroll_to(int32_t line, int32_t column) = 0;

  // ---- repainting ------------------------------------------------------------
  // Repaint lines first..last (inclusive; the gutter with them); `last` may
  // lie beyond the text or the visible lines (the view intersects).
  virtual void invalidate_lines(int32_t first, int32_t last) = 0;
  virtual void invalidate_all() = 0;
  // Paint what is invalid now instead of at the next idle time.
  virtual void update_now() {}
  // The model's line count changed (the scroll range follows).
  virtual void on_line_count(int32_t /*lines*/) {}

  // ---- caret -----------------------------------------------------------------
  // A caret `width` x `height` pixels, solid or grey; created hidden.
  virtual void create_caret(int32_t width, int32_t height, bool solid) = 0;
  virtual void destroy_caret() = 0;
  virtual void show_caret(bool show) = 0;
  // The caret's top-left corner in client pixels.
  virtual void move_caret(EditPoint client) = 0;

  // ---- mouse -----------------------------------------------------------------
  virtual void capture_mouse() = 0;
  virtual void release_mouse() = 0;
  virtual bool has_capture() const = 0;
  // Where the mouse is now, in client pixels (the auto-scroll timer's ticks).
  virtual EditPoint mouse_position() const = 0;
  virtual void set_mouse_cursor(EditMouseCursor cursor) = 0;

  // ---- timers and posted commands -----------------------------------------
  // A repeating timer; each tick calls SECEditController::OnTimer(id).
  virtual void start_timer(int32_t id, int32_t period_ms) = 0;
  virtual void stop_timer(int32_t id) = 0;
  // Queues `command` for SECEditController::ExecuteCommand once the current
  // event has been handled (the line-change command 45050).
  virtual void post_command(int32_t command) = 0;

  // ---- frame ---------------------------------------------------------------
  // The status bar's position pane ("Ln %d, Col %d").
  virtual void set_status_text(const std::string& text) = 0;
  // Shows a popup menu at a client point; the chosen item's command comes
  // back through SECEditController::ExecuteCommand.
  virtual void show_context_menu(EditPoint client, const std::vector<EditMenuItem>& items) = 0;
};

// Clipboard contents: UTF-8 text, and whether it is a column block (the
// window side also offers it under the "MSDEVColumnSelect" target).
struct EditClipData {
  std::string text;
  bool column = false;
  bool operator==(const EditClipData&) const = default;
};

// The system clipboard.
class EditClipboard {
 public:
  virtual ~EditClipboard() = default;
  // Puts `data` on the clipboard; an empty text empties the clipboard.
  virtual void set(const EditClipData& data) = 0;
  // Whether text is offered (Paste is enabled by it).
  virtual bool has_text() const = 0;
  // The offered text; false when there is none.
  virtual bool get(EditClipData* out) = 0;
};

// What a drag ended in, as the drop target answered.
enum class DropEffect : uint8_t { kNone, kCopy, kMove };

// Runs a drag and drop from this window.
class EditDragSource {
 public:
  virtual ~EditDragSource() = default;
  // Runs the drag of `data` until the button is released (the toolkit's
  // modal drag loop); drops into our own windows come back through their
  // controllers' OnDragEnter/OnDragOver/OnDrop meanwhile. Answers the
  // target's effect (kNone when cancelled).
  virtual DropEffect do_drag(const EditClipData& data) = 0;
};

}  // namespace tv::ide
