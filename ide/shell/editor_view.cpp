// The editor view: painting (gutter, coloured runs, selection), scrolling,
// keys and characters, the mouse, the clipboard and drag and drop.
#include "ide/shell/editor_view.h"

#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/debug_log.h"
#include "ide/editor/font_choice.h"
#include "ide/editor/text_units.h"
#include "ide/shell/child_frame.h"
#include "ide/shell/clipboard.h"
#include "ide/shell/main_frame.h"

namespace tv::ide::shell {

namespace {

constexpr uint32_t kGutterBack = 0xE0E0E0;   // RGB, red low: the gutter's face
constexpr uint32_t kJumpOriginFill = 0x80FFFF; // 255,255,128, red low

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

// The drop target of a view: dragged text dropped at a point.
class ViewDropTarget : public wxTextDropTarget {
 public:
  explicit ViewDropTarget(CTVDevView* view) : view_(view) {}
  bool OnDropText(wxCoord x, wxCoord y, const wxString& text) override {
    return view_->DropText(wxPoint(x, y), text.utf8_string(), GetDefaultAction() == wxDragMove);
  }
  wxDragResult OnDragOver(wxCoord, wxCoord, wxDragResult def) override { return def; }

 private:
  CTVDevView* view_;
};

}  // namespace

int gutter_marks(uint32_t bits, bool mark_finds, GutterMark out[3]) {
  int n = 0;
  const bool origin = (bits >> kAttrJumpOrigin) & 1;
  if (!origin && ((bits >> kAttrBookmark) & 1)) out[n++] = GutterMark::kBookmark;
  if (!origin && mark_finds && ((bits >> kAttrSearchMark) & 1)) out[n++] = GutterMark::kSearchMark;
  if (origin) out[n++] = GutterMark::kJumpOrigin;
  return n;
}

CTVDevView::CTVDevView(wxWindow* parent, CMainFrame* frame, TVDevEdit* model)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE),
      frame_(frame),
      model_(model),
      dragTimer_(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_IBEAM));
  SetupFont();
  SetCaret(new wxCaret(this, 2, lineHeight_));
  GetCaret()->Show();
  SetDropTarget(new ViewDropTarget(this));
  model_->AddObserver(this);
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
  Bind(wxEVT_CHAR, &CTVDevView::OnChar, this);
  Bind(wxEVT_LEFT_DOWN, &CTVDevView::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CTVDevView::OnLeftDClick, this);
  Bind(wxEVT_MOTION, &CTVDevView::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CTVDevView::OnLeftUp, this);
  Bind(wxEVT_MOUSEWHEEL, &CTVDevView::OnWheel, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTVDevView::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CTVDevView::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CTVDevView::OnKillFocus, this);
  Bind(wxEVT_TIMER, &CTVDevView::OnDragTimer, this);
}

CTVDevView::~CTVDevView() {
  if (HasCapture()) ReleaseMouse();
  model_->RemoveObserver(this);
  frame_->ViewDestroyed(this);
  gui::glyph_font_release(&font_);
}

// ---- geometry ----------------------------------------------------------------

void CTVDevView::SetupFont() {
  const SECEditLangConfig* config = model_->GetLangConfig();
  const std::string requested = config != nullptr && !config->GetFaceName().empty() ? config->GetFaceName() : "Courier New";
  const int points = config != nullptr && config->GetPointSize() > 0 ? config->GetPointSize() : 10;
  const FaceChoice face = choose_monospace_face(requested);
  wxFont font(wxFontInfo(points).FaceName(wxString::FromUTF8(face.family)));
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

int CTVDevView::visible_lines() const { return std::max(1, GetClientSize().GetHeight() / lineHeight_); }
int CTVDevView::visible_cols() const {
  return std::max(1, (GetClientSize().GetWidth() - text_left()) / cellWidth_);
}

int32_t CTVDevView::display_col(SECEditLineCol p) const { return model_->ConvertColumn(p.col, false, p.line); }

SECEditLineCol CTVDevView::PointToPosition(const wxPoint& p, bool* in_gutter, int32_t* display) const {
  if (in_gutter) *in_gutter = p.x < gutter_width();
  int32_t line = firstLine_ + (p.y < 0 ? -1 - (-p.y) / lineHeight_ : p.y / lineHeight_);
  line = std::clamp(line, 0, model_->GetLastLine());
  const int x = p.x - text_left();
  int32_t d = firstCol_ + (x < 0 ? 0 : (x + cellWidth_ / 2) / cellWidth_);
  if (d < 0) d = 0;
  if (display) *display = d;
  const int32_t col = model_->ConvertColumn(d, true, line);
  return {line, std::min(col, model_->GetLineLength(line))};
}

void CTVDevView::UpdateScrollbars() {
  const int lines = model_->GetLineCount();
  const int page = visible_lines();
  SetScrollbar(wxVERTICAL, firstLine_, page, std::max(lines, 1) + page - 1);
  SetScrollbar(wxHORIZONTAL, firstCol_, visible_cols(), model_->GetMaxLineLength());
}

void CTVDevView::ScrollTo(int32_t first_line, int32_t first_col) {
  first_line = std::clamp(first_line, 0, std::max(0, model_->GetLastLine()));
  first_col = std::clamp(first_col, 0, model_->GetMaxLineLength());
  if (first_line == firstLine_ && first_col == firstCol_) return;
  firstLine_ = first_line;
  firstCol_ = first_col;
  UpdateScrollbars();
  Refresh(false);
  PlaceCaret();
}

void CTVDevView::EnsureCaretVisible() {
  int32_t line = firstLine_, col = firstCol_;
  const int page = visible_lines();
  if (caret_.line < line) line = caret_.line;
  if (caret_.line >= line + page) line = caret_.line - page + 1;
  const int32_t d = caretDisplay_;
  const int cols = visible_cols();
  if (d < col) col = std::max(0, d - cols / 4);
  if (d >= col + cols) col = d - cols + cols / 4;
  ScrollTo(line, col);
}

void CTVDevView::PlaceCaret() {
  if (GetCaret() == nullptr) return;
  GetCaret()->Move(text_left() + (caretDisplay_ - firstCol_) * cellWidth_, (caret_.line - firstLine_) * lineHeight_);
}

void CTVDevView::RefreshLines(int32_t first, int32_t last) {
  if (last < first) std::swap(first, last);
  const int page = visible_lines();
  if (last < firstLine_ || first > firstLine_ + page) return;
  const int top = (std::max(first, firstLine_) - firstLine_) * lineHeight_;
  const int bottom = last >= firstLine_ + page ? GetClientSize().GetHeight() : (last - firstLine_ + 1) * lineHeight_;
  RefreshRect(wxRect(0, top, GetClientSize().GetWidth(), bottom - top), false);
}

void CTVDevView::UpdateStatus() { frame_->SetCaretIndicator(caret_.line + 1, caretDisplay_ + 1); }

void CTVDevView::MoveCaretTo(SECEditLineCol p, bool extend) {
  const SECEditLineCol before = caret_;
  p.line = std::clamp(p.line, 0, model_->GetLastLine());
  p.col = std::clamp(p.col, 0, model_->GetLineLength(p.line));
  p.col = model_->AlignColumn(p.line, p.col);
  if (extend) {
    if (mode_ == kNone) {
      mode_ = kStream;
      anchor_ = before;
      anchorDisplay_ = caretDisplay_;
    }
  } else {
    ClearSelection();
  }
  caret_ = p;
  caretDisplay_ = display_col(p);
  if (extend) ExtendSelection(before);
  EnsureCaretVisible();
  PlaceCaret();
  UpdateStatus();
}

void CTVDevView::ClearSelection() {
  if (mode_ == kNone) return;
  SECEditLineCol s, e;
  SelectionRange(&s, &e);
  mode_ = kNone;
  RefreshLines(s.line, e.line);
}

void CTVDevView::ExtendSelection(SECEditLineCol from_before) {
  RefreshLines(std::min({from_before.line, caret_.line, anchor_.line}), std::max({from_before.line, caret_.line, anchor_.line}));
}

void CTVDevView::SelectionRange(SECEditLineCol* s, SECEditLineCol* e) const {
  *s = anchor_;
  *e = caret_;
  if (e->line < s->line || (e->line == s->line && e->col < s->col)) std::swap(*s, *e);
  if (mode_ == kLine) {
    s->col = 0;
    if (e->line < model_->GetLastLine()) {
      e->line += 1;
      e->col = 0;
    } else {
      e->col = model_->GetLineLength(e->line);
    }
  }
}

std::string CTVDevView::SelectedText(bool* column) const {
  if (column) *column = mode_ == kColumn;
  std::string out;
  if (!HasSelection()) return out;
  if (mode_ == kColumn) {
    const int32_t l1 = std::min(anchor_.line, caret_.line), l2 = std::max(anchor_.line, caret_.line);
    const int32_t d1 = std::min(anchorDisplay_, caretDisplay_), d2 = std::max(anchorDisplay_, caretDisplay_);
    for (int32_t l = l1; l <= l2; ++l) {
      const std::string_view t = model_->line_text(l);
      const size_t b1 = display_to_byte(t, d1, model_->tab_size());
      const size_t b2 = display_to_byte(t, d2, model_->tab_size());
      if (b2 > b1) out.append(t.substr(b1, b2 - b1));
      out += model_->line_break();
    }
    return out;
  }
  SECEditLineCol s, e;
  SelectionRange(&s, &e);
  (void)model_->GetText(&out, s.line, s.col, e.line, e.col);
  return out;
}

// ---- painting ----------------------------------------------------------------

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
  const auto group_colours = [&](int group, uint32_t* fore, uint32_t* back) {
    *fore = 0;
    *back = 0xFFFFFF;
    if (config == nullptr || group < 0 || group >= config->GetGroupCount()) group = config ? config->BuiltinGroup(0) : -1;
    if (config == nullptr || group < 0 || group >= config->GetGroupCount()) return;
    const ColorGroup& g = config->GetGroup(group);
    if (!g.fore_automatic) *fore = g.foreground;
    if (!g.back_automatic) *back = g.background;
  };
  uint32_t textFore, textBack;
  group_colours(config ? config->BuiltinGroup(0) : 0, &textFore, &textBack);
  const int32_t tab = model_->tab_size();
  const int left = text_left();
  SECEditLineCol selS{}, selE{};
  const bool sel = HasSelection();
  if (sel) SelectionRange(&selS, &selE);
  const int32_t colD1 = std::min(anchorDisplay_, caretDisplay_), colD2 = std::max(anchorDisplay_, caretDisplay_);
  const int32_t colL1 = std::min(anchor_.line, caret_.line), colL2 = std::max(anchor_.line, caret_.line);
  std::vector<cairo_glyph_t> glyphs;
  if (font_.scaled != nullptr) cairo_set_scaled_font(cr, font_.scaled);
  const FrameState& state = frame_->state();
  markFinds_ = frame_->mark_finds();
  for (int row = first; row <= last; ++row) {
    const int32_t line = firstLine_ + row;
    const double top = row * lineHeight_;
    // The gutter.
    set_rgb(cr, kGutterBack);
    cairo_rectangle(cr, 0, top, gutter_width(), lineHeight_);
    cairo_fill(cr);
    set_rgb(cr, textBack);
    cairo_rectangle(cr, gutter_width(), top, size.GetWidth() - gutter_width(), lineHeight_);
    cairo_fill(cr);
    if (line > model_->GetLastLine()) continue;
    const LineAttributes* attrs = model_->GetLineAttributes(line);
    uint32_t bits = attrs != nullptr ? attrs->bits : 0;
    if (state.jump_origin.model != model_) bits &= ~(1u << kAttrJumpOrigin);
    GutterMark marks[3];
    const int nmarks = gutter_marks(bits, markFinds_, marks);
    const double gw = gutter_width(), gh = lineHeight_;
    for (int m = 0; m < nmarks; ++m) {
      switch (marks[m]) {
        case GutterMark::kBookmark:   // a blue tab with a white fold line
          set_rgb(cr, 0xC06000);
          cairo_rectangle(cr, gw * 0.2, top + gh * 0.15, gw * 0.6, gh * 0.7);
          cairo_fill(cr);
          set_rgb(cr, 0xFFFFFF);
          cairo_rectangle(cr, gw * 0.2, top + gh * 0.45, gw * 0.6, 1);
          cairo_fill(cr);
          break;
        case GutterMark::kSearchMark:   // a green diamond
          set_rgb(cr, 0x00A000);
          cairo_move_to(cr, gw / 2, top + gh * 0.2);
          cairo_line_to(cr, gw * 0.8, top + gh / 2);
          cairo_line_to(cr, gw / 2, top + gh * 0.8);
          cairo_line_to(cr, gw * 0.2, top + gh / 2);
          cairo_close_path(cr);
          cairo_fill(cr);
          break;
        case GutterMark::kJumpOrigin: {   // rounded rectangle, corner 3, inset a quarter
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
          break;
        }
      }
    }
    // The text, run by run.
    const std::string_view text = model_->line_text(line);
    const SECEditLineColor* runs = model_->GetLineColor(line);
    size_t run_index = 0, run_end = text.size();
    int group = config ? config->BuiltinGroup(0) : 0;
    if (runs != nullptr && !runs->runs.empty()) {
      group = run_group(runs->runs[0]);
      run_end = run_length(runs->runs[0]) == 0 ? text.size() : run_length(runs->runs[0]);
    }
    const bool lineSelected = sel && mode_ != kColumn && line >= selS.line && line <= selE.line;
    const int32_t right_col = firstCol_ + visible_cols() + 1;
    int64_t d = 0;
    size_t at = 0;
    while (at < text.size() && d < right_col) {
      // One piece: the bytes of one run and one selection state.
      uint32_t fore, back;
      group_colours(group, &fore, &back);
      const auto selected_at = [&](size_t b, int64_t dc) {
        if (!sel) return false;
        if (mode_ == kColumn) return line >= colL1 && line <= colL2 && dc >= colD1 && dc < colD2;
        if (!lineSelected) return false;
        const SECEditLineCol p{line, static_cast<int32_t>(b)};
        const bool after_start = p.line > selS.line || p.col >= selS.col;
        const bool before_end = p.line < selE.line || p.col < selE.col;
        return after_start && before_end;
      };
      const bool selected = selected_at(at, d);
      glyphs.clear();
      const int64_t piece_start = d;
      while (at < text.size() && at < run_end && selected_at(at, d) == selected && d < right_col) {
        const size_t n = utf8_sequence_length(text, at);
        if (text[at] == '\t') {
          d += tab - d % tab;
        } else {
          if (text[at] != ' ' && d >= firstCol_)
            glyphs.push_back({font_.glyph_of(code_point(text, at, n)), left + static_cast<double>((d - firstCol_) * cellWidth_),
                              top + ascent_});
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
      if (at >= run_end && runs != nullptr && run_index + 1 < runs->runs.size()) {
        ++run_index;
        group = run_group(runs->runs[run_index]);
        const uint32_t len = run_length(runs->runs[run_index]);
        run_end = len == 0 ? text.size() : run_end + len;
      } else if (at >= run_end) {
        group = config ? config->BuiltinGroup(0) : 0;
        run_end = text.size();
      }
    }
    // A selected line end, and the part of a column block beyond the text.
    if (sel) {
      int64_t x0 = -1, x1 = -1;
      if (mode_ == kColumn && line >= colL1 && line <= colL2 && colD2 > d) {
        x0 = std::max<int64_t>(d, colD1);
        x1 = colD2;
      } else if (lineSelected && line < selE.line) {
        x0 = d;
        x1 = d + 1;
      }
      if (x1 > x0) {
        set_rgb(cr, textBack ^ 0xFFFFFF);
        cairo_rectangle(cr, left + (x0 - firstCol_) * cellWidth_, top, (x1 - x0) * cellWidth_, lineHeight_);
        cairo_fill(cr);
      }
    }
  }
}

// ---- model messages ----------------------------------------------------------

void CTVDevView::OnUpdate(SECEdit*, const IMessage* message) {
  if (message == nullptr) {
    Refresh(false);
    return;
  }
  switch (message->GetTypeID()) {
    case kInvalidateLines: {
      const auto* m = static_cast<const SECEditPaintMsg*>(message);
      RefreshLines(m->first(), m->last() < 0 ? firstLine_ + visible_lines() : m->last());
      break;
    }
    case kEditCommand: {
      const auto* c = static_cast<const EditCommand*>(message);
      const SECEditLineColPair& r = c->range();
      if (r.start.line == r.end.line && c->text().find_first_of("\r\n") == std::string::npos)
        RefreshLines(r.start.line, r.start.line);
      else
        RefreshLines(r.start.line, firstLine_ + visible_lines());
      break;
    }
    case kLineCountChanged:
      UpdateScrollbars();
      break;
    case kFontUpdate:
      SetupFont();
      if (GetCaret()) GetCaret()->SetSize(2, lineHeight_);
      Refresh(false);
      break;
    case kInitController:
      caret_ = anchor_ = {0, 0};
      caretDisplay_ = anchorDisplay_ = 0;
      mode_ = kNone;
      UpdateScrollbars();
      Refresh(false);
      break;
    case kInvalidateGutter:
      RefreshRect(wxRect(0, 0, gutter_width(), GetClientSize().GetHeight()), false);
      break;
    default:   // 22583, composites and the rest
      Refresh(false);
      break;
  }
  frame_->UpdateTabLabel(static_cast<CChildFrame*>(GetParent()));
}

void CTVDevView::ModelReloaded() {
  MoveCaretTo(caret_);
  UpdateScrollbars();
  Refresh(false);
}

// ---- editing -----------------------------------------------------------------

void CTVDevView::InsertAtCaret(const std::string& text) {
  if (model_->IsReadOnly()) return;
  const bool grouped = HasSelection();
  if (grouped) {
    model_->GroupCommands(true);
    DeleteSelection();
  }
  auto command = std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{caret_, caret_, 0}, text);
  EditCommand* done = command.get();
  if (model_->GetOverstrike() && text.size() == 1 && caret_.col < model_->GetLineLength(caret_.line)) {
    const size_t n = utf8_sequence_length(model_->line_text(caret_.line), static_cast<size_t>(caret_.col));
    if (!grouped) model_->GroupCommands(true);
    model_->DoAndLog(std::make_unique<EditCommand>(
        EditCommand::kDelete, SECEditLineColPair{caret_, {caret_.line, caret_.col + static_cast<int32_t>(n)}, 0}, ""));
    model_->DoAndLog(std::move(command));
    const SECEditLineCol end = done->range().end;
    model_->GroupCommands(false);
    MoveCaretTo(end);
    return;
  }
  model_->DoAndLog(std::move(command));
  const SECEditLineCol end = done->range().end;
  if (grouped) model_->GroupCommands(false);
  MoveCaretTo(end);
}

void CTVDevView::DeleteSelection() {
  if (!HasSelection() || model_->IsReadOnly()) return;
  if (mode_ == kColumn) {
    const int32_t l1 = std::min(anchor_.line, caret_.line), l2 = std::max(anchor_.line, caret_.line);
    const int32_t d1 = std::min(anchorDisplay_, caretDisplay_), d2 = std::max(anchorDisplay_, caretDisplay_);
    const bool outer = !model_->grouping();
    if (outer) model_->GroupCommands(true);
    for (int32_t l = l1; l <= l2; ++l) {
      const std::string_view t = model_->line_text(l);
      const auto b1 = static_cast<int32_t>(display_to_byte(t, d1, model_->tab_size()));
      const auto b2 = static_cast<int32_t>(display_to_byte(t, d2, model_->tab_size()));
      if (b2 > b1)
        model_->DoAndLog(std::make_unique<EditCommand>(EditCommand::kDelete, SECEditLineColPair{{l, b1}, {l, b2}, 0}, ""));
    }
    if (outer) model_->GroupCommands(false);
    mode_ = kNone;
    const std::string_view t = model_->line_text(l1);
    MoveCaretTo({l1, static_cast<int32_t>(display_to_byte(t, d1, model_->tab_size()))});
    return;
  }
  SECEditLineCol s, e;
  SelectionRange(&s, &e);
  mode_ = kNone;
  model_->DoAndLog(std::make_unique<EditCommand>(EditCommand::kDelete, SECEditLineColPair{s, e, 0}, ""));
  MoveCaretTo(s);
}

void CTVDevView::Copy() {
  bool column = false;
  const std::string text = SelectedText(&column);
  if (text.empty()) return;
  clipboard_put(text, column);
}

void CTVDevView::Cut() {
  if (!HasSelection() || model_->IsReadOnly()) return;
  Copy();
  DeleteSelection();
}

void CTVDevView::Paste() {
  bool column = false;
  std::string text;
  if (!clipboard_get(&text, &column) || model_->IsReadOnly()) return;
  if (column) {
    PasteColumn(text);
    return;
  }
  InsertAtCaret(text);
}

void CTVDevView::PasteColumn(const std::string& text) {
  // Each line of the block goes in at the caret's display column of one line,
  // from the caret's line down; lines are added at the end as needed and
  // short lines are filled with blanks up to the column.
  const bool outer = HasSelection();
  model_->GroupCommands(true);
  if (outer) DeleteSelection();
  const int32_t column = caretDisplay_;
  const int32_t start_line = caret_.line;
  size_t at = 0;
  int32_t line = start_line;
  SECEditLineCol end = caret_;
  while (at < text.size()) {
    size_t nl = text.find_first_of("\r\n", at);
    const std::string piece = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (nl == std::string::npos) {
      at = text.size();
    } else {
      at = nl + 1;
      if (text[nl] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    if (line > model_->GetLastLine()) {
      const SECEditLineCol last = model_->GetEndPos();
      model_->DoAndLog(std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{last, last, 0},
                                                     model_->line_break()));
    }
    const std::string_view t = model_->line_text(line);
    const int64_t width = display_width(t, t.size(), model_->tab_size());
    std::string insert;
    int32_t col;
    if (width < column) {
      insert.assign(static_cast<size_t>(column - width), ' ');
      col = static_cast<int32_t>(t.size());
    } else {
      col = static_cast<int32_t>(display_to_byte(t, column, model_->tab_size()));
    }
    insert += piece;
    auto command = std::make_unique<EditCommand>(EditCommand::kInsert, SECEditLineColPair{{line, col}, {line, col}, 0}, insert);
    EditCommand* done = command.get();
    model_->DoAndLog(std::move(command));
    end = done->range().end;
    ++line;
  }
  model_->GroupCommands(false);
  MoveCaretTo(end);
}

void CTVDevView::DoUndo(bool redo) {
  ClearSelection();
  const Command* c = redo ? model_->Redo() : model_->Undo();
  if (c == nullptr) return;
  // The caret goes where the command (or the last step of a group) acted.
  while (c->GetTypeID() == kCompositeCommand) {
    const auto* g = static_cast<const SECEditCompositeCommand*>(c);
    if (g->members().empty()) return;
    c = redo ? g->members().back().get() : g->members().front().get();
  }
  const auto* e = static_cast<const EditCommand*>(c);
  const bool inserted_now = e->last_step() == EditCommand::kInsert;
  MoveCaretTo(inserted_now ? e->range().end : e->range().start);
  Refresh(false);
}

void CTVDevView::Save() {
  auto* child = static_cast<CChildFrame*>(GetParent());
  (void)child->Save();   // a failure was shown by the model
  frame_->UpdateTabLabel(child);
}

void CTVDevView::ToggleBookmark() {
  model_->ToggleLineAttribute(caret_.line, kAttrBookmark);
  RefreshLines(caret_.line, caret_.line);
}

// ---- keys --------------------------------------------------------------------

void CTVDevView::OnKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool ctrl = event.ControlDown(), shift = event.ShiftDown();
  const auto move = [&](SECEditLineCol p) {
    if (shift && mode_ != kNone && mode_ != kStream) mode_ = kStream;
    MoveCaretTo(p, shift);
  };
  const auto vertical = [&](int32_t lines) {
    if (goalDisplay_ < 0) goalDisplay_ = caretDisplay_;
    const int32_t line = std::clamp(caret_.line + lines, 0, model_->GetLastLine());
    const int32_t goal = goalDisplay_;
    move({line, model_->ConvertColumn(goal, true, line)});
    goalDisplay_ = goal;
  };
  if (key != WXK_UP && key != WXK_DOWN && key != WXK_PAGEUP && key != WXK_PAGEDOWN) goalDisplay_ = -1;
  if (ctrl) {
    switch (key) {
      case 'Z': DoUndo(false); return;
      case 'Y': DoUndo(true); return;
      case 'C': Copy(); return;
      case 'X': Cut(); return;
      case 'V': Paste(); return;
      case 'S': Save(); return;
      case 'A':
        MoveCaretTo({0, 0});
        MoveCaretTo(model_->GetEndPos(), true);
        return;
      case WXK_F2: ToggleBookmark(); return;
      case WXK_HOME: move({0, 0}); return;
      case WXK_END: move(model_->GetEndPos()); return;
      case WXK_INSERT: Copy(); return;
      default: break;
    }
  }
  if (shift && key == WXK_INSERT) { Paste(); return; }
  if (shift && key == WXK_DELETE) { Cut(); return; }
  const std::string_view text = model_->line_text(caret_.line);
  switch (key) {
    case WXK_LEFT:
      if (caret_.col > 0) move({caret_.line, static_cast<int32_t>(utf8_prev_char(text, static_cast<size_t>(caret_.col)))});
      else if (caret_.line > 0) move({caret_.line - 1, model_->GetLineLength(caret_.line - 1)});
      return;
    case WXK_RIGHT:
      if (caret_.col < static_cast<int32_t>(text.size()))
        move({caret_.line, caret_.col + static_cast<int32_t>(utf8_sequence_length(text, static_cast<size_t>(caret_.col)))});
      else if (caret_.line < model_->GetLastLine()) move({caret_.line + 1, 0});
      return;
    case WXK_UP: vertical(-1); return;
    case WXK_DOWN: vertical(1); return;
    case WXK_PAGEUP:
      ScrollTo(firstLine_ - visible_lines(), firstCol_);
      vertical(-visible_lines());
      return;
    case WXK_PAGEDOWN:
      ScrollTo(firstLine_ + visible_lines(), firstCol_);
      vertical(visible_lines());
      return;
    case WXK_HOME: move({caret_.line, 0}); return;
    case WXK_END: move({caret_.line, static_cast<int32_t>(text.size())}); return;
    case WXK_INSERT:
      model_->SetOverstrike(!model_->GetOverstrike());
      return;
    case WXK_BACK:
      if (model_->IsReadOnly()) return;
      if (HasSelection()) {
        DeleteSelection();
      } else if (caret_.col > 0 || caret_.line > 0) {
        const SECEditLineCol end = caret_;
        const SECEditLineCol start =
            caret_.col > 0 ? SECEditLineCol{caret_.line, static_cast<int32_t>(utf8_prev_char(text, static_cast<size_t>(caret_.col)))}
                           : SECEditLineCol{caret_.line - 1, model_->GetLineLength(caret_.line - 1)};
        model_->DoAndLog(std::make_unique<EditCommand>(EditCommand::kDelete, SECEditLineColPair{start, end, 0}, ""));
        MoveCaretTo(start);
      }
      return;
    case WXK_DELETE:
      if (model_->IsReadOnly()) return;
      if (HasSelection()) {
        DeleteSelection();
      } else if (caret_.col < static_cast<int32_t>(text.size())) {
        const int32_t n = static_cast<int32_t>(utf8_sequence_length(text, static_cast<size_t>(caret_.col)));
        model_->DoAndLog(std::make_unique<EditCommand>(
            EditCommand::kDelete, SECEditLineColPair{caret_, {caret_.line, caret_.col + n}, 0}, ""));
      } else if (caret_.line < model_->GetLastLine()) {
        model_->DoAndLog(std::make_unique<EditCommand>(EditCommand::kDelete,
                                                       SECEditLineColPair{caret_, {caret_.line + 1, 0}, 0}, ""));
      }
      MoveCaretTo(caret_);
      return;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER: {
      std::string brk = model_->line_break();
      const SECEditLangConfig* config = model_->GetLangConfig();
      if (config != nullptr && config->GetAutoIndent()) {
        const int32_t indent = model_->GetIndentLength(caret_.line);
        brk += std::string(text.substr(0, static_cast<size_t>(std::min<int32_t>(indent, caret_.col))));
      }
      InsertAtCaret(brk);
      return;
    }
    case WXK_TAB:
      if (!ctrl) {
        InsertAtCaret("\t");
        return;
      }
      break;
    default:
      break;
  }
  event.Skip();   // characters come as char events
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
  InsertAtCaret(typed.utf8_string());
}

// ---- mouse -------------------------------------------------------------------

void CTVDevView::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  bool gutter = false;
  int32_t d = 0;
  const SECEditLineCol p = PointToPosition(event.GetPosition(), &gutter, &d);
  // A press inside the stream selection may start a drag of the text.
  if (!gutter && !event.AltDown() && !event.ShiftDown() && HasSelection() && mode_ == kStream) {
    SECEditLineCol s, e;
    SelectionRange(&s, &e);
    const bool inside = (p.line > s.line || (p.line == s.line && p.col >= s.col)) &&
                        (p.line < e.line || (p.line == e.line && p.col < e.col));
    if (inside) {
      pendingDrag_ = true;
      downPoint_ = event.GetPosition();
      return;
    }
  }
  if (event.ShiftDown() && !gutter) {
    MoveCaretTo(p, true);
  } else {
    ClearSelection();
    MoveCaretTo(p);
    anchor_ = caret_;
    anchorDisplay_ = event.AltDown() ? d : caretDisplay_;
    if (event.AltDown()) caretDisplay_ = d;
    mode_ = gutter ? kLine : event.AltDown() ? kColumn : kStream;
    if (gutter) RefreshLines(p.line, p.line);
  }
  selecting_ = true;
  if (!HasCapture()) CaptureMouse();
  lastMouse_ = event.GetPosition();
}

void CTVDevView::OnMotion(wxMouseEvent& event) {
  lastMouse_ = event.GetPosition();
  if (pendingDrag_ && event.LeftIsDown()) {
    const wxPoint delta = event.GetPosition() - downPoint_;
    if (std::abs(delta.x) + std::abs(delta.y) > 4) {
      pendingDrag_ = false;
      StartDrag();
    }
    return;
  }
  if (!selecting_) return;
  int32_t d = 0;
  const SECEditLineCol p = PointToPosition(event.GetPosition(), nullptr, &d);
  const SECEditLineCol before = caret_;
  caret_ = p;
  caretDisplay_ = mode_ == kColumn ? d : display_col(p);
  ExtendSelection(before);
  EnsureCaretVisible();
  PlaceCaret();
  UpdateStatus();
  const wxSize size = GetClientSize();
  if (event.GetPosition().y < 0 || event.GetPosition().y >= size.GetHeight()) {
    if (!dragTimer_.IsRunning()) dragTimer_.Start(50);
  } else {
    dragTimer_.Stop();
  }
}

void CTVDevView::OnDragTimer(wxTimerEvent&) {
  if (!selecting_) {
    dragTimer_.Stop();
    return;
  }
  const int step = lastMouse_.y < 0 ? -1 : 1;
  ScrollTo(firstLine_ + step, firstCol_);
  wxMouseEvent m(wxEVT_MOTION);
  m.SetPosition(lastMouse_);
  OnMotion(m);
}

void CTVDevView::EndMouseSelection() {
  selecting_ = false;
  dragTimer_.Stop();
  if (mode_ != kNone && anchor_ == caret_ && mode_ == kStream) mode_ = kNone;
}

void CTVDevView::OnLeftUp(wxMouseEvent& event) {
  if (pendingDrag_) {
    // A click inside the selection without a drag: the caret goes there.
    pendingDrag_ = false;
    MoveCaretTo(PointToPosition(event.GetPosition()));
    return;
  }
  if (HasCapture()) ReleaseMouse();
  EndMouseSelection();
}

void CTVDevView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // The capture went elsewhere (a dialog, a focus change): the selection ends
  // as if the button had gone up.
  pendingDrag_ = false;
  EndMouseSelection();
}

void CTVDevView::OnLeftDClick(wxMouseEvent& event) {
  const SECEditLineCol p = PointToPosition(event.GetPosition());
  int32_t s = 0, e = 0;
  if (!model_->GetWordSpan(p.line, p.col, &s, &e)) return;
  ClearSelection();
  MoveCaretTo({p.line, s});
  MoveCaretTo({p.line, e}, true);
}

void CTVDevView::OnWheel(wxMouseEvent& event) {
  const int lines = event.GetWheelRotation() / std::max(1, event.GetWheelDelta()) * 3;
  ScrollTo(firstLine_ - lines, firstCol_);
}

void CTVDevView::StartDrag() {
  bool column = false;
  const std::string text = SelectedText(&column);
  if (text.empty()) return;
  wxTextDataObject data(wxString::FromUTF8(text.data(), text.size()));
  wxDropSource source(data, this);
  model_->set_dragSource(this);
  const wxDragResult r = source.DoDragDrop(wxDrag_DefaultMove);
  // A move into another window takes the text away here; a move inside this
  // view was done by DropText.
  if (r == wxDragMove && model_->dragSource() == this && HasSelection()) DeleteSelection();
  model_->set_dragSource(nullptr);
}

bool CTVDevView::DropText(const wxPoint& at, const std::string& text, bool move) {
  if (model_->IsReadOnly()) return false;
  SECEditLineCol p = PointToPosition(at);
  if (model_->dragSource() == this && HasSelection()) {
    SECEditLineCol s, e;
    SelectionRange(&s, &e);
    const bool inside = (p.line > s.line || (p.line == s.line && p.col >= s.col)) &&
                        (p.line < e.line || (p.line == e.line && p.col <= e.col));
    if (inside) return false;
    model_->GroupCommands(true);
    if (move) {
      // Deleting the source first moves the drop point when it lies after it.
      const int64_t off = model_->PositionToOffset(p.line, p.col);
      const int64_t s_off = model_->PositionToOffset(s.line, s.col), e_off = model_->PositionToOffset(e.line, e.col);
      DeleteSelection();
      const int64_t target = off > s_off ? off - (e_off - s_off) : off;
      model_->OffsetToPosition(target, &p.line, &p.col);
    }
    MoveCaretTo(p);
    InsertAtCaret(text);
    model_->GroupCommands(false);
    model_->set_dragSource(nullptr);   // the move is done
    return true;
  }
  MoveCaretTo(p);
  InsertAtCaret(text);
  return true;
}

// ---- the rest ----------------------------------------------------------------

void CTVDevView::OnSize(wxSizeEvent& event) {
  UpdateScrollbars();
  PlaceCaret();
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
  if (vertical) ScrollTo(pos, firstCol_);
  else ScrollTo(firstLine_, pos);
}

void CTVDevView::OnFocus(wxFocusEvent& event) {
  frame_->set_activeController(this, static_cast<CChildFrame*>(GetParent())->doc().id());
  UpdateStatus();
  event.Skip();
}

void CTVDevView::OnKillFocus(wxFocusEvent& event) { event.Skip(); }

}  // namespace tv::ide::shell
