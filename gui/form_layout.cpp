// The form layout's flow: the builder's walk over the parsed form, the font
// state, the placing pass (lines, wrapping, broken texts, floats, blocks, the
// closing row), the dialog's geometry, the alignment of lines and the
// creating pass. Tables and the column sort are in form_tables.cpp.
//
// Map:
//   facade            FormLayout forwarding to LayoutEngine
//   fonts             font sizes, selection, FONT / BASEFONT stacks
//   builder           CreateControlList, tab-order chain
//   placing pass      SetControlRectangles, SizeElement, lines, controls
//   static text       SizeStatic, BreakStaticText
//   geometry          FitViewToContent, SetScrollBars, SetDialogRect, PositionDlgFrame
//   alignment         RecalcAlignment, AlignLine
//   creating pass     CreateColourBlocks, SizeLoop
#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/app_support.h"
#include "gui/form_layout_internal.h"

namespace tv::gui {

using console::FormElem;

bool is_visible_type(int32_t t) {
  return (t >= 1 && t <= 6) || (t >= 8 && t <= 10) || t == DB_LI || t == DB_TEXTAREA || t == DB_IMG || t == DB_CUSTOM;
}
bool is_block_type(int32_t t) { return t == DB_DIVDONE || t == DB_HR || t == DB_TABLEDONE || t == DB_TDATA; }

namespace {

bool starts_with_nocase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool is_image(int32_t t) { return t == DB_IMG || t == DB_CUSTOM; }
int32_t image_align(const ControlEntry& e) { return e.elem ? e.elem->p[0] : ALIGN_BOTTOM; }
bool is_floating_image(const ControlEntry& e) {
  return is_image(e.type()) && (image_align(e) == ALIGN_LEFT || image_align(e) == ALIGN_RIGHT);
}
// A flow element: anything but the DIV and rule blocks and floating images.
bool is_flow(const ControlEntry& e) {
  const int32_t t = e.type();
  return t != DB_DIVDONE && t != DB_HR && !is_floating_image(e);
}

void move_by(ControlEntry& e, int32_t dx, int32_t dy) {
  e.rect.left += dx;
  e.rect.right += dx;
  e.rect.top += dy;
  e.rect.bottom += dy;
}

}  // namespace

// ==== facade =========================================================================================

FormLayout::FormLayout(FormLayoutHost& host, FormControls& controls)
    : engine_(std::make_unique<LayoutEngine>(host, controls)) {}
FormLayout::~FormLayout() = default;
void FormLayout::Reset(const LayoutSetup& setup) { engine_->Reset(setup); }
void FormLayout::CreateControlList() { engine_->CreateControlList(); }
void FormLayout::Layout() {
  SetControlRectangles();
  FitViewToContent();
  SetScrollBars();
  SetDialogRect();
  RecalcAlignment();
  PositionDlgFrame();
  CreateColourBlocks();
  SizeLoop();
}
void FormLayout::SetControlRectangles() { engine_->SetControlRectangles(); }
void FormLayout::FitViewToContent() { engine_->FitViewToContent(); }
void FormLayout::SetScrollBars() { engine_->SetScrollBars(); }
void FormLayout::SetDialogRect() { engine_->SetDialogRect(); }
void FormLayout::RecalcAlignment() { engine_->RecalcAlignment(); }
void FormLayout::PositionDlgFrame() { engine_->PositionDlgFrame(); }
void FormLayout::CreateColourBlocks() { engine_->CreateColourBlocks(); }
void FormLayout::SizeLoop() { engine_->SizeLoop(); }
void FormLayout::ButtonIdAndCaption(const FormElem& elem, int32_t& id, std::string& caption) {
  engine_->ButtonIdAndCaption(elem, id, caption);
}
int32_t FormLayout::NextControlId() { return ++engine_->m_controlId; }
FontKey FormLayout::CurrentFont() const { return engine_->CurrentFont(); }
void FormLayout::SelectFont() { engine_->SelectFont(); }
void FormLayout::FontPush(const FormElem& elem) { engine_->FontPush(elem); }
void FormLayout::FontPop() { engine_->FontPop(); }
void FormLayout::BaseFontPush(const FormElem& elem) { engine_->BaseFontPush(elem); }
void FormLayout::BaseFontPop() { engine_->BaseFontPop(); }
void FormLayout::ParagraphAlign(const FormElem& elem) { engine_->ParagraphAlign(elem); }
void FormLayout::OnSortColumn(ControlEntry* marker) { engine_->OnSortColumn(marker); }
const ScrollGeometry& FormLayout::scroll_geometry() const { return engine_->geometry_; }
int32_t FormLayout::content_height() const { return engine_->m_contentHeight; }
int32_t FormLayout::max_width() const { return engine_->m_maxWidth; }
int32_t FormLayout::right_limit() const { return engine_->m_rightLimit; }
const Rect32& FormLayout::dialog_rect() const { return engine_->dialog_rect_; }
const Rect32& FormLayout::screen_rect() const { return engine_->screen_rect_; }
int32_t FormLayout::avg_char_width() const { return engine_->m_avgCharWidth; }
int32_t FormLayout::char_height() const { return engine_->m_charHeight; }
int32_t FormLayout::text_colour() const { return engine_->m_textColor; }
int32_t FormLayout::align() const { return engine_->m_align; }

// ==== fonts ==========================================================================================

int32_t font_point_size(int32_t base_points, int32_t index) {
  static constexpr int32_t kAdd[8] = {0, 11, 6, 2, 0, -2, -5, 0};
  if (index >= 0) return base_points + kAdd[std::min(index, 7)];
  const int32_t n = -index;
  int32_t p = base_points;
  for (int32_t k = n; k < 3; ++k) p = static_cast<int32_t>(p * 0.8);
  for (int32_t k = 3; k < n; ++k) p = static_cast<int32_t>(p * 1.2);
  return p;
}

int32_t font_size_index(int32_t base, int32_t sign, int32_t number) {
  int32_t s = sign > 0 ? base + number : sign < 0 ? std::max(base - number, 0) : number;
  return std::min(s, 7);
}

void LayoutEngine::SelectFont() {
  const FontMetrics m = host_.font_metrics(CurrentFont());
  if (m_bFontChanged) {
    m_avgCharWidth = m.avg_char_width;
    m_charHeight = m.char_height;
    m_bFontChanged = 0;
  }
}

// FONT push: SIZE sets a new size index (selected at once); COLOR the text
// colour. A SIZE naming the index in force changes nothing and pushes
// nothing (its COLOR is not applied either); its closing element then pops
// the enclosing record.
void LayoutEngine::FontPush(const FormElem& e) {
  const bool has_size = (e.attribute_bits & 0x800000) != 0;
  const bool has_colour = (e.attribute_bits & 0x200) != 0;
  int32_t index = m_fontIndex;
  if (has_size) {
    const int32_t s = font_size_index(m_fontSize, e.p[1], e.p[2]);
    index = -s;
    if (index == m_fontIndex) return;
  }
  if (has_colour) m_textColor = e.p[0];
  if (!has_size && !has_colour) return;
  if (has_size) {
    m_fontIndex = index;
    m_bFontChanged = 1;
    SelectFont();
  }
  font_stack_.push_back(FontRecord{m_fontIndex, m_textColor, m_fontIndex, has_size ? 1 : 0});
  m_bFontChanged = 1;
}

void LayoutEngine::FontPop() {
  if (font_stack_.empty()) return;
  const FontRecord removed = font_stack_.back();
  font_stack_.pop_back();
  if (font_stack_.empty()) {
    m_textColor = setup_.text_colour;
    if (removed.has_size) {
      m_fontIndex = 0;
      m_bFontChanged = 1;
      SelectFont();
    }
  } else {
    m_textColor = font_stack_.back().colour;
    if (removed.has_size) {
      m_fontIndex = font_stack_.back().font;
      m_bFontChanged = 1;
      SelectFont();
      m_lineHeight = std::max(m_lineHeight, m_charHeight);
    }
  }
}

void LayoutEngine::BaseFontPush(const FormElem& e) {
  if (!(e.attribute_bits & 0x800000)) return;
  int32_t s = e.p[1] > 0 ? m_fontSize + e.p[2] : e.p[1] < 0 ? std::max(m_fontSize - e.p[2], 1) : e.p[2];
  s = std::min(s, 7);
  if (s == m_fontSize) return;
  m_fontSize = s;
  basefont_stack_.push_back(BaseFontRecord{s, m_textColor});
}

void LayoutEngine::BaseFontPop() {
  if (!basefont_stack_.empty()) basefont_stack_.pop_back();
  m_fontSize = basefont_stack_.empty() ? 3 : basefont_stack_.back().size;
}

void LayoutEngine::ParagraphAlign(const FormElem& e) {
  if (e.p[1] & 0x20000) m_align = e.p[0];
  else if (m_divDepth > 0) m_align = m_defaultAlign;
  else if (m_bCenter) m_align = ALIGN_CENTER;
  else m_align = ALIGN_LEFT;
}

void LayoutEngine::ButtonIdAndCaption(const FormElem& e, int32_t& id, std::string& caption) {
  if (e.type == DB_RESET) {
    id = 1015;
    caption = "Reset";
  } else if (starts_with_nocase(e.name, "submit") || starts_with_nocase(e.name, "done")) {
    id = 1;
    caption = "Done";
  } else if (starts_with_nocase(e.name, "back")) {
    id = 1100;
    caption = "Back";
  } else if (starts_with_nocase(e.name, "exit")) {
    id = 1059;
    caption = "Exit";
  } else if (starts_with_nocase(e.name, "help")) {
    id = 1102;
    caption = "Help";
  } else {
    id = ++m_controlId;
    caption = " ";
  }
}

// ==== builder ========================================================================================

void LayoutEngine::Reset(const LayoutSetup& setup) {
  setup_ = setup;
  sm_ = host_.system_metrics();
  m_pass = -1;
  m_controlId = 1299;
  x = y = 4;
  m_leftMargin = 4;
  m_clientWidth = setup.client_width;
  m_rightLimit = setup.client_width;
  view_height_ = setup.dialog_height;
  m_align = m_defaultAlign = ALIGN_LEFT;
  m_fontSize = 3;
  m_bFontChanged = 1;
  m_textColor = setup.text_colour;
  m_fontIndex = 0;
  m_bBold = m_bItalic = 0;
  font_stack_.clear();
  basefont_stack_.clear();
  SelectFont();
  m_lineHeight = m_charHeight;
  m_lineNumber = 0;
  t_ = TableContext{};
  m_tableStack.clear();
  m_pStart_table_pos.clear();
  sorts_.clear();
  pending_break_ = 0;
}

namespace {
struct BuildTable {
  int32_t border = 0, light = 0, dark = 0;
  int32_t table_bg = 0, row_bg = 0, cell_bg = 0, given = 0;
  int32_t row_light = 0, row_dark = 0;
};
}  // namespace

// The sizes a form's markup gives are bounded here, once, so that no sum,
// product or array the layout makes from them can overflow or grow without
// limit (the markup parser keeps any number it is given).
static void bound_form_sizes(console::FormHead& form) {
  auto clamp = [](int32_t& v, int32_t hi) { v = std::clamp(v, 0, hi); };
  constexpr int32_t kPixels = 32767, kCount = 1000;
  for (FormElem& e : form.elements) {
    switch (e.type) {
      case DB_TEXT:
      case DB_PASSWORD:
        clamp(e.p[1], kCount);
        break;
      case DB_TEXTAREA:
        clamp(e.p[0], kCount);
        clamp(e.p[1], kCount);
        break;
      case DB_SUBMIT:
      case DB_RESET:
        clamp(e.p[0], kPixels);
        clamp(e.p[1], kCount);
        break;
      case DB_LISTBOX:
        clamp(e.p[1], kCount);
        break;
      case DB_HR:
        clamp(e.p[0], 100);
        clamp(e.p[1], kPixels);
        break;
      case DB_H:
        clamp(e.p[0], 6);
        break;
      case DB_TABLE:
        clamp(e.p[2], kCount);
        clamp(e.p[3], kPixels);
        clamp(e.p[5], kPixels);
        clamp(e.p[6], kCount);
        clamp(e.p[7], kCount);
        break;
      case DB_TDATA:
        clamp(e.p[0], kCount);
        clamp(e.p[8], kPixels);
        clamp(e.p[10], kPixels);
        break;
      case DB_IMG:
      case DB_CUSTOM:
        clamp(e.p[1], kPixels);
        clamp(e.p[3], kPixels);
        break;
      default:
        break;
    }
  }
}

void LayoutEngine::CreateControlList() {
  using namespace style;
  console::FormHead& form = *fc_.form;
  PadTableRows(form);
  bound_form_sizes(form);
  fc_.controls.clear();
  fc_.radio_groups.clear();
  fc_.anchor_groups.clear();
  fc_.tab_head = nullptr;

  const int32_t dialog_bg = setup_.background;
  int32_t current_bg = dialog_bg;
  BuildTable tb{0, 0xDADADA, 0x959595, dialog_bg, dialog_bg, dialog_bg, 0, 0xDADADA, 0x959595};
  std::vector<BuildTable> tables;
  LinkGroup* cur_anchor = nullptr;
  int32_t in_cell = 0, table_count = 0, centring = 0, centre_level = 0;
  int32_t div_open = 0, div_colour = dialog_bg;

  auto make = [&](ControlEntry& e, ControlKind kind) {
    e.control = host_.make_control(e, kind, cur_anchor != nullptr);
    if (!e.control) e.control = std::make_unique<FormControl>(kind);
  };
  auto take_break = [&](ControlEntry& e) {
    e.new_line = pending_break_;
    pending_break_ = 0;
  };
  auto join_link = [&](ControlEntry& e) {
    if (!cur_anchor) return;
    cur_anchor->members.push_back(&e);
    e.link_group = cur_anchor;
    e.text_colour = setup_.anchor_colour;
  };
  auto block = [&](ControlEntry& e, int32_t fill, int32_t given, int32_t border, int32_t c1, int32_t c2) {
    make(e, ControlKind::colour_block);
    e.control->fill_colour = fill;
    e.control->colour_given = given;
    e.control->border_width = border;
    e.control->border_colour_1 = c1;
    e.control->border_colour_2 = c2;
  };

  for (FormElem& el : form.elements) {
    auto owned = std::make_unique<ControlEntry>();
    ControlEntry& e = *owned;
    e.elem = &el;
    e.text_colour = m_textColor;
    e.background_colour = current_bg;
    e.align = m_align;
    e.line_number = m_lineNumber;
    fc_.controls.push_back(std::move(owned));
    const bool readonly = (el.state_bits & 2) != 0;
    switch (el.type) {
      case DB_TEXT:
      case DB_PASSWORD:
        e.id = ++m_controlId;
        make(e, ControlKind::edit);
        e.window_style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL |
                         (el.type == DB_PASSWORD ? ES_PASSWORD : 0) | (readonly ? ES_READONLY : 0);
        take_break(e);
        break;
      case DB_TEXTAREA:
        make(e, ControlKind::edit);
        e.id = ++m_controlId;
        e.window_style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_GROUP | WS_TABSTOP | ES_WANTRETURN | ES_AUTOVSCROLL |
                         ES_MULTILINE | (readonly ? ES_READONLY : 0) | (el.p[2] == 0 ? ES_AUTOHSCROLL : 0);
        take_break(e);
        break;
      case DB_COMBOBOX:
        take_break(e);
        e.window_style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | CBS_DROPDOWNLIST |
                         (el.options.size() > 10 ? WS_VSCROLL : 0) | (readonly ? WS_DISABLED : 0);
        make(e, ControlKind::combo);
        break;
      case DB_LISTBOX:
        take_break(e);
        e.window_style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | LBS_NOINTEGRALHEIGHT |
                         ((el.p[0] & 0x80) ? LBS_EXTENDEDSEL : 0) |
                         (int32_t(el.options.size()) > el.p[1] ? WS_VSCROLL : 0) | (readonly ? WS_DISABLED : 0);
        make(e, ControlKind::list_box);
        break;
      case DB_SUBMIT:
      case DB_RESET: {
        std::string caption;
        ButtonIdAndCaption(el, e.id, caption);
        take_break(e);
        if (el.src.empty()) {
          e.window_style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_NOTIFY | (e.id == 1 ? BS_DEFPUSHBUTTON : 0);
          e.text = el.text.empty() ? caption : el.text;
          make(e, ControlKind::button);
        } else {
          make(e, ControlKind::image);
        }
        break;
      }
      case DB_CHECKBOX:
        e.id = ++m_controlId;
        make(e, ControlKind::check_box);
        take_break(e);
        e.window_style = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_NOTIFY | BS_AUTOCHECKBOX |
                         (readonly ? WS_DISABLED : 0);
        break;
      case DB_RADIO: {
        e.id = ++m_controlId;
        take_break(e);
        e.window_style = WS_CHILD | WS_VISIBLE | BS_NOTIFY | BS_RADIOBUTTON | (readonly ? WS_DISABLED : 0);
        e.text = el.name;
        auto g = std::find_if(fc_.radio_groups.begin(), fc_.radio_groups.end(),
                              [&](const RadioGroup& r) { return r.name == el.name; });
        if (g != fc_.radio_groups.end()) g->last_id = e.id;
        else fc_.radio_groups.push_back(RadioGroup{e.id, e.id, el.name});
        make(e, ControlKind::radio);
        break;
      }
      case DB_STATIC:
        e.id = -1;
        take_break(e);
        make(e, ControlKind::anchor_static);
        join_link(e);
        break;
      case DB_LI:
        e.id = -1;
        take_break(e);
        make(e, ControlKind::plain_static);
        break;
      case DB_FONT:
        FontPush(el);
        break;
      case DB_FONTDONE:
        FontPop();
        break;
      case DB_H:
        m_fontIndex = el.p[0];
        m_bFontChanged = 1;
        SelectFont();
        m_lineHeight = std::max(m_lineHeight, m_charHeight);
        if (!centring) m_align = m_defaultAlign;
        break;
      case DB_PARAGRAPH:
        if (!centring || centre_level == table_count) {
          if (el.p[1] & 0x20000) m_align = el.p[0];
          else if (div_open) m_align = m_defaultAlign;
          else if (centring) m_align = ALIGN_CENTER;
          else m_align = ALIGN_LEFT;
        }
        break;
      case DB_DIV:
        ++m_divDepth;
        m_align = m_defaultAlign = el.p[1] ? el.p[1] : ALIGN_LEFT;
        div_colour = el.p[0] ? el.p[0] : form.background_colour;
        current_bg = div_colour;
        div_open = 1;
        break;
      case DB_DIVDONE:
        if (m_divDepth > 0) --m_divDepth;
        if (div_open) {
          e.id = -1;
          e.new_line = 1;
          block(e, div_colour, 1, 0, 0, 0);
        }
        current_bg = dialog_bg;
        // The block's alignment ends with it (the enclosing one comes back),
        // so text after a right-aligned DIV is not right-aligned too.
        if (m_divDepth == 0) {
          div_open = 0;
          m_defaultAlign = ALIGN_LEFT;
          m_align = centring ? ALIGN_CENTER : ALIGN_LEFT;
        }
        break;
      case DB_HR:
        e.id = -1;
        e.new_line = 1;
        block(e, current_bg, 1, el.p[1] ? el.p[1] : 2, 0, 0);
        break;
      case DB_TABLE:
        ++table_count;
        tables.push_back(tb);
        tb.table_bg = current_bg;
        tb.given = 0;
        if (el.attribute_bits & 0x8000) {
          tb.table_bg = el.p[10];
          tb.given = 1;
        }
        tb.light = 0xDADADA;
        tb.dark = 0x959595;
        if (el.attribute_bits & 0x4000) tb.light = tb.dark = el.p[8];
        else {
          if (el.attribute_bits & 0x1000) tb.light = el.p[8];
          if (el.attribute_bits & 0x2000) tb.dark = el.p[9];
        }
        tb.border = el.p[2];
        if (centring) m_align = ALIGN_LEFT;
        break;
      case DB_TROW:
        tb.row_bg = (el.attribute_bits & 0x8000) ? el.p[4] : current_bg;
        tb.row_light = tb.light;
        tb.row_dark = tb.dark;
        if (el.attribute_bits & 0x4000) tb.row_light = tb.row_dark = el.p[2];
        else {
          if (el.attribute_bits & 0x1000) tb.row_light = el.p[2];
          if (el.attribute_bits & 0x2000) tb.row_dark = el.p[3];
        }
        break;
      case DB_TDATA: {
        in_cell = 1;
        tb.cell_bg = (el.attribute_bits & 0x8000) ? el.p[7] : current_bg;
        int32_t light = tb.row_light, dark = tb.row_dark;
        if (el.attribute_bits & 0x4000) light = dark = el.p[5];
        else {
          if (el.attribute_bits & 0x1000) light = el.p[5];
          if (el.attribute_bits & 0x2000) dark = el.p[6];
        }
        block(e, tb.cell_bg, tb.given, tb.border ? 1 : 0, dark, light);
        if (el.p[11] == 1) InsertSortMarker(std::prev(fc_.controls.end()));
        break;
      }
      case DB_TDATADONE:
        in_cell = 0;
        e.id = -1;
        e.new_line = 1;
        current_bg = tb.row_bg;
        break;
      case DB_TROWDONE:
        current_bg = tb.table_bg;
        break;
      case DB_TABLEDONE:
        e.id = -1;
        e.text_colour = tb.table_bg;
        block(e, tb.table_bg, tb.given, tb.border, tb.light, tb.dark);
        if (!tables.empty()) {
          tb = tables.back();
          tables.pop_back();
        }
        if (centring && centre_level == table_count) m_align = ALIGN_CENTER;
        if (table_count > 0) --table_count;
        break;
      case DB_CENTER:
        if (!in_cell) {
          centring = 1;
          centre_level = table_count;
          m_align = ALIGN_CENTER;
        }
        break;
      case DB_CENTERDONE:
        if (!in_cell) {
          centring = 0;
          m_align = m_defaultAlign;
        }
        break;
      case DB_IMG:
      case DB_CUSTOM:
        e.id = -1;
        e.new_line = 1;
        make(e, ControlKind::image);
        join_link(e);
        break;
      case DB_ANCHOR:
        fc_.anchor_groups.push_back(LinkGroup{el.text, el.message, {}});
        cur_anchor = &fc_.anchor_groups.back();
        break;
      case DB_ANCHORDONE:
        cur_anchor = nullptr;
        break;
      default:
        break;
    }
  }
  BuildTabChain();
}

// The tab-order chain from the form's "%order" names; every push button
// joins at the end when none of the named entries is one.
void LayoutEngine::BuildTabChain() {
  fc_.tab_head = nullptr;
  for (auto& p : fc_.controls) p->next_tab = p->prev_tab = nullptr;
  const std::string& order = fc_.form->order;
  if (order.empty()) return;
  std::vector<ControlEntry*> chain;
  size_t b = 0;
  while (b <= order.size()) {
    size_t c = order.find(',', b);
    if (c == std::string::npos) c = order.size();
    std::string piece = order.substr(b, c - b);
    const size_t f = piece.find_first_not_of(' ');
    const size_t l = piece.find_last_not_of(' ');
    piece = f == std::string::npos ? std::string() : piece.substr(f, l - f + 1);
    for (auto& p : fc_.controls) {
      if (!p->elem || p->elem->name.size() != piece.size() || piece.empty()) continue;
      if (starts_with_nocase(p->elem->name, piece.c_str()) &&
          std::find(chain.begin(), chain.end(), p.get()) == chain.end()) {
        chain.push_back(p.get());
        break;
      }
    }
    b = c + 1;
  }
  if (std::none_of(chain.begin(), chain.end(), [](ControlEntry* e) { return e->type() == DB_SUBMIT; }))
    for (auto& p : fc_.controls)
      if (p->type() == DB_SUBMIT) chain.push_back(p.get());
  if (chain.empty()) return;
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i]->next_tab = chain[(i + 1) % chain.size()];
    chain[i]->prev_tab = chain[(i + chain.size() - 1) % chain.size()];
  }
  fc_.tab_head = chain.front();
}

// ==== placing pass ===================================================================================

void LayoutEngine::ResetPassState() {
  m_fontSize = 3;
  m_bFontChanged = 1;
  m_bBold = m_bItalic = 0;
  m_fontIndex = 0;
  font_stack_.clear();
  basefont_stack_.clear();
  m_textColor = setup_.text_colour;
  SelectFont();
}

void LayoutEngine::SetControlRectangles() {
  m_pass = 1;
  ResetPassState();
  x = y = 4;
  m_leftMargin = 4;
  m_rightLimit = m_clientWidth;
  m_lineHeight = m_charHeight;
  m_lineNumber = 0;
  m_bLineUsed = m_bLineHasContent = m_lastType = 0;
  m_align = m_defaultAlign = ALIGN_LEFT;
  m_divDepth = m_divTop = m_bCenter = m_bPre = 0;
  m_leftFloats.clear();
  m_rightFloats.clear();
  m_pDeferred.reset();
  m_wrapMark.reset();
  m_bForceBreak = m_maxWidth = m_bWrapped = 0;
  m_closingRowTop = m_closingRowBottom = m_bClosingRow = m_closingShift = 0;
  t_ = TableContext{};
  m_tableStack.clear();
  m_pStart_table_pos.clear();

  ControlList& list = fc_.controls;
  ControlPos pos = list.begin();
  while (pos != list.end()) {
    m_curPosition = pos;
    m_nextPosition = std::next(pos);
    ControlEntry& e = **pos;
    e.line_number = m_lineNumber;
    if (e.type() == DB_TABLESTART) m_pStart_table_pos.push_back(pos);
    if (e.type() == DB_TABLE) {
      if (m_pStart_table_pos.empty()) m_pStart_table_pos.push_back(pos);
      else m_pStart_table_pos.back() = pos;
    }
    const int r = SizeElement();
    if (r == 1 && !m_pStart_table_pos.empty()) {
      pos = m_pStart_table_pos.back();
      continue;
    }
    if (r == -1 && !m_pStart_table_pos.empty()) m_pStart_table_pos.pop_back();
    pos = m_nextPosition;
  }
  m_curPosition = list.empty() ? list.end() : std::prev(list.end());
  NewLine(m_charHeight);
  y += 4;
  m_contentHeight = y;
}

void LayoutEngine::RemoveCurrent() {
  ControlPos pos = m_curPosition;
  if (m_wrapMark && *m_wrapMark == pos) m_wrapMark.reset();
  m_curPosition = pos == fc_.controls.begin() ? fc_.controls.end() : std::prev(pos);
  fc_.erase(pos);
}

int LayoutEngine::SizeElement() {
  ControlEntry& e = **m_curPosition;
  const int32_t t = e.type();
  if (m_wrapMark && t != DB_STATIC) m_wrapMark.reset();
  int result = 0;
  bool removed = false;
  switch (t) {
    case DB_TEXT:
    case DB_PASSWORD:
      SizeEdit(e);
      break;
    case DB_TEXTAREA:
      SizeTextArea(e);
      break;
    case DB_SUBMIT:
    case DB_RESET:
      SizeButton(e);
      break;
    case DB_CHECKBOX:
    case DB_RADIO:
      SizeCheck(e);
      break;
    case DB_LISTBOX:
      SizeList(e);
      break;
    case DB_COMBOBOX:
      SizeCombo(e);
      break;
    case DB_LI:
      NewLine(m_charHeight);
      e.line_number = m_lineNumber;
      [[fallthrough]];
    case DB_STATIC: {
      const ControlPos before = m_curPosition;
      SizeStatic(e);
      removed = m_curPosition != before;
      break;
    }
    case DB_IMG:
    case DB_CUSTOM:
      SizeImage(e);
      break;
    case DB_BREAK:
      BreakLine(m_charHeight);
      break;
    case DB_ADDRESS:
    case DB_ITALIC:
      m_bItalic = 1;
      m_bFontChanged = 1;
      break;
    case DB_ADDRESSDONE:
    case DB_ITALICDONE:
      m_bItalic = 0;
      m_bFontChanged = 1;
      break;
    case DB_BOLD:
      m_bBold = 1;
      m_bFontChanged = 1;
      break;
    case DB_BOLDDONE:
      m_bBold = 0;
      m_bFontChanged = 1;
      break;
    case DB_BLOCKQUOTE:
      m_align = m_defaultAlign;
      m_leftMargin += 15;
      BreakLine(m_charHeight);
      break;
    case DB_BLOCKQUOTEDONE:
      m_leftMargin -= 15;
      BreakLine(m_charHeight);
      break;
    case DB_PRE:
      m_bPre = 1;
      if (m_pass == 1) NewLine(m_charHeight);
      break;
    case DB_PREDONE:
      m_bPre = 0;
      break;
    case DB_OLDONE:
    case DB_ULDONE:
      m_align = m_defaultAlign;
      BreakLine(m_charHeight);
      break;
    case DB_FONT:
      FontPush(*e.elem);
      break;
    case DB_FONTDONE:
      FontPop();
      break;
    case DB_BASEFONT:
      BaseFontPush(*e.elem);
      break;
    case DB_BASEFONTDONE:
      BaseFontPop();
      break;
    case DB_H:
      SizeHeading(e);
      break;
    case DB_PARAGRAPH:
      SizeParagraph(e);
      break;
    case DB_DIV:
      ++m_divDepth;
      if (m_bLineUsed) BreakLine(m_charHeight);
      m_align = e.elem->p[1] ? e.elem->p[1] : ALIGN_LEFT;
      m_divTop = y;
      break;
    case DB_DIVDONE:
      if (m_divDepth > 0) --m_divDepth;
      if (m_bLineUsed) BreakLine(m_charHeight);
      e.rect = Rect32{0, m_divTop, 0, y};
      break;
    case DB_HR: {
      if (m_bLineUsed) {
        BreakLine(m_charHeight);
        e.line_number = m_lineNumber;
      }
      const int32_t size = e.elem->p[1] ? e.elem->p[1] : 2;
      e.rect = Rect32{0, y, 0, y + size};
      y += size;
      m_bLineHasContent = 1;
      break;
    }
    case DB_CENTER:
      if (t_.m_bInData) t_.m_cellAlign = ALIGN_CENTER;
      else {
        m_bCenter = 1;
        m_align = ALIGN_CENTER;
      }
      break;
    case DB_CENTERDONE:
      if (!t_.m_bInData) {
        m_bCenter = 0;
        m_align = m_defaultAlign;
      }
      break;
    case DB_TABLESTART:
      SizeTableStartEntry(e);
      break;
    case DB_TABLE:
      SizeTableEntry(e);
      break;
    case DB_TROW:
      SizeRowEntry(e);
      break;
    case DB_TDATA:
      SizeDataEntry(e);
      break;
    case DB_TDATADONE:
      SizeDataDone(e);
      break;
    case DB_TROWDONE:
      SizeRowDone(e);
      break;
    case DB_TABLEDONE:
      result = SizeTableDoneEntry(e) == 1 ? 1 : -1;
      break;
    default:
      break;
  }
  if (removed) return result;
  if (is_visible_type(t)) m_lastType = t == DB_LI ? DB_STATIC : t;
  if (t == DB_BREAK || t == DB_BLOCKQUOTE || t == DB_BLOCKQUOTEDONE || t == DB_OLDONE || t == DB_ULDONE ||
      t == DB_PARAGRAPH)
    m_lastType = 0;
  if ((t == DB_CHECKBOX || t == DB_RADIO) && m_pass == 1) m_wrapMark = m_curPosition;
  return result;
}

void LayoutEngine::NewLine(int32_t h) {
  y = std::min(y + m_lineHeight, kMaxCoord);
  if (!m_leftFloats.empty() && m_leftFloats.back().bottom <= y) {
    const FloatRecord& f = m_leftFloats.back();
    if (!f.in_cell) m_leftMargin = f.saved;
    else if (InTable() && t_.m_bInData) t_.data_x = f.saved;
    m_leftFloats.pop_back();
  }
  if (!m_rightFloats.empty() && m_rightFloats.back().bottom <= y) {
    m_rightLimit = m_rightFloats.back().saved;
    m_rightFloats.pop_back();
  }
  x = InTable() && t_.m_bInData ? CellFirstX() : m_leftMargin;
  m_lineHeight = h;
  if (m_bLineUsed) {
    ++m_lineNumber;
    m_bLineUsed = 0;
  }
  if (m_pDeferred) {
    const ControlPos saved_cur = m_curPosition;
    const ControlPos at = saved_cur == fc_.controls.end() ? fc_.controls.end() : std::next(saved_cur);
    ControlPos pos = fc_.controls.insert(at, std::move(m_pDeferred));
    m_pDeferred.reset();
    (*pos)->line_number = m_lineNumber;
    m_curPosition = pos;
    SizeElement();
    m_curPosition = saved_cur;
  }
}

void LayoutEngine::BreakLine(int32_t h) {
  NewLine(h);
  if (InTable() && t_.m_bInData && SizingPass()) UniteCell(Rect32{x, y, x, y});
}

void LayoutEngine::PlaceRect(ControlEntry& e, int32_t w, int32_t h) {
  bool wrap = false;
  if (InTable() && t_.m_bInData) {
    const int32_t m = ColumnLimit();
    if (CellHasSpan()) wrap = x + w > m_rightLimit - 4 && m_bLineUsed;
    else wrap = m && w + 2 * t_.m_cellPadding < m && x + w - CellStart() > m && m_bLineUsed;
  } else {
    wrap = x + w > m_rightLimit - 4 && m_bLineUsed;
  }
  if (wrap) {
    NewLine(h);
    e.line_number = m_lineNumber;
    e.new_line = 1;
  }
  e.rect = Rect32{x, y, x + w, y + h};
  m_bLineUsed = 1;
  m_bLineHasContent = 1;
  if (InTable() && SizingPass()) UniteCell(e.rect);
  AdvancePen(w, h);
}

void LayoutEngine::AdvancePen(int32_t w, int32_t h) {
  x = std::min(x + w, kMaxCoord);
  if (h > m_lineHeight) y = std::min(y + h - m_lineHeight, kMaxCoord);
  if (!InTable() || FinalTablePass()) m_maxWidth = std::max(m_maxWidth, x);
  if (!InTable()) {
    if (m_bForceBreak || x > m_rightLimit - 4) {
      NewLine(m_charHeight);
      m_bWrapped = 1;
    }
  } else if (SizingPass()) {
    const int32_t m = ColumnLimit();
    if (m && x - CellStart() > m) NewLine(h);
  } else if (m_bForceBreak || x > t_.data_x + t_.m_tableWidth) {
    NewLine(m_charHeight);
  }
  m_bForceBreak = 0;
}

void LayoutEngine::Gap(int32_t t) {
  if (InTable() || !m_bLineUsed) return;
  if (t == DB_STATIC) {
    if (m_lastType != DB_STATIC && m_lastType != DB_CHECKBOX && m_lastType != DB_RADIO && !is_image(m_lastType))
      x += 10;
  } else if (!is_image(m_lastType)) {
    x += 10;
  }
}

void LayoutEngine::CommonPlace(ControlEntry& e, int32_t w, int32_t h) {
  Gap(e.type());
  m_lineHeight = std::max(m_lineHeight, h);
  e.prev_rect = e.rect;
  PlaceRect(e, w, h);
}

// Text entries are measured in the entry font; the metrics in force before
// come back afterwards, so the lines that follow keep their own font's height.
void LayoutEngine::SizeEdit(ControlEntry& e) {
  const int32_t saved_index = m_fontIndex, saved_w = m_avgCharWidth, saved_h = m_charHeight;
  m_fontIndex = 7;
  m_bFontChanged = 1;
  SelectFont();
  const int32_t size = e.elem->p[1] < 1 ? 40 : e.elem->p[1];
  const int32_t w = (size + 1) * m_avgCharWidth + 2 * sm_.cx_edge;
  const int32_t h = m_charHeight + 2 * sm_.cy_edge;
  m_fontIndex = saved_index;
  m_avgCharWidth = saved_w;
  m_charHeight = saved_h;
  m_bFontChanged = 1;
  CommonPlace(e, w, h);
}

void LayoutEngine::SizeTextArea(ControlEntry& e) {
  const int32_t saved_index = m_fontIndex, saved_w = m_avgCharWidth, saved_h = m_charHeight;
  m_fontIndex = 7;
  m_bFontChanged = 1;
  SelectFont();
  const int32_t w = (e.elem->p[0] + 1) * m_avgCharWidth + 2 * sm_.cx_edge + sm_.cx_vscroll;
  const int32_t h = e.elem->p[1] * m_charHeight + 2 * sm_.cy_edge + 2;
  m_fontIndex = saved_index;
  m_avgCharWidth = saved_w;
  m_charHeight = saved_h;
  m_bFontChanged = 1;
  CommonPlace(e, w, h);
}

void LayoutEngine::SizeButton(ControlEntry& e) {
  const FormElem& el = *e.elem;
  if ((el.attribute_bits & 0x10000) && !(el.attribute_bits & 0x20000000)) StartButtonRow(e);
  int32_t w = 0, h = 0;
  if (!el.src.empty()) {
    const TextSize s = host_.picture_size(e);
    w = std::clamp(s.width, 0, 32767);
    h = std::clamp(s.height, 0, 32767);
  } else {
    m_bFontChanged = 1;
    SelectFont();
    const TextSize ext = host_.text_extent(CurrentFont(), e.text);
    // SIZE counts only when it was given: the markup parser gives every
    // input a SIZE of 40 for the text entries' sake.
    const int32_t size = (el.attribute_bits & 0x800000) || el.p[1] != 40 ? el.p[1] : 0;
    w = std::max(ext.width + 8, el.p[0] ? el.p[0] : size * m_avgCharWidth);
    h = ext.height + 8;
  }
  CommonPlace(e, w, h);
  if (m_closingRowTop != 0) {
    e.align = ALIGN_CENTER;
    m_closingRowBottom = e.rect.bottom;
  }
}

void LayoutEngine::StartButtonRow(ControlEntry& e) {
  if (!m_leftFloats.empty() || !m_rightFloats.empty()) {
    if (!m_leftFloats.empty()) y = std::max(y, m_leftFloats.front().bottom + m_charHeight);
    if (!m_rightFloats.empty()) y = std::max(y, m_rightFloats.front().bottom + m_charHeight);
    auto spacer = std::make_unique<ControlEntry>();
    spacer->owned_elem = std::make_unique<FormElem>();
    spacer->owned_elem->type = DB_STATIC;
    spacer->owned_elem->text = " ";
    spacer->elem = spacer->owned_elem.get();
    spacer->owns_element = 1;
    spacer->id = -1;
    spacer->text = " ";
    spacer->text_colour = m_textColor;
    spacer->background_colour = setup_.background;
    spacer->align = m_align;
    spacer->control = host_.make_control(*spacer, ControlKind::anchor_static, false);
    const TextSize s = host_.default_text_extent(" ");
    spacer->rect = Rect32{x, y, x + s.width, y + s.height};
    ControlEntry* sp = spacer.get();
    fc_.controls.insert(m_curPosition, std::move(spacer));
    NewLine(s.height);
    sp->line_number = m_lineNumber;
    ++m_lineNumber;
  }
  const int32_t dummy = host_.text_extent(CurrentFont(), "dummy").height;
  if (m_bLineUsed) {
    NewLine(dummy + 8);
    m_bWrapped = 1;
    e.line_number = m_lineNumber;
  }
  for (ControlPos p = m_curPosition; p != fc_.controls.begin();) {
    --p;
    if (is_visible_type((*p)->type()) && (*p)->line_number == e.line_number) {
      ++m_lineNumber;
      e.line_number = m_lineNumber;
      break;
    }
  }
  m_align = ALIGN_CENTER;
  e.align = ALIGN_CENTER;
  m_closingRowTop = y;
  m_fontIndex = 0;
  m_bFontChanged = 1;
}

void LayoutEngine::SizeCheck(ControlEntry& e) {
  const TextSize ext = host_.text_extent(CurrentFont(), " ");
  Gap(e.type());
  m_lineHeight = std::max(m_lineHeight, m_charHeight);
  e.prev_rect = e.rect;
  PlaceRect(e, ext.width + 20, ext.height);
  if (fc_.form && fc_.form->on_top && m_closingRowBottom != 0) m_closingRowBottom = e.rect.bottom;
}

void LayoutEngine::SizeList(ControlEntry& e) {
  const FontKey f = CurrentFont();
  const FontMetrics fm = host_.font_metrics(f);
  int32_t widest = 0;
  for (const console::FormOption& o : e.elem->options) widest = std::max(widest, host_.text_extent(f, o.text).width);
  int32_t w = widest + 2 * sm_.cx_edge;
  const int32_t rows = e.elem->p[1];
  if (rows < int32_t(e.elem->options.size())) w += fm.avg_char_width + sm_.cx_vscroll;
  const int32_t h = rows * fm.char_height + 2 * sm_.cy_edge;
  Gap(e.type());
  e.prev_rect = e.rect;
  PlaceRect(e, w, fm.char_height);
  e.rect.bottom = e.rect.top + h;
  m_lineHeight = std::max(m_lineHeight, h);
}

void LayoutEngine::SizeCombo(ControlEntry& e) {
  const FontKey f = CurrentFont();
  const FontMetrics fm = host_.font_metrics(f);
  int32_t widest = 0;
  for (const console::FormOption& o : e.elem->options) widest = std::max(widest, host_.text_extent(f, o.text).width);
  // The toolkit's drop-down may want more room around its text than the
  // edges and the arrow; less would cut the longest option short.
  const int32_t w = widest + std::max(2 * sm_.cx_edge + sm_.cx_vscroll, sm_.cx_dropdown) + fm.avg_char_width;
  const int32_t edit = fm.char_height * 3 / 2;
  m_lineHeight = std::max(m_lineHeight, edit + 2 * sm_.cy_edge);
  Gap(e.type());
  e.prev_rect = e.rect;
  PlaceRect(e, w, edit + 2 * sm_.cy_edge);
  e.edit_height = edit;
  e.rect.bottom += std::min<int32_t>(int32_t(e.elem->options.size()), 10) * fm.char_height * 3 / 2;
}

void LayoutEngine::SizeHeading(ControlEntry& e) {
  const int32_t index = e.elem->p[0];
  if (index != m_fontIndex && m_bLineUsed) BreakLine(m_charHeight);
  m_fontIndex = index;
  m_bFontChanged = 1;
  SelectFont();
  m_lineHeight = std::max(m_lineHeight, m_charHeight);
  m_align = m_defaultAlign;
  m_bFontChanged = 1;
}

void LayoutEngine::SizeParagraph(ControlEntry& e) {
  if (e.elem->p[1] & 0x20000) m_align = e.elem->p[0];
  else if (m_divDepth > 0) m_align = m_defaultAlign;
  else if (m_bCenter) m_align = ALIGN_CENTER;
  else m_align = ALIGN_LEFT;
  m_lastType = 0;
  if (InTable() && t_.m_bInData && x == CellFirstX() && y == t_.data_y + t_.m_cellPadding) return;
  if (m_bLineHasContent) {
    m_bLineHasContent = 0;
    BreakLine(m_charHeight);
    BreakLine(m_charHeight);
  }
}

// ==== static text ====================================================================================

void LayoutEngine::SizeStatic(ControlEntry& e) {
  if (e.segment) {
    if (ResizingPass()) {
      RemoveCurrent();
      return;
    }
    if (m_bLineUsed) {
      NewLine(m_charHeight);
      e.line_number = m_lineNumber;
    }
  }
  Gap(DB_STATIC);
  std::string text = FinalTablePass() ? e.text : e.elem->text;
  if (!FinalTablePass()) {
    for (size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p)) text.erase(p, 2);
    if (text.empty()) {
      RemoveCurrent();
      return;
    }
  }
  if (m_bPre) {
    const FontKey fixed{0, 0, 0, 1, 0};
    const TextSize s = host_.text_extent(fixed, text);
    const int32_t before = m_lineHeight;
    PlaceRect(e, s.width, s.height);
    if (!FinalTablePass()) e.text = text;
    NewLine(s.height);
    m_lineHeight = std::max(before, m_charHeight);
    return;
  }
  std::vector<std::string> lines;
  if (FinalTablePass()) common::split_lines(lines, e.text);
  else lines.push_back(text);
  BreakStaticText(e, lines);
}

void LayoutEngine::BreakStaticText(ControlEntry& e, std::vector<std::string>& lines) {
  const FontKey font = CurrentFont();
  const auto measure = [&](std::string_view s) { return host_.text_extent(font, s).width; };
  const int32_t height_before = m_lineHeight;
  const bool in_cell = InTable() && t_.m_bInData;
  const bool final_pass = FinalTablePass();
  int32_t count = int32_t(lines.size());
  auto available = [&](bool segment) {
    if (!in_cell) return m_rightLimit - x - 4;
    ControlEntry probe;
    probe.segment = segment ? 1 : 0;
    return TableTextWidth(probe);
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    if (in_cell && t_.m_bNoWrap) {
      if (lines[i].size() > 255) {
        lines.insert(lines.begin() + i + 1, lines[i].substr(255));
        lines[i].resize(255);
      }
    } else {
      int32_t extent = 0;
      bool fits = common::measure_text_block(lines, count, i, extent, available(i > 0), measure);
      if (!fits) {
        const bool at_start = in_cell ? x == CellFirstX() : x == m_leftMargin;
        if (!at_start) {
          if (m_wrapMark) {
            m_pDeferred = std::move(**m_wrapMark);
            fc_.controls.erase(*m_wrapMark);
            m_wrapMark.reset();
          }
          NewLine(m_charHeight);
          e.line_number = m_lineNumber;
          int32_t extent2 = 0;
          common::measure_text_block(lines, count, i, extent2, available(i > 0), measure);
        } else if (in_cell && SizingPass()) {
          WidenColumn(measure(lines[i]));
        }
      }
    }
    m_bLineUsed = 1;
    m_bLineHasContent = 1;
    const TextSize s = host_.text_extent(font, lines[i]);
    if (i == 0) {
      e.rect = Rect32{x, y, x + s.width, y + s.height};
      if (!final_pass) e.text = lines[0];
      if (InTable() && SizingPass()) UniteCell(e.rect);
      AdvancePen(s.width, s.height);
    } else {
      auto seg = std::make_unique<ControlEntry>();
      seg->next_tab = seg->prev_tab = nullptr;
      seg->id = e.id;
      seg->elem = e.elem;
      seg->text_colour = e.text_colour;
      seg->background_colour = e.background_colour;
      seg->new_line = e.new_line;
      seg->segment = 1;
      seg->align = e.align;
      seg->window_style = e.window_style;
      seg->line_number = m_lineNumber;
      seg->text = lines[i];
      seg->rect = Rect32{x, y, x + s.width, y + s.height};
      const ControlKind kind = e.type() == DB_STATIC ? ControlKind::anchor_static : ControlKind::plain_static;
      seg->control = host_.make_control(*seg, kind, e.link_group != nullptr);
      if (e.link_group) {
        seg->link_group = e.link_group;
        e.link_group->members.push_back(seg.get());
      }
      if (InTable() && SizingPass()) UniteCell(seg->rect);
      fc_.controls.insert(m_nextPosition, std::move(seg));
      AdvancePen(s.width, s.height);
    }
    if (i + 1 < lines.size() && m_bLineUsed) NewLine(s.height);
  }
  if (lines.size() == 1) m_lineHeight = std::max(m_charHeight, height_before);
  m_wrapMark.reset();
}

// ==== images =========================================================================================

void LayoutEngine::SizeImage(ControlEntry& e) {
  const TextSize s = host_.picture_size(e);
  const int32_t w = std::clamp(s.width, 0, 32767), h = std::clamp(s.height, 0, 32767);
  e.prev_rect = e.rect;
  const bool in_cell = InTable() && t_.m_bInData;
  if (!in_cell) {
    if (x + w > m_rightLimit) {
      m_maxWidth = std::max(m_maxWidth, x + w);
      if (w + m_leftMargin > m_rightLimit) {
        m_bForceBreak = 1;
        m_rightLimit = w + m_leftMargin + 4;
      } else if (m_bLineUsed) {
        NewLine(m_lineHeight);
        e.line_number = m_lineNumber;
        e.new_line = 1;
      }
    }
  } else {
    const int32_t m = ColumnLimit();
    if (m && w + 2 * t_.m_cellPadding < m && x + w - CellStart() > m) {
      NewLine(m_lineHeight);
      e.line_number = m_lineNumber;
      e.new_line = 1;
    }
  }
  switch (image_align(e)) {
    case ALIGN_LEFT: {
      if (m_bLineUsed) {
        m_pDeferred = std::move(*m_curPosition);
        const ControlPos pos = m_curPosition;
        m_curPosition = pos == fc_.controls.begin() ? fc_.controls.end() : std::prev(pos);
        fc_.controls.erase(pos);
        return;
      }
      e.rect = Rect32{x, y, x + w, y + h};
      if (InTable() && SizingPass()) UniteCell(e.rect);
      x += w;
      if (!InTable()) m_maxWidth = std::max(m_maxWidth, x);
      if (m_leftFloats.empty() || y + h < m_leftFloats.back().bottom)
        m_leftFloats.push_back(FloatRecord{in_cell ? CellStart() : m_leftMargin, 0, in_cell ? 1 : 0});
      m_leftFloats.back().bottom = y + h;
      // Inside a cell the float moves the cell's left edge, not the dialog's margin.
      if (in_cell) t_.data_x = x;
      else m_leftMargin = x;
      break;
    }
    case ALIGN_RIGHT: {
      const size_t n = m_rightFloats.size();
      const int32_t m = in_cell ? ColumnLimit() : 0;
      int32_t right = n == 0 ? m_rightLimit - 4 : m_rightLimit;
      if (m) right = m + 4;
      e.rect = Rect32{right - w, y, right, y + h};
      if (InTable() && SizingPass()) UniteCell(e.rect);
      if (m_rightFloats.empty() || y + h < m_rightFloats.back().bottom)
        m_rightFloats.push_back(FloatRecord{m_rightLimit, 0, 0});
      m_rightFloats.back().bottom = y + h;
      m_rightLimit -= w + (n == 0 ? 4 : 0);
      break;
    }
    default:
      m_lineHeight = std::max(m_lineHeight, h);
      PlaceRect(e, w, h);
      m_bLineUsed = 1;
      m_bLineHasContent = 1;
      break;
  }
  if (!InTable() && x > m_rightLimit - 4) {
    NewLine(m_charHeight);
    e.line_number = m_lineNumber;
    m_bWrapped = 1;
  } else if (in_cell && ColumnLimit() && x > ColumnLimit()) {
    NewLine(m_lineHeight);
  }
}

// ==== geometry =======================================================================================

void LayoutEngine::FitViewToContent() {
  view_height_ = setup_.dialog_height;
  m_rightLimit = m_clientWidth;
  const FramePlacement fp = host_.frame_placement();
  if (fp.minimized && fc_.form) {
    if (fc_.form->height == -1 && y > view_height_) view_height_ = std::min(y, sm_.cy_fullscreen);
    if (fc_.form->width == -1 && m_maxWidth > m_rightLimit) m_rightLimit = std::min(m_maxWidth, sm_.cx_fullscreen);
  } else if (setup_.fit_to_content && fc_.form) {
    // The content ends at y (its bottom margin included) and m_maxWidth; the
    // lines keep 4 pixels clear of the right limit, as of the left edge. A
    // bar the content still needs is room the view keeps for it.
    const bool wider = m_maxWidth + 4 > m_rightLimit;
    if (fc_.form->height == -1) view_height_ = std::min(view_height_, y + (wider ? sm_.cy_hscroll : 0));
    if (fc_.form->width == -1)
      m_rightLimit = std::min(m_rightLimit, m_maxWidth + 4 + (y > view_height_ ? sm_.cx_vscroll : 0));
  }
}

void LayoutEngine::SetScrollBars() {
  m_contentHeight = y;
  m_viewHeight = view_height_;
  m_viewWidth = m_rightLimit;
  m_contentWidth = m_maxWidth;
  m_bVScroll = m_contentHeight > m_viewHeight;
  m_bHScroll = m_contentWidth > m_viewWidth;
  if (m_bHScroll) {
    m_contentHeight += sm_.cy_hscroll;
    m_bVScroll = m_contentHeight > m_viewHeight;
  }
  if (m_bVScroll) {
    m_contentWidth += sm_.cx_vscroll;
    if (!m_bHScroll) {
      m_bHScroll = m_contentWidth > m_viewWidth;
      if (m_bHScroll) {
        m_contentHeight += sm_.cy_hscroll;
        m_bVScroll = m_contentHeight > m_viewHeight;
      }
    }
  }
  geometry_ = ScrollGeometry{m_viewWidth, m_viewHeight, m_contentWidth, m_contentHeight, m_bHScroll, m_bVScroll};
  host_.set_scroll_bars(geometry_);
}

void LayoutEngine::SetDialogRect() {
  dialog_rect_ = Rect32{0, 0, m_viewWidth + 2 * sm_.cx_dlgframe, view_height_ + sm_.cy_caption};
  const int32_t right = std::max(m_maxWidth, m_rightLimit);
  for (auto& p : fc_.controls) {
    ControlEntry& e = *p;
    if (e.type() == DB_DIVDONE) e.rect.right = right;
    if (e.type() == DB_HR) {
      e.rect.left = 0;
      e.rect.right = right;
      const int32_t width = e.elem->p[0] ? e.elem->p[0] : 100;
      const int32_t l = e.rect.left, r = e.rect.right;
      const int32_t in = int32_t((r - int64_t(r - l) * width / 100 - l) / 2);
      e.rect.left += in;
      e.rect.right -= in;
    }
  }
}

void LayoutEngine::PositionDlgFrame() {
  const FramePlacement fp = host_.frame_placement();
  const int32_t w = dialog_rect_.width(), h = dialog_rect_.height();
  const Rect32& wa = fp.work_area;
  if (!fp.minimized && fp.view.left >= wa.left && fp.view.top >= wa.top && fp.view.left + w <= wa.right &&
      fp.view.top + h <= wa.bottom) {
    screen_rect_ = Rect32{fp.view.left, fp.view.top, fp.view.left + w, fp.view.top + h};
  } else {
    const int32_t left = wa.left + std::max(0, (wa.width() - w) / 2);
    const int32_t top = wa.top + std::max(0, (wa.height() - h) / 2);
    screen_rect_ = Rect32{left, top, left + w, top + h};
  }
  host_.place_dialog(screen_rect_, fc_.form && fc_.form->on_top);
}

// ==== alignment ======================================================================================

void LayoutEngine::RecalcAlignment() {
  int32_t running_y = 4;
  int32_t open = 0, offset = 0;
  bool have_line = false;
  int32_t line_number = 0;
  std::vector<ControlEntry*> line;
  m_bCenter = 0;
  m_bClosingRow = 0;
  m_closingShift = 0;
  auto flush = [&] {
    if (!line.empty()) AlignLine(line, running_y, open == 0);
    line.clear();
  };
  for (auto& p : fc_.controls) {
    ControlEntry& e = *p;
    const int32_t t = e.type();
    if (t == DB_CENTER) {
      m_bCenter = 1;
      continue;
    }
    if (t == DB_CENTERDONE) {
      m_bCenter = 0;
      continue;
    }
    if (t == DB_TABLE) {
      if (open == 0) {
        int32_t align = (e.elem->attribute_bits & 0x20000) ? e.elem->p[0] : m_bCenter ? ALIGN_CENTER : ALIGN_LEFT;
        offset = 0;
        if (align != ALIGN_LEFT) {
          int32_t r = std::max(m_rightLimit - 8, m_maxWidth) - (m_bVScroll ? sm_.cx_vscroll : 0) - e.rect.width();
          offset = align == ALIGN_CENTER ? r / 2 : r;
        }
      }
      ++open;
      continue;
    }
    if (open > 0) {
      if (is_visible_type(t) || t == DB_TDATADONE || t == DB_TABLEDONE) move_by(e, offset, 0);
      if (t == DB_TABLEDONE) {
        flush();
        --open;
        line_number = e.line_number;
        have_line = true;
        continue;
      }
      if (t == DB_TDATADONE) {
        flush();
        continue;
      }
      if (t == DB_TDATA) {
        flush();
        running_y = e.rect.top;
        continue;
      }
    }
    if (!is_visible_type(t) && !is_block_type(t)) continue;
    if (t == DB_TDATA || t == DB_TABLEDONE) continue;
    if (!have_line || e.line_number != line_number) {
      flush();
      line_number = e.line_number;
      have_line = true;
    }
    line.push_back(&e);
  }
  flush();
}

void LayoutEngine::AlignLine(std::vector<ControlEntry*>& line, int32_t& running_y, bool horizontal) {
  const int32_t y0 = running_y;
  int32_t Y = running_y;
  int32_t T = 999999;
  for (ControlEntry* e : line)
    if (is_visible_type(e->type())) T = std::min(T, e->rect.top);
  if (T > Y) Y = T;
  if (T != 999999)
    for (ControlEntry* e : line) move_by(*e, 0, Y - T);
  for (ControlEntry* e : line)
    if (e->elem && (e->elem->attribute_bits & 0x10000) && !(e->elem->attribute_bits & 0x20000000) &&
        (e->type() == DB_SUBMIT || e->type() == DB_RESET))
      m_bClosingRow = 1;
  if (m_bClosingRow)
    for (ControlEntry* e : line)
      if (e->rect.bottom + m_charHeight < view_height_)
        move_by(*e, 0,
                std::max(0, view_height_ + m_closingShift + m_closingRowTop - m_closingRowBottom - m_charHeight -
                                e->rect.top));
  int32_t B = y0;
  for (ControlEntry* e : line) {
    if (!is_flow(*e) || is_block_type(e->type())) continue;
    const int32_t t = e->type();
    if (is_image(t)) {
      if (image_align(*e) == ALIGN_CENTER) B = std::max(B, Y + e->rect.height() / 2);
      else if (image_align(*e) == ALIGN_BOTTOM) B = std::max(B, e->rect.bottom);
    } else if (t == DB_COMBOBOX) {
      B = std::max(B, e->rect.top + e->edit_height);
    } else {
      B = std::max(B, e->rect.bottom);
    }
  }
  int32_t C = 0, D = 0;
  for (ControlEntry* e : line) {
    if (!is_flow(*e) || is_block_type(e->type())) continue;
    const int32_t t = e->type();
    int32_t g = 0;
    if (is_image(t)) {
      if (image_align(*e) == ALIGN_BOTTOM) g = B - e->rect.bottom;
      else if (image_align(*e) == ALIGN_CENTER) {
        g = B - e->rect.height() / 2 - e->rect.top;
        C = std::max(C, e->rect.height() / 2);
      }
    } else if (t == DB_COMBOBOX) {
      g = B - e->edit_height - e->rect.top;
    } else {
      g = B - e->rect.bottom;
    }
    move_by(*e, 0, g);
    D = std::max(D, g);
  }
  // A text beside a drop-down is centred on the drop-down's edit part.
  for (size_t i = 0; i < line.size(); ++i) {
    ControlEntry& e = *line[i];
    if (e.type() == DB_COMBOBOX && i > 0 && line[i - 1]->type() == DB_STATIC) {
      ControlEntry& s = *line[i - 1];
      move_by(s, 0, s.rect.height() / 2 - e.edit_height / 2);
    }
    if (e.type() == DB_STATIC && i > 0 && line[i - 1]->type() == DB_COMBOBOX &&
        !(i + 1 < line.size() && line[i + 1]->type() == DB_COMBOBOX)) {
      move_by(e, 0, e.rect.height() / 2 - line[i - 1]->edit_height / 2);
    }
  }
  running_y = B + C;
  m_closingRowTop += C + D;
  m_closingRowBottom += C + D;
  if (m_bClosingRow) m_closingShift += D;

  ControlEntry* first = nullptr;
  ControlEntry* last = nullptr;
  for (ControlEntry* e : line)
    if (is_flow(*e) && !is_block_type(e->type())) {
      if (!first) first = e;
      last = e;
    }
  // Cell contents were justified inside their cells by the table layout.
  if (!horizontal || !first || first->align == ALIGN_LEFT) return;
  int32_t R = std::max(m_rightLimit - 8, m_maxWidth) - (m_bVScroll ? sm_.cx_vscroll : 0);
  for (auto& p : fc_.controls) {
    const ControlEntry& f = *p;
    if (is_image(f.type()) && image_align(f) == ALIGN_RIGHT && f.rect.top < running_y && f.rect.bottom >= running_y)
      R = std::min(R, f.rect.left);
  }
  const int32_t u = last->rect.right;
  const int32_t dx = first->align == ALIGN_CENTER ? (R - u) / 2 : R - u;
  for (ControlEntry* e : line)
    if (is_flow(*e) && !is_block_type(e->type())) move_by(*e, dx, 0);
}

// ==== creating pass ==================================================================================

void LayoutEngine::CreateColourBlocks() {
  for (int32_t type : {DB_DIVDONE, DB_TABLEDONE, DB_TDATA, DB_HR}) {
    for (auto it = fc_.controls.begin(); it != fc_.controls.end(); ++it) {
      ControlEntry& e = **it;
      if (e.type() != type || !e.control) continue;
      Rect32 r = e.rect;
      if (type == DB_TDATA) {
        int32_t depth = 0;
        for (auto j = std::next(it); j != fc_.controls.end(); ++j) {
          const int32_t t = (*j)->type();
          if (t == DB_TABLESTART) ++depth;
          if (t == DB_TABLEDONE) --depth;
          if (t == DB_TDATADONE && depth == 0) {
            r = (*j)->rect;
            break;
          }
        }
      }
      host_.create_colour_block(e, r);
    }
  }
}

void LayoutEngine::SizeLoop() {
  m_pass = 2;
  ResetPassState();
  m_bPre = 0;
  int32_t header_depth = 0;
  std::vector<int32_t> header_stack;
  for (auto it = fc_.controls.begin(); it != fc_.controls.end(); ++it) {
    ControlEntry& e = **it;
    const FormElem* el = e.elem;
    switch (e.type()) {
      case DB_FONT:
        FontPush(*el);
        break;
      case DB_FONTDONE:
        FontPop();
        break;
      case DB_BASEFONT:
        BaseFontPush(*el);
        break;
      case DB_BASEFONTDONE:
        BaseFontPop();
        break;
      case DB_H:
        m_fontIndex = el->p[0];
        m_bFontChanged = 1;
        SelectFont();
        break;
      case DB_BOLD:
        m_bBold = 1;
        break;
      case DB_BOLDDONE:
        m_bBold = 0;
        break;
      case DB_ITALIC:
      case DB_ADDRESS:
        m_bItalic = 1;
        break;
      case DB_ITALICDONE:
      case DB_ADDRESSDONE:
        m_bItalic = 0;
        break;
      case DB_PRE:
        m_bPre = 1;
        break;
      case DB_PREDONE:
        m_bPre = 0;
        break;
      case DB_TDATA:
        header_stack.push_back(el->p[11] != 0);
        if (el->p[11] != 0) {
          ++header_depth;
          m_bBold = 1;
        }
        break;
      case DB_TDATADONE:
        if (!header_stack.empty()) {
          if (header_stack.back()) m_bBold = --header_depth > 0 ? 1 : 0;
          header_stack.pop_back();
        }
        break;
      default:
        break;
    }
    if (!is_visible_type(e.type())) continue;
    if ((e.type() == DB_SUBMIT || e.type() == DB_RESET) && (el->attribute_bits & 0x10000) &&
        !(el->attribute_bits & 0x20000000))
      m_fontIndex = 0;
    if ((e.type() == DB_LISTBOX || e.type() == DB_COMBOBOX) && e.id == 0) e.id = ++m_controlId;
    FontKey font = CurrentFont();
    if (e.type() == DB_TEXT || e.type() == DB_PASSWORD || e.type() == DB_TEXTAREA) font.index = 7;
    if ((e.type() == DB_STATIC || e.type() == DB_LI) && m_bPre) font = FontKey{0, 0, 0, 1, 0};
    if ((e.type() == DB_STATIC || e.type() == DB_LI) && e.link_group) font.underline = 1;
    host_.create_window(fc_, e, font);
  }
}

}  // namespace tv::gui
