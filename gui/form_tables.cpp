// Tables of a form dialog: equal row lengths, the passes that size a table's
// columns (a first pass without limits, re-sizing passes with column limits
// when the table is too wide, a final pass placing every control at its
// column and row), nesting, and the column sort of a table whose header
// cells carry a sort marker.
//
// Invariants:
//  (1) The walk of the placing pass rewinds to the DB_TABLE entry of the open
//      table after every sizing pass; only the final pass (m_tablePass 2) goes
//      on past its DB_TABLEDONE.
//  (2) Column limits include the cell's padding on both sides; m_pLefts are
//      the content left edges (a cell's block starts one padding left of it).
//  (3) A nested table's continuation segments are removed whenever the walk
//      enters the table again, so each pass breaks its texts afresh.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "gui/form_layout_internal.h"
#include "kdx/utlsort.h"

namespace tv::gui {

using console::FormElem;

namespace {

// A cell spans at most kMaxColspan columns: every shorter row of its table is
// padded with empty cells up to the longest, so a span of millions would
// build millions of controls (and overflow the count of a row's cells).
constexpr int32_t kMaxColspan = 1000;
int32_t colspan(const FormElem& e) { return e.p[0] > 0 ? std::min(e.p[0], kMaxColspan) : 1; }

// The widest a table's target may become (pixels).
constexpr int32_t kMaxTableWidth = 1 << 20;

// pct percent of base, in 64 bits and kept within a range no later sum overflows.
int32_t percent_of(int32_t pct, int32_t base) {
  return int32_t(std::clamp<int64_t>(int64_t(pct) * base / 100, -kMaxTableWidth, kMaxTableWidth));
}

bool same_nocase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// ==== equal rows =====================================================================================

void PadTableRows(console::FormHead& form) {
  std::vector<FormElem>& el = form.elements;
  // First walk: the most cells of any row, per table (by its DB_TABLE index).
  std::vector<int32_t> most(el.size(), 0);
  struct Open {
    size_t table;
    int32_t cells;
  };
  std::vector<Open> open;
  for (size_t i = 0; i < el.size(); ++i) {
    const int32_t t = el[i].type;
    if (t == DB_TABLE) open.push_back(Open{i, 0});
    else if (open.empty()) continue;
    else if (t == DB_TDATA) {
      open.back().cells += colspan(el[i]);
      most[open.back().table] = std::max(most[open.back().table], open.back().cells);
    } else if (t == DB_TROWDONE) {
      open.back().cells = 0;
    } else if (t == DB_TABLEDONE) {
      open.pop_back();
    }
  }
  // Second walk: empty cells before the ends of the short rows.
  std::vector<FormElem> out;
  out.reserve(el.size());
  open.clear();
  for (size_t i = 0; i < el.size(); ++i) {
    const int32_t t = el[i].type;
    if (t == DB_TABLE) open.push_back(Open{i, 0});
    else if (!open.empty()) {
      if (t == DB_TDATA) open.back().cells += colspan(el[i]);
      else if (t == DB_TROWDONE) {
        for (int32_t k = open.back().cells; k < most[open.back().table]; ++k) {
          FormElem cell;
          cell.type = DB_TDATA;
          cell.p[4] = VALIGN_MIDDLE;
          out.push_back(std::move(cell));
          FormElem done;
          done.type = DB_TDATADONE;
          out.push_back(std::move(done));
        }
        open.back().cells = 0;
      } else if (t == DB_TABLEDONE) {
        open.pop_back();
      }
    }
    out.push_back(std::move(el[i]));
  }
  el = std::move(out);
}

// ==== sort marker (builder) ==========================================================================

void LayoutEngine::InsertSortMarker(ControlPos cell) {
  auto m = std::make_unique<ControlEntry>();
  m->owned_elem = std::make_unique<FormElem>();
  m->owned_elem->type = DB_CUSTOM;
  m->owned_elem->p[0] = ALIGN_LEFT;
  m->elem = m->owned_elem.get();
  m->owns_element = 1;
  m->id = -1;
  m->new_line = 1;
  m->text_colour = (*cell)->text_colour;
  m->background_colour = (*cell)->background_colour;
  m->align = (*cell)->align;
  m->line_number = (*cell)->line_number;
  m->control = host_.make_control(*m, ControlKind::sort_marker, false);
  if (!m->control) m->control = std::make_unique<FormControl>(ControlKind::sort_marker);
  fc_.controls.insert(std::next(cell), std::move(m));
}

// ==== sizing helpers =================================================================================

// The final pass reads the sizes the sizing passes found; a cell or row
// beyond them (markup the padding could not even out) takes the last edge
// or no depth rather than reading past the arrays.
int32_t LayoutEngine::Left(int32_t col) const {
  if (t_.m_pLefts.empty()) return x;
  return t_.m_pLefts[std::min(size_t(std::max(col, 0)), t_.m_pLefts.size() - 1)];
}
int32_t LayoutEngine::Depth(int32_t row) const {
  return size_t(row) < t_.m_pRowDepths.size() ? t_.m_pRowDepths[size_t(row)] : 0;
}

int32_t LayoutEngine::ColumnLimit() const {
  const size_t c = size_t(t_.m_col);
  return c < t_.m_pColMaxWidths.size() ? t_.m_pColMaxWidths[c] : 0;
}

bool LayoutEngine::CellHasSpan() const {
  return std::any_of(t_.m_spans.begin(), t_.m_spans.end(),
                     [&](const SpanRecord& s) { return s.row == t_.m_row && s.col == t_.m_col; });
}

void LayoutEngine::GrowColumns(size_t n) {
  if (t_.m_pColWidths.size() < n) {
    t_.m_pColWidths.resize(n, 0);
    t_.m_pColMaxWidths.resize(n, 0);
  }
}

CellExtent& LayoutEngine::Extent() {
  if (t_.m_pRowSizePtrs.size() <= size_t(t_.m_row)) {
    t_.m_pRowSizePtrs.resize(size_t(t_.m_row) + 1);
    t_.m_pRowDepths.resize(size_t(t_.m_row) + 1, 0);
  }
  std::vector<CellExtent>& row = t_.m_pRowSizePtrs[size_t(t_.m_row)];
  if (row.size() <= size_t(t_.m_col)) row.resize(size_t(t_.m_col) + 1);
  return row[size_t(t_.m_col)];
}

void LayoutEngine::UniteCell(const Rect32& r) {
  if (!t_.m_bInData) return;
  CellExtent& e = Extent();
  if (r.left == r.right) {  // a line break: the cell reaches down to it
    if (e.empty) {
      e.r = Rect32{r.left, t_.data_y, r.left, r.bottom};
      e.empty = 0;
    } else {
      e.r.bottom = std::max(e.r.bottom, r.bottom);
    }
    return;
  }
  if (e.empty) {
    e.r = r;
    e.empty = 0;
  } else {
    e.r.left = std::min(e.r.left, r.left);
    e.r.top = std::min(e.r.top, r.top);
    e.r.right = std::max(e.r.right, r.right);
    e.r.bottom = std::max(e.r.bottom, r.bottom);
  }
}

int32_t LayoutEngine::TableTextWidth(const ControlEntry& e) const {
  const int32_t s = e.segment ? t_.data_x : x;
  const int32_t limit = ColumnLimit();
  const int32_t c = limit ? limit : t_.m_targetWidth;
  return t_.data_x + c - t_.m_cellPadding - s;
}

// A line that cannot be broken at the start of a limited column widens it.
void LayoutEngine::WidenColumn(int32_t line_width) {
  const int32_t old = ColumnLimit();
  if (!old) return;
  const int32_t wider = line_width + 1 + 2 * t_.m_cellPadding;
  if (t_.m_targetWidth) t_.m_targetWidth = std::min(t_.m_targetWidth + wider - old, kMaxTableWidth);
  t_.m_pColMaxWidths[size_t(t_.m_col)] = wider;
  t_.m_bFixedWidth = 1;
  t_.m_tablePass = t_.m_tablePass == 1 ? 3 : t_.m_tablePass + 1;
}

// Invariant (3): the segments of the table whose DB_TABLESTART is at `from`.
void LayoutEngine::RemoveSegments(ControlPos from) {
  int32_t depth = 0;
  for (ControlPos p = from; p != fc_.controls.end();) {
    const int32_t t = (*p)->type();
    if (t == DB_TABLESTART) ++depth;
    if (t == DB_TABLEDONE && --depth == 0) break;
    if ((*p)->segment && (t == DB_STATIC || t == DB_LI)) {
      if (m_wrapMark && *m_wrapMark == p) m_wrapMark.reset();
      p = fc_.erase(p);
    } else {
      ++p;
    }
  }
}

// ==== element handlers ===============================================================================

void LayoutEngine::SizeTableStartEntry(ControlEntry&) {
  if (m_pass != 1) return;
  if (!InTable()) return;
  RemoveSegments(m_curPosition);
  const int32_t limit = ColumnLimit();
  const int32_t target = t_.m_targetWidth;
  // A table after text in a cell starts on its own line at the cell's
  // content edge, not indented by the text before it.
  const int32_t margin = m_bLineUsed && t_.m_bInData ? CellFirstX() : x;
  m_tableStack.push_back(SavedTable{std::move(t_), m_clientWidth, m_leftMargin, m_align});
  t_ = TableContext{};
  m_align = m_defaultAlign;
  m_leftMargin = margin;
  m_clientWidth = target;
  if (limit) {
    t_.m_targetWidth = std::min(m_rightLimit - 8, limit);
    t_.m_bFixedWidth = 1;
  }
}

void LayoutEngine::SizeTableEntry(ControlEntry& e) {
  const FormElem& el = *e.elem;
  t_.table_entry = &e;
  t_.m_cellPadding = el.p[6];
  t_.m_border = el.p[2];
  t_.m_cellSpacing = el.p[7];
  t_.m_numCols = t_.m_col = t_.m_row = 0;
  if (m_bCenter) m_align = ALIGN_LEFT;
  t_.m_tableVAlign = (el.attribute_bits & 0x40000) ? el.p[1] : VALIGN_MIDDLE;
  if (m_pass != 1) return;
  const int32_t width = el.p[3];
  t_.m_bWidthGiven = width > 0 || t_.m_bFixedWidth;
  if (!t_.m_bFixedWidth) {
    if (width <= 0) t_.m_targetWidth = m_rightLimit - 8;
    else if (el.p[4]) {
      t_.m_targetWidth = percent_of(width, m_clientWidth);
      if (m_clientWidth - t_.m_targetWidth < 8) t_.m_targetWidth = m_clientWidth - 8;
    } else {
      t_.m_targetWidth = width;
    }
  }
  t_.m_targetWidth = std::clamp(t_.m_targetWidth, 0, kMaxTableWidth);
  t_.m_tableHeight = el.p[5];
  if (m_bLineUsed) NewLine(m_charHeight);
  const int32_t a = t_.m_cellSpacing + t_.m_border;
  if (t_.m_tablePass != 0) {
    x = t_.table_x + a;
    y = t_.table_y + a;
    m_lineNumber = t_.m_startLine;
  } else {
    t_.table_x = x;
    t_.table_y = y;
    t_.m_startLine = m_lineNumber;
    x += a;
    y += a;
  }
  if (t_.m_tablePass > 2) {
    for (int32_t& d : t_.m_pRowDepths) d = 0;
    for (auto& row : t_.m_pRowSizePtrs)
      for (CellExtent& c : row) c = CellExtent{Rect32{}, 1, c.min_height};
    for (int32_t& w : t_.m_pColWidths) w = 0;
    return;
  }
  t_.m_tablePass += 1;
  if (t_.m_tablePass == 2) {
    e.rect = Rect32{t_.table_x, t_.table_y, t_.table_x + (t_.m_bWidthGiven ? t_.m_targetWidth : t_.m_tableWidth),
                    t_.table_y};
  } else if (t_.m_tablePass == 1) {
    t_.m_pColWidths.clear();
    t_.m_pColMaxWidths.clear();
    t_.m_pLefts.clear();
    t_.m_pRowDepths.clear();
    t_.m_pRowSizePtrs.clear();
    t_.m_spans.clear();
  }
}

void LayoutEngine::SizeRowEntry(ControlEntry& e) {
  const FormElem& el = *e.elem;
  t_.row_x = x;
  t_.row_y = y;
  t_.m_rowAlign = (el.attribute_bits & 0x20000) ? el.p[0] : ALIGN_LEFT;
  t_.m_rowVAlign = (el.attribute_bits & 0x40000) ? el.p[1] : t_.m_tableVAlign;
  if (m_pass == 1 && t_.m_tablePass == 1 && t_.m_pRowSizePtrs.size() <= size_t(t_.m_row)) {
    t_.m_pRowSizePtrs.resize(size_t(t_.m_row) + 1);
    t_.m_pRowDepths.resize(size_t(t_.m_row) + 1, 0);
  }
}

void LayoutEngine::SizeDataEntry(ControlEntry& e) {
  const FormElem& el = *e.elem;
  m_bLineUsed = 0;
  t_.m_bInData = 1;
  m_lineHeight = m_charHeight;
  t_.m_bNoWrap = (el.attribute_bits & 0x400) ? 1 : 0;
  t_.m_cellAlign = (el.attribute_bits & 0x20000) ? el.p[3] : t_.m_rowAlign;
  t_.m_cellVAlign = (el.attribute_bits & 0x40000) ? el.p[4] : t_.m_rowVAlign;
  t_.m_bHeaderCell = el.p[11] != 0;
  if (t_.m_bHeaderCell) {
    m_bBold = 1;
    m_bFontChanged = 1;
  }
  if (m_pass != 1) return;
  const int32_t pad = t_.m_cellPadding;
  if (FinalTablePass()) {
    const int32_t left = Left(t_.m_col);
    t_.data_x = left - pad;
    x = left;
    const int32_t depth = Depth(t_.m_row);
    const int32_t eh = Extent().height();
    if (t_.m_cellVAlign == ALIGN_TOP) y = t_.m_rowTop + pad;
    else if (t_.m_cellVAlign == ALIGN_BOTTOM) y = t_.m_rowTop + std::max(pad, depth - eh + pad);
    else y = t_.m_rowTop + std::max(2 * pad, depth - eh + 2 * pad) / 2;
    t_.data_y = y - pad;
  } else {
    t_.data_x = x;
    x += pad;
    t_.data_y = t_.row_y;
    // Every cell of a row starts at the row's top (the first one's
    // content ending lower must not push the next one down).
    y = t_.row_y + pad;
    // Step 4: widths asked by the cell, and its extent slots.
    int32_t w = el.p[8];
    if (el.p[9]) w = percent_of(w, t_.m_targetWidth);
    const int32_t span = colspan(el);
    GrowColumns(size_t(t_.m_col + span));
    if (w > 0)
      t_.m_pColMaxWidths[size_t(t_.m_col)] = std::max(t_.m_pColMaxWidths[size_t(t_.m_col)], w - t_.m_cellSpacing);
    const int32_t saved_col = t_.m_col;
    for (int32_t c = 0; c < span; ++c) {
      t_.m_col = saved_col + c;
      CellExtent& ext = Extent();
      if (el.p[10] > 0) ext.min_height = el.p[10];
    }
    t_.m_col = saved_col;
    if (span > 1 && !CellHasSpan()) t_.m_spans.push_back(SpanRecord{t_.m_row, t_.m_col, span, 0});
  }
}

void LayoutEngine::JustifyCellLine(std::vector<ControlEntry*>& line, int32_t col, int32_t align) {
  if (line.empty()) return;
  const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing;
  const int32_t k = sp + pad >= 2 ? 2 : 1;
  int32_t span = 1;
  for (const SpanRecord& s : t_.m_spans)
    if (s.row == t_.m_row && s.col == col) {
      span = s.span;
      break;
    }
  const int32_t avail = Left(col + span) - Left(col) - sp - k * pad;
  const int32_t w = line.back()->rect.right - line.front()->rect.left;
  int32_t start = Left(col);
  if (avail > w) {
    const int32_t f = avail - w;
    start += align == ALIGN_RIGHT ? f : f / 2;
  }
  const int32_t dx = start - line.front()->rect.left;
  for (ControlEntry* e : line) {
    e->rect.left += dx;
    e->rect.right += dx;
  }
}

void LayoutEngine::SizeDataDone(ControlEntry& e) {
  t_.m_bInData = 0;
  t_.m_bNoWrap = 0;
  if (t_.m_bHeaderCell) {
    m_bBold = 0;
    m_bFontChanged = 1;
    t_.m_bHeaderCell = 0;
  }
  if (m_pass != 1) return;
  const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing;
  const CellExtent ext = Extent();
  int32_t s = 1;
  SpanRecord* span = nullptr;
  for (SpanRecord& r : t_.m_spans)
    if (r.row == t_.m_row && r.col == t_.m_col) {
      span = &r;
      break;
    }
  if (span) {
    span->width = ext.width();
    s = span->span;
  }
  if (SizingPass()) {
    t_.m_numCols = std::max(t_.m_numCols, t_.m_col + s - 1);
    GrowColumns(size_t(t_.m_col + s));
    if (!span) t_.m_pColWidths[size_t(t_.m_col)] = std::max(t_.m_pColWidths[size_t(t_.m_col)], ext.width());
    t_.m_pRowDepths[size_t(t_.m_row)] = std::max(t_.m_pRowDepths[size_t(t_.m_row)], ext.height());
  } else {
    const int32_t p = sp + pad >= 2 ? pad : 0;
    e.rect = Rect32{Left(t_.m_col) - pad, t_.m_rowTop, Left(t_.m_col + s) - sp - p,
                    t_.m_rowTop + Depth(t_.m_row) + 2 * pad};
    if (t_.m_cellAlign != ALIGN_LEFT) {
      // The cell's visible controls from its DB_TDATA on, line by line
      // (equal tops), nested tables left where they are.
      std::vector<ControlEntry*> cell;
      ControlPos p2 = m_curPosition;
      int32_t depth = 0;
      while (p2 != fc_.controls.begin()) {
        --p2;
        const int32_t t = (*p2)->type();
        if (t == DB_TABLEDONE) ++depth;
        if (t == DB_TABLESTART) --depth;
        if (depth == 0 && t == DB_TDATA) break;
        if (depth == 0 && is_visible_type(t) && !(t == DB_CUSTOM && (*p2)->owns_element)) cell.push_back(p2->get());
      }
      std::reverse(cell.begin(), cell.end());
      std::vector<ControlEntry*> line;
      for (ControlEntry* c : cell) {
        if (!line.empty() && c->rect.top != line.front()->rect.top) {
          JustifyCellLine(line, t_.m_col, t_.m_cellAlign);
          line.clear();
        }
        line.push_back(c);
      }
      JustifyCellLine(line, t_.m_col, t_.m_cellAlign);
    }
    x = e.rect.right;
  }
  t_.m_col += s;
  x += sp;
}

void LayoutEngine::SizeRowDone(ControlEntry&) {
  NewLine(m_charHeight);
  x = t_.row_x;
  y += t_.m_cellSpacing + t_.m_cellPadding;
  if (m_pass == 1 && FinalTablePass())
    t_.m_rowTop += Depth(t_.m_row) + 2 * t_.m_cellPadding + t_.m_cellSpacing;
  t_.m_row += 1;
  t_.m_col = 0;
}

// A cell spanning columns wider than those columns together widens them,
// the excess shared out equally (the rest to the first), so that its block
// encloses its content.
void LayoutEngine::WidenSpannedColumns() {
  const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing;
  for (const SpanRecord& r : t_.m_spans) {
    const int32_t first = r.col, last = std::min(r.col + r.span, t_.m_numCols);
    if (first >= last) continue;
    int64_t have = int64_t(last - first - 1) * (2 * pad + sp);
    for (int32_t c = first; c < last; ++c) have += t_.m_pColWidths[size_t(c)];
    if (r.width <= have) continue;
    const int32_t extra = int32_t(r.width - have);
    const int32_t n = last - first;
    for (int32_t c = first; c < last; ++c) t_.m_pColWidths[size_t(c)] += extra / n;
    t_.m_pColWidths[size_t(first)] += extra % n;
  }
}

void LayoutEngine::ComputeTableWidth() {
  const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing;
  // A column with a width limit is as wide as its limit (padding included),
  // as its left edges are laid out, so the table encloses its cells.
  int64_t w = 0;
  for (int32_t c = 0; c < t_.m_numCols; ++c) {
    const int32_t limit = t_.m_pColMaxWidths[size_t(c)];
    w += sp + (limit ? limit : 2 * pad + t_.m_pColWidths[size_t(c)]);
  }
  if (!t_.m_spans.empty()) {
    for (size_t r = 0; r < t_.m_pRowSizePtrs.size(); ++r) {
      int64_t sum = 0;
      for (int32_t c = 0; c < t_.m_numCols; ++c) {
        int32_t cw = -1;
        for (const SpanRecord& s : t_.m_spans)
          if (s.row == int32_t(r) && s.col == c) cw = s.width;
        if (cw < 0) {
          if (t_.m_pColMaxWidths[size_t(c)]) cw = t_.m_pColMaxWidths[size_t(c)];
          else if (size_t(c) < t_.m_pRowSizePtrs[r].size()) cw = t_.m_pRowSizePtrs[r][size_t(c)].width();
          else cw = 0;
        }
        if (cw) sum += cw + sp + 2 * pad;
      }
      w = std::max(w, sum);
    }
  }
  t_.m_tableWidth = int32_t(std::min<int64_t>(w + sp + 2 * t_.m_border, kMaxTableWidth));
}

// Too wide: true when another pass is to run with narrower columns.
bool LayoutEngine::ShrinkColumns() {
  const int32_t excess = t_.m_tableWidth - t_.m_targetWidth;
  const int32_t slack = t_.m_cellSpacing + 2 * t_.m_border;
  // A nested table is laid out again in every pass of the tables around it,
  // so the work grows with the product of their passes: tables nested two or
  // more deep keep the width of their first pass. Beyond pass 5 every table
  // keeps its own width.
  if (t_.m_tablePass > 5 || m_tableStack.size() >= 2) {
    t_.m_targetWidth = t_.m_tableWidth;
    t_.m_bFixedWidth = 1;
    return false;
  }
  if (excess <= slack && t_.m_numCols > 0 && t_.m_pColMaxWidths[0]) {
    for (int32_t c = 0; c < t_.m_numCols; ++c) t_.m_pColMaxWidths[size_t(c)] -= excess / t_.m_numCols;
    t_.m_pColMaxWidths[0] -= excess % t_.m_numCols;
    t_.m_tablePass = t_.m_tablePass == 1 ? 3 : t_.m_tablePass + 1;
    return true;
  }
  return ShrinkColumnsProportionally();
}

bool LayoutEngine::ShrinkColumnsProportionally() {
  const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing, n = t_.m_numCols;
  if (t_.m_tableWidth <= 0 || t_.m_targetWidth <= 0) {
    // Nothing to share out (an empty table, or no room at all).
    t_.m_bFixedWidth = 1;
    t_.m_targetWidth = std::max(t_.m_targetWidth, t_.m_tableWidth);
    return false;
  }
  std::vector<int32_t> limit(size_t(std::max(n, 0)));
  bool changed = false;
  int32_t total = sp + 2 * t_.m_border;
  for (int32_t c = 0; c < n; ++c) {
    const int32_t old = std::max(t_.m_pColMaxWidths[size_t(c)], t_.m_pColWidths[size_t(c)]);
    const float share = float(2 * pad + old) / float(t_.m_tableWidth) * float(t_.m_targetWidth);
    limit[size_t(c)] = int32_t(std::clamp(share, 0.0f, 1.0e6f));
    if (limit[size_t(c)] != old) changed = true;
    total += limit[size_t(c)] + sp;
  }
  for (int32_t c = 0, excess = total - t_.m_targetWidth; excess > 0 && n > 0; --excess, c = (c + 1) % n)
    limit[size_t(c)] -= 1;
  if (!changed) {
    t_.m_bFixedWidth = 1;
    t_.m_targetWidth = t_.m_tableWidth;
    return false;
  }
  for (int32_t c = 0; c < n; ++c) t_.m_pColMaxWidths[size_t(c)] = std::max(limit[size_t(c)], 1);
  t_.m_tablePass = t_.m_tablePass == 1 ? 3 : t_.m_tablePass + 1;
  x = t_.table_x;
  y = t_.table_y;
  m_lineNumber = t_.m_startLine;
  return true;
}

// The pixels handed out one at a time to the columns in turn, from the
// first: every column gets n / columns, the first n % columns one more.
void LayoutEngine::DistributeExtraWidth(int32_t right) {
  if (!t_.m_bWidthGiven || t_.m_numCols <= 0) return;
  const int32_t n = t_.m_targetWidth + t_.table_x + t_.m_cellPadding - t_.m_border - right;
  if (n <= 0) return;
  const int32_t cols = t_.m_numCols;
  int32_t moved = 0;
  for (int32_t c = 0; c < cols; ++c) {
    moved += n / cols + (c < n % cols ? 1 : 0);
    if (size_t(c) + 1 < t_.m_pLefts.size()) t_.m_pLefts[size_t(c) + 1] += moved;
  }
  t_.m_tableWidth += n;
}

int LayoutEngine::SizeTableDoneEntry(ControlEntry& e) {
  if (m_pass != 1) return 0;
  if (SizingPass()) {
    e.rect = Rect32{t_.table_x, t_.table_y, x, y};
    t_.m_numCols += 1;
    GrowColumns(size_t(t_.m_numCols));
    WidenSpannedColumns();
    ComputeTableWidth();
    if (t_.m_targetWidth < t_.m_tableWidth && ShrinkColumns()) return 1;
    const int32_t pad = t_.m_cellPadding, sp = t_.m_cellSpacing;
    const int32_t k = sp + pad >= 2 ? 2 : 1;
    int64_t b = t_.m_border + sp + pad + t_.table_x;
    t_.m_pLefts.assign(size_t(t_.m_numCols) + 1, 0);
    for (int32_t c = 0; c < t_.m_numCols; ++c) {
      t_.m_pLefts[size_t(c)] = int32_t(std::min<int64_t>(b, kMaxCoord));
      const int32_t limit = t_.m_pColMaxWidths[size_t(c)];
      b += limit ? limit + sp : k * pad + t_.m_pColWidths[size_t(c)] + sp;
    }
    t_.m_pLefts[size_t(t_.m_numCols)] = int32_t(std::min<int64_t>(b, kMaxCoord));
    DistributeExtraWidth(t_.m_pLefts[size_t(t_.m_numCols)]);
    t_.m_tablePass = 1;
    t_.m_rowTop = e.rect.top + t_.m_border + sp;
    // In a sizing pass of the table around it, the final pass of a table
    // nested two or more deep would only hand the enclosing cell its width
    // and height, which its sizes already give (the rows' depths): its
    // controls are placed in the enclosing table's final pass. Skipping it
    // there keeps the passes over deeply nested tables linear in the depth
    // instead of doubling with every table around them.
    const bool outer_sizing = m_tableStack.size() >= 2 && (m_tableStack.back().table.m_tablePass == 1 ||
                                                        m_tableStack.back().table.m_tablePass > 2);
    if (!outer_sizing) return 1;
    int64_t top = t_.m_rowTop;
    for (int32_t r = 0; r < t_.m_row; ++r) top += int64_t(Depth(r)) + 2 * pad + sp;
    t_.m_rowTop = int32_t(std::min<int64_t>(top, kMaxCoord));
  }
  // End of the final pass (or of the sizing of a table nested in a sizing pass).
  const int32_t bottom = std::max(e.rect.top + t_.m_tableHeight, t_.m_rowTop + t_.m_border);
  e.rect.left = t_.table_x;
  e.rect.top = t_.table_y;
  e.rect.bottom = bottom;
  e.rect.right = t_.table_x + (t_.m_bWidthGiven ? t_.m_targetWidth : t_.m_tableWidth);
  y = bottom;
  m_maxWidth = std::max(m_maxWidth, t_.m_bWidthGiven ? t_.m_targetWidth : e.rect.right);
  const int32_t width = e.rect.width(), height = e.rect.height();
  const int32_t left = e.rect.left, top = e.rect.top;
  t_ = TableContext{};
  if (!m_tableStack.empty()) {
    SavedTable saved = std::move(m_tableStack.back());
    m_tableStack.pop_back();
    t_ = std::move(saved.table);
    m_clientWidth = saved.m_clientWidth;
    m_leftMargin = saved.m_leftMargin;
    m_align = saved.m_align;
    // The finished table is one control of the enclosing cell, at the place
    // it was laid out; what follows it in the cell starts below it.
    ControlEntry holder;
    x = left;
    y = top;
    PlaceRect(holder, width, height);
    y = top + height;
    x = t_.m_bInData ? CellFirstX() : m_leftMargin;
    m_lineHeight = m_charHeight;
    if (m_bLineUsed) {
      ++m_lineNumber;
      m_bLineUsed = 0;
    }
    y += 5;
    if (m_bCenter) m_align = ALIGN_CENTER;
    return 0;
  } else {
    x = m_leftMargin;
  }
  y += 5;
  if (m_bCenter) m_align = ALIGN_CENTER;
  return 0;
}

// ==== column sort ====================================================================================

void LayoutEngine::OnSortColumn(ControlEntry* marker) {
  ControlList& list = fc_.controls;
  ControlPos pos = list.begin();
  while (pos != list.end() && pos->get() != marker) ++pos;
  if (pos == list.end()) return;
  int32_t nesting = 0, column = 0;
  ControlPos table = list.end();
  for (ControlPos p = pos; p != list.begin();) {
    --p;
    const int32_t t = (*p)->type();
    if (t == DB_TABLEDONE) ++nesting;
    else if (t == DB_TABLE) {
      if (nesting == 0) {
        table = p;
        break;
      }
      --nesting;
    } else if (t == DB_TDATA && nesting == 0) {
      ++column;
    }
  }
  if (table == list.end()) return;
  SortState* state = nullptr;
  for (SortState& s : sorts_)
    if (s.table == table->get()) state = &s;
  bool column_changed = true;
  if (!state) {
    sorts_.push_back(SortState{});
    state = &sorts_.back();
    state->table = table->get();
    state->column = column;
    state->direction = 1;
    state->padding = (*table)->elem->p[6];
  } else if (state->column == column) {
    state->direction = -state->direction;
    column_changed = false;
  } else {
    state->column = column;
    state->direction = 1;
  }
  const bool first = state->rows.empty();
  CollectSortRows(*state, table, first, column_changed || first);
  SortTableRows(*state);
}

void LayoutEngine::CheckNumericKey(const std::string& key) {
  if (key.find_first_not_of("0123456789.$") == std::string::npos) key_longest_ = std::max(key_longest_, int32_t(key.size()));
  else key_numeric_ = 0;
}

// Numeric keys are right-aligned to the longest, keeping a leading "$" in
// front, so that "$5" sorts before "$12". Only the keys just collected are
// padded: keys kept from an earlier sort are padded already.
void LayoutEngine::PadNumericKeys(std::vector<SortRow*>& rows) {
  for (SortRow* r : rows) {
    std::string k = r->key;
    const size_t b = k.find_first_not_of(' ');
    const size_t l = k.find_last_not_of(' ');
    k = b == std::string::npos ? std::string() : k.substr(b, l - b + 1);
    const bool dollar = !k.empty() && k[0] == '$';
    if (dollar) k.erase(0, 1);
    const size_t want = size_t(std::max(0, key_longest_ - (dollar ? 1 : 0)));
    if (k.size() < want) k.insert(0, want - k.size(), ' ');
    r->key = dollar ? "$" + k : k;
  }
}

void LayoutEngine::CollectSortRows(SortState& s, ControlPos table, bool first, bool collect_keys) {
  key_numeric_ = 1;
  key_longest_ = 0;
  if (first) {
    s.windows = 0;
    s.first_top = 999999;
    s.row_gap = -1;
  }
  int32_t depth = 0, row = 0, cell_col = 0, header_col = 0;
  SortRow* cur = nullptr;
  bool key_found = false;
  int32_t first_done_bottom = -1;
  bool gap_found = false;
  std::vector<size_t> keyed;  // indices: s.rows grows while it is walked
  size_t cur_index = 0;
  for (ControlPos p = table; p != fc_.controls.end(); ++p) {
    ControlEntry& e = **p;
    const int32_t t = e.type();
    if (p != table && (t == DB_TABLE)) {
      ++depth;
    } else if (t == DB_TABLEDONE) {
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && t == DB_TROW) {
      ++row;
      cell_col = 0;
      header_col = 0;
      if (row >= 2) {
        if (!collect_keys) break;
        if (first) {
          s.rows.push_back(SortRow{});
          s.rows.back().top = 999999;
        }
        cur_index = size_t(row - 2);
        cur = cur_index < s.rows.size() ? &s.rows[cur_index] : nullptr;
        key_found = false;
        if (cur) cur->key.clear();
      }
    }
    if (depth == 0 && t == DB_TDATA) {
      ++cell_col;
      ++header_col;
    }
    if (row == 1 && t == DB_CUSTOM && e.owns_element) {
      const SortMarker m = header_col != s.column ? SortMarker::unsorted
                           : s.direction == 1     ? SortMarker::ascending
                                                  : SortMarker::descending;
      host_.set_sort_marker(e, m);
    }
    if (row >= 2 && cur) {
      if (first) {
        cur->entries.push_back(&e);
        if (e.control && t != DB_TDATA && is_visible_type(t)) {
          ++s.windows;
          s.first_top = std::min(s.first_top, e.rect.top);
          cur->top = std::min(cur->top, e.rect.top);
        }
        if (t == DB_TDATA) ++s.windows;
        if (t == DB_TDATADONE && depth == 0 && !gap_found) {
          if (first_done_bottom < 0) first_done_bottom = e.rect.bottom;
          else if (e.rect.bottom != first_done_bottom) {
            s.row_gap = e.rect.top - first_done_bottom;
            gap_found = true;
          }
        }
      }
      if (!key_found && depth == 0 && cell_col == s.column) {
        if (t == DB_TEXT || t == DB_TEXTAREA) {
          cur->key = host_.window_text(e);
          key_found = true;
        } else if (t == DB_STATIC) {
          cur->key = e.text;
          key_found = true;
        }
      }
      if (depth == 0 && t == DB_TROWDONE) {
        CheckNumericKey(cur->key);
        keyed.push_back(cur_index);
      }
    }
  }
  if (collect_keys && key_numeric_) {
    std::vector<SortRow*> rows;
    for (size_t i : keyed) rows.push_back(&s.rows[i]);
    PadNumericKeys(rows);
  }
}

void LayoutEngine::SortTableRows(SortState& s) {
  using namespace kdx;
  utlsort_segment_def segs[2] = {};
  segs[0].size = 2048;
  segs[0].data_type = s.direction == 1 ? 3 : 4;
  segs[1].size = 19;
  segs[1].data_type = 4;
  UtlsortContext* ctx = nullptr;
  if (utlsort_api_init_userpass(&ctx, 1u << 20, 64, 0, 1, 2, segs) != 1 || !ctx) return;
  char line[96];
  for (SortRow& r : s.rows) {
    // A key longer than the record buffer is cut to it.
    std::string buf(1024, '\0');
    const size_t n = std::min(r.key.size(), size_t(1023));
    std::memcpy(buf.data(), r.key.data(), n);
    const int st = utlsort_api_pass_record(ctx, buf.data(), uint32_t(n));
    if (st != 1) {
      std::snprintf(line, sizeof line, "Error passing records for table sort = %d\n", st);
      host_.debug_print(line);
    }
    r.placed = 0;
  }
  host_.begin_moves(s.windows);
  int32_t top = s.first_top;
  const void* rec = nullptr;
  uint32_t len = 0;
  int st = 0;
  while ((st = utlsort_api_return_record(ctx, &rec, &len)) == 1) {
    const std::string key(static_cast<const char*>(rec), len);
    SortRow* row = nullptr;
    for (SortRow& r : s.rows)
      if (!r.placed && same_nocase(r.key.substr(0, std::min(r.key.size(), size_t(1023))), key)) {
        row = &r;
        break;
      }
    if (!row) continue;
    const int32_t dy = top - row->top;
    int32_t bottom = top;
    for (ControlEntry* e : row->entries) {
      const int32_t t = e->type();
      if (t == DB_TDATADONE || (e->control && t != DB_TDATA && is_visible_type(t))) {
        e->rect.top += dy;
        e->rect.bottom += dy;
        bottom = std::max(bottom, e->rect.bottom);
      }
    }
    for (size_t i = 0; i < row->entries.size(); ++i) {
      ControlEntry* e = row->entries[i];
      const int32_t t = e->type();
      if (t == DB_TDATA) {
        Rect32 r = e->rect;
        int32_t depth = 0;
        for (size_t j = i + 1; j < row->entries.size(); ++j) {
          const int32_t tj = row->entries[j]->type();
          if (tj == DB_TABLESTART) ++depth;
          if (tj == DB_TABLEDONE) --depth;
          if (tj == DB_TDATADONE && depth == 0) {
            r = row->entries[j]->rect;
            break;
          }
        }
        host_.move_window(*e, r);
      } else if (e->control && is_visible_type(t)) {
        host_.move_window(*e, e->rect);
      }
    }
    row->top = top;
    row->placed = 1;
    top = bottom + s.padding + s.row_gap;
  }
  if (st != 2) {
    std::snprintf(line, sizeof line, "Error returning records for routine sort = %d\n", st);
    host_.debug_print(line);
  }
  (void)utlsort_api_cleanup(ctx);
  host_.end_moves();
}

}  // namespace tv::gui
