// The form layout: places the controls of a form dialog in the manner of a
// simple web page (lines that wrap, broken static texts, floating images,
// paragraphs, blocks, rules, the closing button row, tables sized over
// several passes, column sort), sets the dialog's scroll geometry and screen
// place, and walks the list again to have each window created. It also keeps
// the dialog's FONT/BASEFONT state and the toolkit-free walk of the control
// builder. Toolkit-free: every measurement, window and screen query goes
// through a FormLayoutHost, which the dialog implements with its toolkit and
// the tests with fixed-width fake fonts. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/markup_forms.h"
#include "gui/control_entry.h"

namespace tv::gui {

// A font of the dialog's cache: bold, italic and the index (0 normal, 1 to 6
// headings H1 to H6, 7 the entry font, -1 to -7 FONT SIZE 1 to 7); `fixed`
// asks for the fixed ("Courier New", weight 400) font of preformatted text
// instead; `underline` for the copy a link text gets.
struct FontKey {
  int32_t bold = 0;
  int32_t italic = 0;
  int32_t index = 0;
  int32_t fixed = 0;
  int32_t underline = 0;
  bool operator==(const FontKey&) const = default;
};

// Measurements of a font: `avg_char_width` = (width of "M" + width of "N") / 2,
// `char_height` = the font's text height (tmHeight).
struct FontMetrics {
  int32_t avg_char_width = 0;
  int32_t char_height = 0;
};

struct TextSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const TextSize&) const = default;
};

// System sizes the layout uses (pixels).
struct SystemMetrics {
  int32_t cx_edge = 2, cy_edge = 2;  // SM_CXEDGE, SM_CYEDGE
  int32_t cx_vscroll = 16;           // SM_CXVSCROLL: width of a vertical scroll bar
  int32_t cy_hscroll = 16;           // SM_CYHSCROLL: height of a horizontal scroll bar
  int32_t cx_dlgframe = 3;           // SM_CXDLGFRAME
  int32_t cy_caption = 19;           // SM_CYCAPTION
  // What a drop-down adds to its widest option's text for its frame, inner
  // padding and arrow button (pixels); 0: the edges and a scroll bar's width,
  // 2 x SM_CXEDGE + SM_CXVSCROLL, as a plain drop-down has.
  int32_t cx_dropdown = 0;
  int32_t cx_fullscreen = 1024;      // SM_CXFULLSCREEN
  int32_t cy_fullscreen = 768;       // SM_CYFULLSCREEN
};

// Where the main frame is, for placing the dialog on the screen.
struct FramePlacement {
  int32_t minimized = 0;
  Rect32 view;       // the main frame's view, client rectangle in screen coordinates
  Rect32 work_area;  // the desktop work area in screen coordinates
};

// The scroll geometry after the placing pass.
struct ScrollGeometry {
  int32_t view_width = 0, view_height = 0;        // page sizes
  int32_t content_width = 0, content_height = 0;  // range maxima (minimum 0, position 0)
  int32_t hscroll = 0, vscroll = 0;               // bar shown
  bool operator==(const ScrollGeometry&) const = default;
};

// What the dialog gives the layout before it runs.
struct LayoutSetup {
  int32_t client_width = 0;    // m_clientWidth: the dialog's client width (FitToWorkArea)
  int32_t dialog_height = 0;   // the view height: the dialog's client height
  int32_t text_colour = 0;     // the "dialog box text" colour
  int32_t anchor_colour = 0;   // the "anchor text" colour
  int32_t background = 0;      // the dialog background colour (the form's when given)
  int32_t has_background_picture = 0;  // the form names a BACKGROUND picture
  // 1: a form that gives no WIDTH (or no HEIGHT) gets a dialog no wider (or
  // taller) than its content and the margins, within the client size above;
  // 0: the dialog keeps the client size (a frame-sized form).
  int32_t fit_to_content = 0;
};

// The host: what the layout needs of the dialog window and its toolkit.
class FormLayoutHost {
 public:
  virtual ~FormLayoutHost() = default;

  // Makes (or takes from the cache) the font and returns its measurements.
  virtual FontMetrics font_metrics(const FontKey& font) = 0;
  // The extent of a text in a font (the text as the control will show it).
  virtual TextSize text_extent(const FontKey& font, std::string_view text) = 0;
  // The extent of a text in the device context's default font (the spacer
  // before the standard closing row).
  virtual TextSize default_text_extent(std::string_view text) = 0;
  // The natural size of an entry's picture (images, pictures of push buttons,
  // sort markers); the dialog loads it when needed.
  virtual TextSize picture_size(ControlEntry& entry) = 0;
  virtual SystemMetrics system_metrics() = 0;

  // A new control object of the kind for an entry the layout or builder makes
  // (segment of a broken text, spacer, or any entry of the builder's walk);
  // none is fine for kinds the host does not show. `in_link`: a link group is
  // being filled.
  virtual std::unique_ptr<FormControl> make_control(const ControlEntry& entry, ControlKind kind, bool in_link) = 0;

  // The creating pass: make the entry's window at entry.rect in `font`
  // (colour blocks come from create_colour_blocks, not from here). Radio
  // buttons: called for every member; the host may create a whole group at its first.
  virtual void create_window(FormControls& controls, ControlEntry& entry, const FontKey& font) = 0;
  // Colour blocks: called in the order DB_DIVDONE, DB_TABLEDONE, DB_TDATA,
  // DB_HR with the rectangle the block takes.
  virtual void create_colour_block(ControlEntry& entry, const Rect32& rect) = 0;

  virtual FramePlacement frame_placement() = 0;
  // Shows or hides the bars with range 0..content, page = view, position 0.
  virtual void set_scroll_bars(const ScrollGeometry& geometry) = 0;
  // Moves and sizes the dialog window to `screen` (screen coordinates), on
  // top of every window when `on_top`, and shows it.
  virtual void place_dialog(const Rect32& screen, bool on_top) = 0;

  // Column sort: a marker's picture; the window text of an edit entry; the
  // moves of a sort's windows as one batch (begin with the count, then moves,
  // then end).
  virtual void set_sort_marker(ControlEntry& marker, SortMarker picture) = 0;
  virtual std::string window_text(const ControlEntry& entry) = 0;
  virtual void begin_moves(int32_t count) = 0;
  virtual void move_window(ControlEntry& entry, const Rect32& rect) = 0;
  virtual void end_moves() = 0;
  // A line for the debug window.
  virtual void debug_print(std::string_view text) = 0;
};

// The point size of font `index` for a base point size: 0..7 add
// {0, 11, 6, 2, 0, -2, -5, 0}; -n scales by 0.8 per step below 3 and 1.2 per
// step above, truncating after each step. For the host's font cache.
int32_t font_point_size(int32_t base_points, int32_t index);

// The FONT/BASEFONT size index of a SIZE given with sign (-1, 0, 1) and
// number, from the base size index, capped at 7 (FONT: not below 0).
int32_t font_size_index(int32_t base, int32_t sign, int32_t number);

// A visible control's element type (1 to 6, 8 to 10, 22, 23, 54, 55).
bool is_visible_type(int32_t type);
// A background block's element type (DB_DIVDONE, DB_HR, DB_TABLEDONE, DB_TDATA).
bool is_block_type(int32_t type);

// Every row of every table gets as many cells as the table's widest row:
// empty TD cells are inserted before the short rows' ends. The builder runs
// it on the form before it makes the entries.
void PadTableRows(console::FormHead& form);

class LayoutEngine;

// The layout of one dialog. The dialog owns it beside its FormControls and
// calls, whenever it builds or refills the dialog: Reset (CDialogBox::Init's
// share), CreateControlList (or its own builder on top of BuildEntries),
// then Layout (placing pass, geometry, alignment, screen place, colour
// blocks, creating pass) or the steps one by one.
class FormLayout {
 public:
  FormLayout(FormLayoutHost& host, FormControls& controls);
  ~FormLayout();
  FormLayout(const FormLayout&) = delete;
  FormLayout& operator=(const FormLayout&) = delete;

  // CDialogBox::Init's layout share: id counter to 1299, pen (4, 4), margins
  // 4, ALIGN_LEFT, base font size 3 marked changed, text colour, font index
  // 0, both font stacks empty, no table or link state.
  void Reset(const LayoutSetup& setup);

  // The builder's toolkit-free walk: PadTableRows on the form, then one entry
  // per element with its id, style, colours, alignment, line break,
  // control object (host make_control), radio and link groups, sort markers
  // after sortable header cells, and the tab-order chain from "%order".
  // REQUIRES: controls.form set; Reset called.
  void CreateControlList();

  // All steps after the builder, in order.
  void Layout();
  // The steps.
  void SetControlRectangles();
  void FitViewToContent();
  void SetScrollBars();
  void SetDialogRect();
  void RecalcAlignment();
  void PositionDlgFrame();
  void CreateColourBlocks();
  void SizeLoop();

  // A push button's control id and default caption: DB_RESET 1015 "Reset";
  // NAME (without case) starting "submit"/"done" 1 "Done", "back" 1100
  // "Back", "exit" 1059 "Exit", "help" 1102 "Help"; else the next counter
  // id and " ".
  void ButtonIdAndCaption(const console::FormElem& elem, int32_t& id, std::string& caption);
  // The next control id of the dialog's counter (1300 first).
  int32_t NextControlId();

  // Font state (shared by the builder and the layout's passes).
  FontKey CurrentFont() const;
  // Font selection for the current bold/italic/index; refreshes the metrics
  // when the font was marked changed.
  void SelectFont();
  void FontPush(const console::FormElem& elem);  // DB_FONT
  void FontPop();                                // DB_FONTDONE
  void BaseFontPush(const console::FormElem& elem);  // DB_BASEFONT
  void BaseFontPop();                                // DB_BASEFONTDONE
  // DB_PARAGRAPH in the builder: the alignment the paragraph sets.
  void ParagraphAlign(const console::FormElem& elem);

  // Column sort: a click on the sort marker `marker` (message 7104).
  void OnSortColumn(ControlEntry* marker);

  // Results of the placing pass (for the dialog's painting, scrolling and tests).
  const ScrollGeometry& scroll_geometry() const;
  int32_t content_height() const;   // the final pen y of the placing pass
  int32_t max_width() const;        // m_maxWidth
  int32_t right_limit() const;      // m_rightLimit after FitViewToContent
  const Rect32& dialog_rect() const;  // set by SetDialogRect (dialog window size)
  const Rect32& screen_rect() const;  // set by PositionDlgFrame
  int32_t avg_char_width() const;     // m_avgCharWidth of the last selected font
  int32_t char_height() const;        // m_charHeight of the last selected font
  int32_t text_colour() const;        // m_textColor
  int32_t align() const;              // m_align

  // The engine behind the facade (gui/form_layout_internal.h).
  LayoutEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<LayoutEngine> engine_;
};

}  // namespace tv::gui
