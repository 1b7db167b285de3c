// The editor view: painting (gutter, coloured runs, selection), scrolling,
// and the toolkit's events turned into the edit controller's calls.
#include "ide/shell/editor_view.h"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/debug_log.h"
#include "ide/editor/font_choice.h"
#include "ide/editor/text_units.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/output_bar.h"
#include "ide/shell/tvdev_host.h"
#include "ide/shell/virtual_keys.h"
#include "ide/workbench/frame_bars.h"

namespace tv::ide::shell {

namespace {

constexpr uint32_t kGutterBack = 0xE0E0E0;      // RGB, red low: the gutter's face
constexpr uint32_t kJumpOriginFill = 0x80FFFF;  // 255,255,128, red low

void set_rgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, (rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0);
}

// The code point of the character at text[at] whose sequence is `n` bytes
// long (ide/editor/text_units.h decides n); a lone byte is the Latin-1
// character it stands for.
uint32_t code_point(std::string_view text, size_t at, size_t n) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (n == 1) return b(0);
  if (n == 2) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
  if (n == 3) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
  return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
}

uint32_t modifiers_of(const wxKeyboardState& k) {
  uint32_t m = kModNone;
  if (k.ShiftDown()) m |= kModShift;
  if (k.ControlDown()) m |= kModCtrl;
  if (k.AltDown()) m |= kModAlt;
  return m;
}

uint32_t modifiers_now() { return modifiers_of(wxGetMouseState()); }

EditPoint point_of(const wxPoint& p) { return {p.x, p.y}; }

// The gutter icons, 12 x 12 pixels: '#' the colour, '+' white, '.' clear.
constexpr const char* kBookmarkPixels[12] = {
    "..########..", "..########..", "..########..", "..########..", "..########..", "..++++++++..",
    "..########..", "..########..", "..###..###..", "..##....##..", "..#......#..", "............"};
constexpr const char* kSearchPixels[12] = {
    ".....##.....", "....####....", "...######...", "..########..", ".##########.", "############",
    "############", ".##########.", "..########..", "...######...", "....####....", ".....##....."};

// An icon as a cairo image; null when the image cannot be made.
cairo_surface_t* make_icon(const char* const* rows, uint32_t argb) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 12, 12);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < 12; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < 12; ++x) row[x] = rows[y][x] == '#' ? argb : rows[y][x] == '+' ? 0xFFFFFFFFu : 0;
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The drop target of a view: text dragged over it goes to the controller.
class ViewDropTarget : public wxDropTarget {
 public:
  explicit ViewDropTarget(CTVDevView* view) : wxDropTarget(new wxTextDataObject), view_(view) {}
  wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult) override {
    return result_of(view_->controller().OnDragEnter({x, y}, true, modifiers_now()));
  }
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult) override {
    return result_of(view_->controller().OnDragOver({x, y}, modifiers_now()));
  }
  void OnLeave() override { view_->controller().OnDragLeave(); }
  wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override {
    if (!GetData()) return wxDragNone;
    const auto* data = static_cast<wxTextDataObject*>(GetDataObject());
    const DropEffect effect = def == wxDragCopy ? DropEffect::kCopy : DropEffect::kMove;
    const bool taken = view_->controller().OnDrop({x, y}, {data->GetText().utf8_string(), false}, effect);
    return taken ? def : wxDragNone;
  }

 private:
  static wxDragResult result_of(DropEffect e) {
    return e == DropEffect::kCopy ? wxDragCopy : e == DropEffect::kMove ? wxDragMove : wxDragNone;
  }
  CTVDevView* view_;
};

}  // namespace

int gutter_marks(uint32_t bits, bool mark_finds, bool origin_here, GutterMark out[3]) {
  int n = 0;
  const bool origin = origin_here && ((bits >> kAttrJumpOrigin) & 1);
  if (!origin && ((bits >> kAttrBookmark) & 1)) out[n++] = GutterMark::kBookmark;
  if (!origin && mark_finds && ((bits >> kAttrSearchMark) & 1)) out[n++] = GutterMark::kSearchMark;
  if (origin) out[n++] = GutterMark::kJumpOrigin;
  return n;
}

int32_t edit_key_of(int k) {
  if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return k;
  if (k >= 'a' && k <= 'z') return k - 'a' + 'A';
  if (k >= WXK_F1 && k <= WXK_F12) return kKeyF1 + (k - WXK_F1);
  switch (k) {
    case WXK_BACK: return kKeyBack;
    case WXK_TAB: case WXK_NUMPAD_TAB: return kKeyTab;
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return kKeyReturn;
    case WXK_ESCAPE: return kKeyEscape;
    case WXK_SPACE: case WXK_NUMPAD_SPACE: return kKeySpace;
    case WXK_PAGEUP: case WXK_NUMPAD_PAGEUP: return kKeyPageUp;
    case WXK_PAGEDOWN: case WXK_NUMPAD_PAGEDOWN: return kKeyPageDown;
    case WXK_END: case WXK_NUMPAD_END: return kKeyEnd;
    case WXK_HOME: case WXK_NUMPAD_HOME: return kKeyHome;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return kKeyLeft;
    case WXK_UP: case WXK_NUMPAD_UP: return kKeyUp;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return kKeyRight;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return kKeyDown;
    case WXK_INSERT: case WXK_NUMPAD_INSERT: return kKeyInsert;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return kKeyDelete;
    default: return 0;
  }
}

CTVDevView::CTVDevView(wxWindow* parent, CMainFrame* frame, TVDevEdit* model, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, size, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE),
      frame_(frame),
      model_(model) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_IBEAM));
  SetupFont();
  LoadIcons();
  SetDropTarget(new ViewDropTarget(this));
  controller_ = std::make_unique<TVDevController>(model_, EditServices{this, &clipboard_, this}, &tvdev_host(frame_));
  Bind(wxEVT_PAINT, &CTVDevView::OnPaint, this);
  Bind(wxEVT_SIZE, &CTVDevView::OnSize, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CTVDevView::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CTVDevView::OnScroll, this);
  Bind(wxEVT_KEY_DOWN, &CTVDevView::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &CTVDevView::OnKeyUp, this);
  Bind(wxEVT_CHAR, &CTVDevView::OnChar, this);
  Bind(wxEVT_LEFT_DOWN, &CTVDevView::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &CTVDevView::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MOTION, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MIDDLE_DOWN, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MIDDLE_UP, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MIDDLE_DCLICK, &CTVDevView::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTVDevView::OnCaptureLost, this);
  Bind(wxEVT_SET_CURSOR, &CTVDevView::OnSetCursor, this);
  Bind(wxEVT_SET_FOCUS, &CTVDevView::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CTVDevView::OnKillFocus, this);
  Bind(wxEVT_CONTEXT_MENU, &CTVDevView::OnContextMenu, this);
  Bind(wxEVT_TIMER, &CTVDevView::OnTimer, this);
}

CTVDevView::~CTVDevView() {
  for (auto& [id, timer] : timers_) timer->Stop();
  controller_.reset();   // it observes the model and draws through this view
  if (HasCapture()) ReleaseMouse();
  frame_->ViewDestroyed(this);
  if (bookmarkIcon_ != nullptr) cairo_surface_destroy(bookmarkIcon_);
  if (searchIcon_ != nullptr) cairo_surface_destroy(searchIcon_);
  gui::glyph_font_release(&font_);
}

// ---- set-up and geometry -----------------------------------------------------

void CTVDevView::SetupFont() {
  const SECEditLangConfig* config = model_->GetLangConfig();
  const std::string requested = config != nullptr && !config->GetFaceName().empty() ? config->GetFaceName() : "Courier New";
  const int points = config != nullptr && config->GetPointSize() > 0 ? config->GetPointSize() : 10;
  const FaceChoice face = choose_monospace_face(requested);
  const wxFont font(wxFontInfo(points).FaceName(wxString::FromUTF8(face.family)));
  const wxSize dpi = GetDPI();
  gui::glyph_font_release(&font_);
  font_ = gui::make_glyph_font(font, dpi.GetHeight() > 0 ? dpi.GetHeight() : 96);
  if (font_.scaled != nullptr) {
    cellWidth_ = std::max(1, static_cast<int>(font_.advance + 0.5));
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(font_.extents.ascent + font_.extents.descent)));
    ascent_ = static_cast<int>(font_.extents.ascent + 0.5);
  }
  SECEditPresentation p = model_->GetPresentationState();
  p.face_name = face.family;
  p.point_size = points;
  p.cell_width = cellWidth_;
  p.line_height = lineHeight_;
  p.blank_width = cellWidth_;
  p.tab_glyph_width = cellWidth_;
  model_->SetPresentationState(p);
}

void CTVDevView::LoadIcons() {
  searchIcon_ = make_icon(kSearchPixels, 0xFF00A000u);
  if (searchIcon_ == nullptr) common::debug_log_printf("Unable to load search icon!");
  bookmarkIcon_ = make_icon(kBookmarkPixels, 0xFF0060C0u);
  if (bookmarkIcon_ == nullptr) common::debug_log_printf("Unable to load bookmark icon!");
}

int CTVDevView::visible_lines() const { return std::max(1, GetClientSize().GetHeight() / lineHeight_); }
int CTVDevView::visible_cols() const {
  return std::max(1, (GetClientSize().GetWidth() - SECEditController::kGutterWidth) / cellWidth_);
}

void CTVDevView::UpdateScrollbars() {
  const int page = visible_lines();
  SetScrollbar(wxVERTICAL, firstLine_, page, std::max(model_->GetLineCount(), 1) + page - 1);
  SetScrollbar(wxHORIZONTAL, firstCol_, visible_cols(), model_->GetMaxLineLength());
}

void CTVDevView::ModelReloaded() {
  firstLine_ = std::min(firstLine_, std::max(0, model_->GetLastLine()));
  UpdateScrollbars();
  Refresh(false);
}

// ---- EditViewport --------------------------------------------------------------

void CTVDevView::scroll_to(int32_t line, int32_t column) {
  line = std::clamp(line, 0, std::max(0, model_->GetLastLine()));
  column = std::clamp(column, 0, model_->GetMaxLineLength());
  if (line == firstLine_ && column == firstCol_) return;
  // Only the thumbs move: setting the whole scroll bar again makes the
  // toolkit lay the window out anew, which a Page Down would pay for.
  if (line != firstLine_) SetScrollPos(wxVERTICAL, line);
  if (column != firstCol_) SetScrollPos(wxHORIZONTAL, column);
  firstLine_ = line;
  firstCol_ = column;
  Refresh(false);
}

void CTVDevView::invalidate_lines(int32_t first, int32_t last) {
  if (last < first) std::swap(first, last);
  const int page = visible_lines();
  if (last < firstLine_ || first > firstLine_ + page) return;
  const int height = GetClientSize().GetHeight();
  const int top = (std::max(first, firstLine_) - firstLine_) * lineHeight_;
  const int bottom = last >= firstLine_ + page ? height : (last - firstLine_ + 1) * lineHeight_;
  RefreshRect(wxRect(0, top, GetClientSize().GetWidth(), bottom - top), false);
}

void CTVDevView::on_line_count(int32_t) { UpdateScrollbars(); }

void CTVDevView::create_caret(int32_t width, int32_t height, bool solid) {
  // The profile's block caret is one character cell wide.
  if (solid && frame_->block_caret()) width = cellWidth_;
  if (GetCaret() == nullptr) SetCaret(new wxCaret(this, std::max(1, width), std::max(1, height)));
  else GetCaret()->SetSize(std::max(1, width), std::max(1, height));
}

void CTVDevView::destroy_caret() { SetCaret(nullptr); }

void CTVDevView::show_caret(bool show) {
  if (GetCaret() != nullptr) GetCaret()->Show(show);
}

void CTVDevView::move_caret(EditPoint client) {
  if (GetCaret() != nullptr) GetCaret()->Move(client.x, client.y);
}

void CTVDevView::capture_mouse() {
  if (!HasCapture()) CaptureMouse();
}

void CTVDevView::release_mouse() {
  if (HasCapture()) ReleaseMouse();
}

EditPoint CTVDevView::mouse_position() const { return point_of(ScreenToClient(wxGetMousePosition())); }

void CTVDevView::set_mouse_cursor(EditMouseCursor cursor) {
  if (cursor == cursorShape_) return;
  cursorShape_ = cursor;
  switch (cursor) {
    case EditMouseCursor::kGutter: SetCursor(wxCursor(wxCURSOR_RIGHT_ARROW)); break;
    case EditMouseCursor::kArrow: SetCursor(wxCursor(wxCURSOR_ARROW)); break;
    case EditMouseCursor::kDefault:
    case EditMouseCursor::kIBeam: SetCursor(wxCursor(wxCURSOR_IBEAM)); break;
  }
}

void CTVDevView::start_timer(int32_t id, int32_t period_ms) {
  auto& timer = timers_[id];
  if (!timer) timer = std::make_unique<wxTimer>(this, id);
  timer->Start(period_ms);
}

void CTVDevView::stop_timer(int32_t id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->Stop();
}

void CTVDevView::post_command(int32_t command) {
  // The view may be gone when the queue comes round: CallAfter on a window
  // is dropped with it.
  CallAfter([this, command] {
    if (!frame_->RunMarkCommand(this, command)) (void)controller_->ExecuteCommand(command);
  });
}

void CTVDevView::set_status_text(const std::string& text) { frame_->SetCaretIndicator(text); }

void CTVDevView::show_context_menu(EditPoint client, const std::vector<EditMenuItem>& items) {
  // The toolkit's menu ids stop below 0x7FFF, under most command numbers:
  // the items carry their place in the list, which gives back the command.
  wxMenu menu;
  std::vector<int32_t> commands;
  auto add = [&](const EditMenuItem& item) {
    if (item.command == 0) {
      menu.AppendSeparator();
      return;
    }
    commands.push_back(item.command);
    menu.Append(static_cast<int>(commands.size()), wxString::FromUTF8(item.text))->Enable(item.enabled);
  };
  for (const EditMenuItem& item : items) add(item);
  const size_t own = commands.size();
  for (const EditMenuItem& item : menuExtra_) add(item);
  const int picked = GetPopupMenuSelectionFromUser(menu, wxPoint(client.x, client.y));
  if (picked < 1 || static_cast<size_t>(picked) > commands.size()) return;
  const int32_t chosen = commands[static_cast<size_t>(picked) - 1];
  if (static_cast<size_t>(picked) > own) {
    if (menuExtraRun_) menuExtraRun_(chosen);
    return;
  }
  if (!frame_->RunMarkCommand(this, chosen)) (void)controller_->ExecuteCommand(chosen);
}

DropEffect CTVDevView::do_drag(const EditClipData& data) {
  wxTextDataObject object(wxString::FromUTF8(data.text.data(), data.text.size()));
  wxDropSource source(object, this);
  switch (source.DoDragDrop(wxDrag_DefaultMove)) {
    case wxDragCopy: return DropEffect::kCopy;
    case wxDragMove: return DropEffect::kMove;
    default: return DropEffect::kNone;
  }
}

// ---- painting ------------------------------------------------------------------

void CTVDevView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  cairo_t* cr = gc != nullptr ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  if (cr == nullptr) return;
  const wxSize size = GetClientSize();
  const wxRect box = GetUpdateRegion().GetBox();
  const int first = std::max(0, box.GetTop() / lineHeight_);
  const int last = std::min(visible_lines() + 1, box.GetBottom() / lineHeight_ + 1);
  const SECEditLangConfig* config = model_->GetLangConfig();
  const int text_group = config ? config->BuiltinGroup(0) : 0;
  // An automatic colour is the "Text" group's (itself black on white when
  // automatic).
  uint32_t textFore = 0, textBack = 0xFFFFFF;
  if (config != nullptr && text_group >= 0 && text_group < config->GetGroupCount()) {
    const ColorGroup& t = config->GetGroup(text_group);
    if (!t.fore_automatic) textFore = t.foreground;
    if (!t.back_automatic) textBack = t.background;
  }
  const auto group_colours = [&](int group, uint32_t* fore, uint32_t* back) {
    *fore = textFore;
    *back = textBack;
    if (config == nullptr || group < 0 || group >= config->GetGroupCount()) return;
    const ColorGroup& g = config->GetGroup(group);
    if (!g.fore_automatic) *fore = g.foreground;
    if (!g.back_automatic) *back = g.background;
  };
  const int32_t tab = model_->tab_size();
  const int gutter = SECEditController::kGutterWidth;
  const int left = gutter;

  // The selection, as the controller holds it: a stream (or whole lines)
  // between two positions, or a block of display columns over lines.
  const SECEditController& ctl = *controller_;
  int32_t sl = 0, sc = 0, el = 0, ec = 0;
  const bool sel = ctl.HasSelection() && ctl.GetSelectionBounds(&sl, &sc, &el, &ec);
  const bool column = sel && ctl.IsColumnSelection();
  int64_t colD1 = 0, colD2 = 0;
  if (column) {
    const EditPoint a = ctl.LineColToPoint(ctl.selection().start), b = ctl.LineColToPoint(ctl.selection().end);
    colD1 = (std::min(a.x, b.x) - gutter) / cellWidth_;
    colD2 = (std::max(a.x, b.x) - gutter) / cellWidth_;
  }
  EditRect band{};
  const bool rubber = ctl.GetColumnDragRect(&band);

  const FrameState& state = frame_->state();
  const bool markFinds = frame_->mark_finds();
  std::vector<cairo_glyph_t> glyphs;
  if (font_.scaled != nullptr) cairo_set_scaled_font(cr, font_.scaled);
  for (int row = first; row <= last; ++row) {
    const int32_t line = firstLine_ + row;
    const double top = row * lineHeight_;
    set_rgb(cr, kGutterBack);
    cairo_rectangle(cr, 0, top, gutter, lineHeight_);
    cairo_fill(cr);
    set_rgb(cr, textBack);
    cairo_rectangle(cr, gutter, top, size.GetWidth() - gutter, lineHeight_);
    cairo_fill(cr);
    if (line > model_->GetLastLine()) continue;

    // The gutter marks.
    const LineAttributes* attrs = model_->GetLineAttributes(line);
    const bool origin_here = state.jump_origin.model == model_ && attrs != nullptr && (attrs->bits >> kAttrJumpOrigin & 1u) != 0;
    GutterMark marks[3];
    const int nmarks = gutter_marks(attrs != nullptr ? attrs->bits : 0, markFinds, origin_here, marks);
    const double gw = gutter, gh = lineHeight_;
    for (int m = 0; m < nmarks; ++m) {
      cairo_surface_t* icon = marks[m] == GutterMark::kBookmark ? bookmarkIcon_
                              : marks[m] == GutterMark::kSearchMark ? searchIcon_ : nullptr;
      if (icon != nullptr) {
        cairo_set_source_surface(cr, icon, std::floor((gw - 12) / 2), std::floor(top + (gh - 12) / 2));
        cairo_paint(cr);
        continue;
      }
      if (marks[m] != GutterMark::kJumpOrigin) continue;
      // A rounded rectangle, corner size 3, inset by a quarter of the cell.
      const double x0 = gw / 4, y0 = top + gh / 4, x1 = gw - gw / 4, y1 = top + gh - gh / 4, r = 1.5;
      cairo_new_path(cr);
      cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
      cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
      cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
      cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      set_rgb(cr, kJumpOriginFill);
      cairo_fill_preserve(cr);
      set_rgb(cr, 0);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }

    // The text, in pieces of one colour run and one selection state.
    const std::string_view text = model_->line_text(line);
    const SECEditLineColor* runs = model_->GetLineColor(line);
    size_t run_index = 0, run_end = text.size();
    int group = text_group;
    if (runs != nullptr && !runs->runs.empty()) {
      group = run_group(runs->runs[0]);
      run_end = run_length(runs->runs[0]) == 0 ? text.size() : run_length(runs->runs[0]);
    }
    const bool lineSelected = sel && !column && line >= sl && line <= el;
    const bool lineInBlock = column && line >= sl && line <= el;
    const auto selected_at = [&](size_t b, int64_t dc) {
      if (lineInBlock) return dc >= colD1 && dc < colD2;
      if (!lineSelected) return false;
      const auto col = static_cast<int32_t>(b);
      return (line > sl || col >= sc) && (line < el || col < ec);
    };
    const int64_t right_col = firstCol_ + visible_cols() + 1;
    int64_t d = 0;
    size_t at = 0;
    while (at < text.size() && d < right_col) {
      uint32_t fore, back;
      group_colours(group, &fore, &back);
      const bool selected = selected_at(at, d);
      glyphs.clear();
      const int64_t piece_start = d;
      while (at < text.size() && at < run_end && selected_at(at, d) == selected && d < right_col) {
        const size_t n = utf8_sequence_length(text, at);
        if (text[at] == '\t') {
          d += tab - d % tab;
        } else {
          if (text[at] != ' ' && d >= firstCol_)
            glyphs.push_back({font_.glyph_of(code_point(text, at, n)),
                              left + static_cast<double>((d - firstCol_) * cellWidth_), top + ascent_});
          ++d;
        }
        at += n;
      }
      if (selected) {
        fore ^= 0xFFFFFF;
        back ^= 0xFFFFFF;
      }
      const int64_t x0 = std::max<int64_t>(piece_start, firstCol_) - firstCol_;
      const int64_t x1 = std::max<int64_t>(d, firstCol_) - firstCol_;
      if (back != textBack && x1 > x0) {
        set_rgb(cr, back);
        cairo_rectangle(cr, left + x0 * cellWidth_, top, (x1 - x0) * cellWidth_, lineHeight_);
        cairo_fill(cr);
      }
      if (!glyphs.empty() && font_.scaled != nullptr) {
        set_rgb(cr, fore);
        cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      }
      if (at >= run_end) {
        if (runs != nullptr && run_index + 1 < runs->runs.size()) {
          ++run_index;
          group = run_group(runs->runs[run_index]);
          const uint32_t len = run_length(runs->runs[run_index]);
          run_end = len == 0 ? text.size() : run_end + len;
        } else {
          group = text_group;
          run_end = text.size();
        }
      }
    }
    // A selected line end, and the part of a column block beyond the text.
    int64_t x0 = -1, x1 = -1;
    if (lineInBlock && colD2 > d) {
      x0 = std::max<int64_t>(d, colD1);
      x1 = colD2;
    } else if (lineSelected && line < el) {
      x0 = d;
      x1 = d + 1;
    }
    if (x1 > x0) {
      set_rgb(cr, textBack ^ 0xFFFFFF);
      cairo_rectangle(cr, left + (x0 - firstCol_) * cellWidth_, top, (x1 - x0) * cellWidth_, lineHeight_);
      cairo_fill(cr);
    }
  }
  if (rubber) {
    // The column block still being dragged: its outline.
    const EditPoint a = ctl.LogicalToClient({band.left, band.top}), b = ctl.LogicalToClient({band.right, band.bottom});
    set_rgb(cr, textFore);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, a.x + 0.5, a.y + 0.5, b.x - a.x - 1, b.y - a.y - 1);
    cairo_stroke(cr);
  }
}

// ---- events ----------------------------------------------------------------------

void CTVDevView::Save() {
  auto* child = dynamic_cast<CChildFrame*>(GetParent());
  if (child == nullptr) return;   // an output pane has no file
  (void)child->Save();   // a failure was shown by the model
  frame_->UpdateTabLabel(child);
  frame_->documents().FinishSaveLater(child->doc().id(), true);
}

void CTVDevView::OnKeyDown(wxKeyEvent& event) {
  const uint32_t mods = modifiers_of(event);
  const int32_t key = edit_key_of(event.GetKeyCode());
  if (key == 'S' && mods == kModCtrl) {
    Save();
    return;
  }
  // Every key goes through the language controller first (GOLD, the key
  // map, macros), as the virtual key the key map is written in.
  const VirtualKey v = virtual_key_of(event.GetKeyCode(), event.GetRawKeyFlags());
  if (v.key != 0) {
    const KeyMessage message{KeyMessage::kKeyDown, v.key, v.extended ? kExtendedKeyBit : 0u, event.AltDown()};
    if (controller_->OnKeyMessage(message, mods)) return;
  }
  event.Skip();   // characters come as char events
}

void CTVDevView::OnKeyUp(wxKeyEvent& event) {
  const VirtualKey v = virtual_key_of(event.GetKeyCode(), event.GetRawKeyFlags());
  if (v.key != 0)
    (void)controller_->OnKeyMessage({KeyMessage::kKeyUp, v.key, v.extended ? kExtendedKeyBit : 0u, event.AltDown()},
                                    modifiers_of(event));
  event.Skip();
}

void CTVDevView::OnChar(wxKeyEvent& event) {
  if (event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  const wxChar c = event.GetUnicodeKey();
  if (c == WXK_NONE || c < 32 || c == 127) {
    event.Skip();
    return;
  }
  const wxString typed(c);
  controller_->OnChar(typed.utf8_string());
}

void CTVDevView::OnMouse(wxMouseEvent& event) {
  tvdev_host(frame_).check_autosave();   // the idle save looks at every message of the window
  const EditPoint p = point_of(event.GetPosition());
  const uint32_t mods = modifiers_of(event);
  const wxEventType t = event.GetEventType();
  if (t == wxEVT_LEFT_DOWN) {
    SetFocus();
    controller_->OnLButtonDown(p, mods);
  } else if (t == wxEVT_LEFT_UP) {
    controller_->OnLButtonUp(p, mods);
  } else if (t == wxEVT_LEFT_DCLICK) {
    if (doubleClickHook_ && lineHeight_ > 0) doubleClickHook_(firstLine_ + std::max(0, p.y) / lineHeight_);
    controller_->OnLButtonDblClk(p, mods);
  } else if (t == wxEVT_MOTION) {
    controller_->OnMouseMove(p, mods);
  } else if (t == wxEVT_MOUSEWHEEL) {
    // Vertical turns only; the controller's rule is two lines a notch. A
    // touchpad turns by fractions of a notch: they are added up (a turn the
    // other way starts again) and go on as whole notches, so it scrolls too.
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL) {
      if (const int32_t notches = take_wheel_notches(&wheelRest_, event.GetWheelRotation()); notches != 0)
        controller_->OnMouseWheelLines(notches);
    }
  }
  // The middle button is bound and dropped: it neither pastes nor moves the
  // cursor.
}

void CTVDevView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture went elsewhere (a dialog, a focus change): the controller
  // runs its button-up handling, so no selection drag is left half-done.
  controller_->OnCaptureLost();
}

void CTVDevView::OnSetCursor(wxSetCursorEvent& event) {
  controller_->OnSetCursor({event.GetX(), event.GetY()});
  event.Skip();
}

void CTVDevView::OnFocus(wxFocusEvent& event) {
  if (auto* child = dynamic_cast<CChildFrame*>(GetParent())) frame_->ViewFocused(this, child->doc());
  else frame_->PaneFocused(this, static_cast<COutputPane*>(GetParent())->name());
  controller_->OnSetFocus();
  event.Skip();
}

void CTVDevView::OnKillFocus(wxFocusEvent& event) {
  controller_->OnKillFocus(false);
  event.Skip();
}

void CTVDevView::OnContextMenu(wxContextMenuEvent& event) {
  const wxPoint at = event.GetPosition();
  if (at == wxDefaultPosition) controller_->OnContextMenu({-1, -1});
  else controller_->OnContextMenu(point_of(ScreenToClient(at)));
}

void CTVDevView::OnTimer(wxTimerEvent& event) { controller_->OnTimer(event.GetId()); }

void CTVDevView::OnSize(wxSizeEvent& event) {
  UpdateScrollbars();
  controller_->OnSize();
  Refresh(false);
  event.Skip();
}

void CTVDevView::OnScroll(wxScrollWinEvent& event) {
  const bool vertical = event.GetOrientation() == wxVERTICAL;
  int32_t pos = vertical ? firstLine_ : firstCol_;
  const int page = vertical ? visible_lines() : visible_cols();
  const wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_LINEUP) pos -= 1;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) pos += 1;
  else if (t == wxEVT_SCROLLWIN_PAGEUP) pos -= page;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) pos += page;
  else if (t == wxEVT_SCROLLWIN_TOP) pos = 0;
  else if (t == wxEVT_SCROLLWIN_BOTTOM) pos = vertical ? model_->GetLastLine() : 0;
  else pos = event.GetPosition();
  if (vertical) scroll_to(pos, firstCol_);
  else scroll_to(firstLine_, pos);
  controller_->OnViewScrolled();
}

}  // namespace tv::ide::shell
