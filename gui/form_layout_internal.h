// The form layout's engine: the state of one dialog's layout (pen, margins,
// fonts, floats, the closing row, scroll geometry, the open tables and the
// sort states) and the handlers of the placing and creating passes. Shared
// only by gui/form_layout.cpp (flow, builder walk, geometry) and
// gui/form_tables.cpp (tables, column sort). Window thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/form_layout.h"

namespace tv::gui {

// No pen position or size goes beyond this (pixels): whatever the markup
// asks, every sum the layout forms stays far inside 32 bits.
inline constexpr int32_t kMaxCoord = 1 << 24;

struct FloatRecord {
  int32_t saved = 0;   // the margin (left) or limit (right) to restore
  int32_t bottom = 0;  // y below which the float no longer narrows lines
  int32_t in_cell = 0;  // pushed inside a table cell: `saved` is the cell's left edge
};

struct FontRecord {
  int32_t size = 0;  // size index in force after the push
  int32_t colour = 0;
  int32_t font = 0;  // the font index
  int32_t has_size = 0;
};

struct BaseFontRecord {
  int32_t size = 0;
  int32_t colour = 0;
};

// A cell's extent: the union of what was placed in it (absolute client
// pixels), and the least height its HEIGHT asks for.
struct CellExtent {
  Rect32 r;
  int32_t empty = 1;
  int32_t min_height = 0;
  int32_t width() const { return empty ? 0 : r.width(); }
  int32_t height() const { return std::max(empty ? 0 : r.height(), min_height); }
};

struct SpanRecord {
  int32_t row = 0, col = 0, span = 0, width = 0;
};

// The state of one table; the enclosing tables' states are kept on a stack.
struct TableContext {
  int32_t m_tablePass = 0;
  int32_t m_numCols = 0, m_col = 0, m_row = 0;
  int32_t m_cellPadding = 0, m_cellSpacing = 0, m_border = 0;
  int32_t m_rowAlign = 4, m_rowVAlign = 9, m_cellAlign = 4, m_cellVAlign = 9, m_tableVAlign = 9;
  int32_t m_bNoWrap = 0, m_bInData = 0, m_bHeaderCell = 0;
  std::vector<int32_t> m_pColWidths, m_pColMaxWidths, m_pLefts, m_pRowDepths;
  std::vector<std::vector<CellExtent>> m_pRowSizePtrs;
  int32_t m_tableWidth = 0, m_targetWidth = 0, m_bWidthGiven = 0, m_bFixedWidth = 0, m_tableHeight = 0;
  int32_t table_x = 0, table_y = 0;  // m_tableULCorner
  int32_t m_startLine = 0;
  int32_t row_x = 0, row_y = 0;    // m_TRowULCorner
  int32_t data_x = 0, data_y = 0;  // m_TDataULCorner
  int32_t m_rowTop = 0;
  std::vector<SpanRecord> m_spans;
  ControlEntry* table_entry = nullptr;  // the DB_TABLE entry of the open table
};

// Saved around a nested table.
struct SavedTable {
  TableContext table;
  int32_t m_clientWidth = 0, m_leftMargin = 0, m_align = 4;
};

struct SortRow {
  std::vector<ControlEntry*> entries;  // from the row's start to its end
  std::string key;
  int32_t top = 0;
  int32_t placed = 0;
};

struct SortState {
  ControlEntry* table = nullptr;
  int32_t column = 0;     // 1-based
  int32_t direction = 1;  // 1 ascending, -1 descending
  int32_t padding = 0;    // the table's CELLPADDING
  int32_t first_top = 999999;
  int32_t row_gap = -1;
  int32_t windows = 0;
  std::vector<SortRow> rows;
};

class LayoutEngine {
 public:
  LayoutEngine(FormLayoutHost& host, FormControls& controls) : host_(host), fc_(controls) {}

  FormLayoutHost& host_;
  FormControls& fc_;
  LayoutSetup setup_;
  SystemMetrics sm_;

  // ---- layout state
  int32_t m_pass = -1;
  int32_t m_controlId = 1299;
  int32_t x = 4, y = 4;  // m_ULCorner
  int32_t m_leftMargin = 4;
  int32_t m_rightLimit = 0;
  int32_t m_clientWidth = 0;
  int32_t m_lineHeight = 0;
  int32_t m_lineNumber = 0;
  int32_t m_bLineUsed = 0;
  int32_t m_bLineHasContent = 0;
  int32_t m_lastType = 0;
  int32_t m_align = 4;
  int32_t m_defaultAlign = 4;
  int32_t m_divDepth = 0;
  int32_t m_divTop = 0;
  int32_t m_bCenter = 0;
  int32_t m_bPre = 0;
  int32_t m_bBold = 0, m_bItalic = 0, m_fontIndex = 0, m_fontSize = 3;
  int32_t m_bFontChanged = 1;
  int32_t m_avgCharWidth = 0, m_charHeight = 0;
  int32_t m_textColor = 0;
  std::vector<FloatRecord> m_leftFloats, m_rightFloats;
  std::unique_ptr<ControlEntry> m_pDeferred;
  std::optional<ControlPos> m_wrapMark;
  int32_t m_bForceBreak = 0;
  int32_t m_maxWidth = 0;
  int32_t m_bWrapped = 0;
  int32_t m_closingRowTop = 0, m_closingRowBottom = 0, m_bClosingRow = 0, m_closingShift = 0;
  int32_t m_viewWidth = 0, m_viewHeight = 0, m_contentWidth = 0, m_contentHeight = 0, m_bHScroll = 0,
          m_bVScroll = 0;
  int32_t view_height_ = 0;  // the view height fixed by FitViewToContent
  ControlPos m_curPosition, m_nextPosition;
  std::vector<FontRecord> font_stack_;
  std::vector<BaseFontRecord> basefont_stack_;
  int32_t pending_break_ = 0;  // the builder's pending line break
  ScrollGeometry geometry_;
  Rect32 dialog_rect_, screen_rect_;

  // ---- table state
  TableContext t_;
  std::vector<SavedTable> m_tableStack;
  std::vector<ControlPos> m_pStart_table_pos;  // m_tables = its size

  // ---- sort state
  std::list<SortState> sorts_;
  int32_t key_numeric_ = 0, key_longest_ = 0;

  // form_layout.cpp
  void Reset(const LayoutSetup& setup);
  void CreateControlList();
  void BuildTabChain();
  FontKey CurrentFont() const { return FontKey{m_bBold, m_bItalic, m_fontIndex, 0, 0}; }
  void SelectFont();
  void FontPush(const console::FormElem& e);
  void FontPop();
  void BaseFontPush(const console::FormElem& e);
  void BaseFontPop();
  void ParagraphAlign(const console::FormElem& e);
  void ButtonIdAndCaption(const console::FormElem& e, int32_t& id, std::string& caption);
  void ResetPassState();
  void SetControlRectangles();
  int SizeElement();
  void NewLine(int32_t h);
  void BreakLine(int32_t h);
  void PlaceRect(ControlEntry& e, int32_t w, int32_t h);
  void AdvancePen(int32_t w, int32_t h);
  void Gap(int32_t type);
  void CommonPlace(ControlEntry& e, int32_t w, int32_t h);
  void SizeEdit(ControlEntry& e);
  void SizeTextArea(ControlEntry& e);
  void SizeButton(ControlEntry& e);
  void StartButtonRow(ControlEntry& e);
  void SizeCheck(ControlEntry& e);
  void SizeList(ControlEntry& e);
  void SizeCombo(ControlEntry& e);
  void SizeStatic(ControlEntry& e);
  void BreakStaticText(ControlEntry& e, std::vector<std::string>& lines);
  void SizeImage(ControlEntry& e);
  void SizeHeading(ControlEntry& e);
  void SizeParagraph(ControlEntry& e);
  void FitViewToContent();
  void SetScrollBars();
  void SetDialogRect();
  void RecalcAlignment();
  void AlignLine(std::vector<ControlEntry*>& line, int32_t& running_y, bool horizontal);
  void PositionDlgFrame();
  void CreateColourBlocks();
  void SizeLoop();
  void CreateElement(ControlEntry& e);
  void RemoveCurrent();  // deletes the entry at m_curPosition

  // form_tables.cpp
  bool InTable() const { return t_.m_tablePass != 0; }
  bool FinalTablePass() const { return t_.m_tablePass == 2; }
  bool ResizingPass() const { return t_.m_tablePass > 2; }
  bool SizingPass() const { return t_.m_tablePass == 1 || t_.m_tablePass > 2; }
  int32_t CellStart() const { return t_.data_x; }
  int32_t CellFirstX() const { return t_.data_x + t_.m_cellPadding; }
  int32_t ColumnLimit() const;
  int32_t Left(int32_t col) const;
  int32_t Depth(int32_t row) const;
  bool CellHasSpan() const;
  void UniteCell(const Rect32& r);
  void SizeTableStartEntry(ControlEntry& e);
  void SizeTableEntry(ControlEntry& e);
  void SizeRowEntry(ControlEntry& e);
  void SizeDataEntry(ControlEntry& e);
  void SizeDataDone(ControlEntry& e);
  void SizeRowDone(ControlEntry& e);
  int SizeTableDoneEntry(ControlEntry& e);
  void WidenSpannedColumns();
  void ComputeTableWidth();
  bool ShrinkColumns();
  bool ShrinkColumnsProportionally();
  void DistributeExtraWidth(int32_t right);
  void JustifyCellLine(std::vector<ControlEntry*>& line, int32_t col, int32_t align);
  int32_t TableTextWidth(const ControlEntry& e) const;
  void WidenColumn(int32_t line_width);
  void GrowColumns(size_t n);
  void InsertSortMarker(ControlPos cell);
  void RemoveSegments(ControlPos from);
  CellExtent& Extent();
  void OnSortColumn(ControlEntry* marker);
  void CollectSortRows(SortState& s, ControlPos table, bool first, bool column_changed);
  void CheckNumericKey(const std::string& key);
  void PadNumericKeys(std::vector<SortRow*>& rows);
  void SortTableRows(SortState& s);
};


}  // namespace tv::gui
