// Markup forms: the character scanner, the tag and attribute tables, the
// tags' element routines, text runs, entities, defaults and the finishing
// of a form.
#include "console/markup_forms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/status_codes.h"

namespace tv::console {
namespace {

MarkupFetch g_fetch = nullptr;

char fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Container bits of the open-container mask.
enum : uint32_t {
  cForm = 0x1, cSelect = 0x2, cOption = 0x4, cTextarea = 0x10, cHeading = 0x20, cTable = 0x40, cP = 0x80,
  cBlockquote = 0x100, cAddress = 0x200, cOl = 0x400, cUl = 0x800, cLi = 0x1000, cPre = 0x2000, cFont = 0x4000,
  cB = 0x8000, cI = 0x10000, cDiv = 0x20000, cRow = 0x400000, cCell = 0x800000, cCenter = 0x1000000,
  cTitle = 0x2000000, cA = 0x4000000,
};

// Value slots.
enum Text {
  tName, tValue, tOption, tMessage, tType, tSrc, tAlign, tValign, tTitle, tOnchange, tOnclick, tValid, tCall, tWrap,
  tRootType, tRootFilter, tRootBackground, tRootInclude, kTexts
};
enum Int {
  iSize, iMaxlength, iWidth, iWidthPct, iHeight, iHeightPct, iImgHeightPct, iCols, iRows, iBorder, iCellpadding,
  iCellspacing, iBg, iLight, iDark, iFont, iAutosubmit, iRootWidth, iRootWidthPct, iRootHeight, iRootHeightPct,
  kInts
};

enum Kind { kFlag = 0, kInt = 1, kText = 2, kColour = 4, kPct = 5 };

struct AttrDef {
  const char* name;
  int kind;
  int slot;  // a Text for kText, else an Int (-1 for flags)
  uint32_t bit;
  bool required;
  int pct = -1;
};

struct TagDef {
  const char* name;
  uint32_t container;
  bool opens;
  int type;
  std::vector<AttrDef> attrs;
};

std::vector<TagDef> build_tags() {
  const AttrDef bg{"BGCOLOR", kColour, iBg, 0x8000, false}, bc{"BORDERCOLOR", kColour, iLight, 0x4000, false},
      bcl{"BORDERCOLORLIGHT", kColour, iLight, 0x1000, false}, bcd{"BORDERCOLORDARK", kColour, iDark, 0x2000, false},
      align{"ALIGN", kText, tAlign, 0x20000, false}, valign{"VALIGN", kText, tValign, 0x40000, false};
  std::vector<AttrDef> cell = {{"COLSPAN", kInt, iCols, 0, false}, {"WIDTH", kPct, iWidth, 0, false, iWidthPct},
                               {"NOWRAP", kFlag, -1, 0x400, false}, align, valign, bg, bc, bcl, bcd};
  std::vector<AttrDef> td = cell, th = cell;
  td.push_back({"HEIGHT", kInt, iHeight, 0, false});
  th.push_back({"SORT", kFlag, -1, 0x40, false});
  std::vector<TagDef> t = {
      {"FORM", cForm, true, 0, {}},
      {"/FORM", cForm, false, 0, {}},
      {"TARVEX", 0, true, 0,
       {{"HEIGHT", kPct, iRootHeight, 0, false, iRootHeightPct},
        {"WIDTH", kPct, iRootWidth, 0, false, iRootWidthPct},
        {"COLOR", kColour, iBg, 0x8000, false},
        {"TITLE", kText, tTitle, 0x8000000, false},
        {"HREF", kText, tRootInclude, 0x2000000, false},
        {"SRC", kText, tRootInclude, 0x2000000, false},
        {"AUTOSUBMIT", kInt, iAutosubmit, 0, false},
        {"PERSIST", kFlag, -1, 0x4000000, false},
        {"INACTIVE", kFlag, -1, 0x10000000, false},
        {"ONTOP", kFlag, -1, 0x40, false},
        {"TYPE", kText, tRootType, 0, false},
        {"FILTER", kText, tRootFilter, 0, false},
        {"NORESIZE", kFlag, -1, 0x800, false},
        {"AUTOSCALE", kFlag, -1, 0x80, false},
        {"ATTACHED", kFlag, -1, 0x400, false},
        {"BACKGROUND", kText, tRootBackground, 0x1, false}}},
      {"SELECT", cSelect, true, 0,
       {{"MULTIPLE", kFlag, -1, 0x80, false},
        {"SIZE", kInt, iSize, 0, false},
        {"NAME", kText, tName, 0x1, true},
        {"MESSAGE", kText, tMessage, 0, false}}},
      {"/SELECT", cSelect, false, 0, {}},
      {"OPTION", cOption, true, 0,
       {{"DISABLED", kFlag, -1, 0x20, false}, {"SELECTED", kFlag, -1, 0x10, false}, {"VALUE", kText, tValue, 0x2, false}}},
      {"/OPTION", cOption, false, 0, {}},
      {"INPUT", 0, true, 0,
       {{"NAME", kText, tName, 0x1, false},
        {"TYPE", kText, tType, 0, false},
        {"CHECKED", kFlag, -1, 0x40, false},
        {"MAXLENGTH", kInt, iMaxlength, 0, false},
        {"SIZE", kInt, iSize, 0x800000, false},
        {"VALUE", kText, tValue, 0x2, false},
        {"SRC", kText, tSrc, 0x80000, false},
        align,
        {"ONCHANGE", kText, tOnchange, 0x100000, false},
        {"ONCLICK", kText, tOnclick, 0x200000, false},
        {"Submit", kText, tOnclick, 0x1000000, false},
        {"VALID", kText, tValid, 0x400000, false},
        {"CALL", kText, tCall, 0x4000000, false},
        {"MESSAGE", kText, tMessage, 0, false},
        {"WIDTH", kInt, iWidth, 0, false}}},
      {"TEXTAREA", cTextarea, true, 0,
       {{"COLS", kInt, iCols, 0x4, true},
        {"ROWS", kInt, iRows, 0x8, true},
        {"NAME", kText, tName, 0x1, true},
        {"WRAP", kText, tWrap, 0, false},
        {"MAXLENGTH", kInt, iMaxlength, 0, false},
        {"MESSAGE", kText, tMessage, 0, false}}},
      {"/TEXTAREA", cTextarea, false, 23, {}},
  };
  for (int h = 1; h <= 6; ++h) t.push_back({nullptr, cHeading, true, 26, {}});
  for (int h = 1; h <= 6; ++h) t.push_back({nullptr, cHeading, false, 26, {}});
  static const char* const heads[] = {"H1", "H2", "H3", "H4", "H5", "H6", "/H1", "/H2", "/H3", "/H4", "/H5", "/H6"};
  for (int h = 0; h < 12; ++h) t[size_t(10 + h)].name = heads[h];
  const std::vector<TagDef> rest = {
      {"P", cP, true, 27, {align}},
      {"/P", cP, false, 28, {}},
      {"BR", 0, true, 11, {}},
      {"PRE", cPre, true, 16, {}},
      {"/PRE", cPre, false, 17, {}},
      {"BLOCKQUOTE", cBlockquote, true, 14, {}},
      {"/BLOCKQUOTE", cBlockquote, false, 15, {}},
      {"ADDRESS", cAddress, true, 12, {}},
      {"/ADDRESS", cAddress, false, 13, {}},
      {"OL", cOl, true, 18, {}},
      {"/OL", cOl, false, 19, {}},
      {"UL", cUl, true, 20, {}},
      {"/UL", cUl, false, 21, {}},
      {"LI", cLi, true, 0, {}},
      {"/LI", cLi, false, 22, {}},
      {"FONT", cFont, true, 24, {{"COLOR", kColour, iFont, 0x200, false}, {"SIZE", kText, tName, 0x800000, false}}},
      {"BASEFONT", cFont, true, 58, {{"COLOR", kColour, iFont, 0x200, false}, {"SIZE", kText, tName, 0x800000, false}}},
      {"/FONT", cFont, false, 25, {}},
      {"/BASEFONT", cFont, false, 59, {}},
      {"B", cB, true, 31, {}},
      {"EM", cB, true, 31, {}},
      {"/B", cB, false, 32, {}},
      {"/EM", cB, false, 32, {}},
      {"I", cI, true, 29, {}},
      {"/I", cI, false, 30, {}},
      {"DIV", cDiv, true, 33, {{"COLOR", kColour, iBg, 0x8000, false}, {"ALIGN", kText, tAlign, 0, false}}},
      {"/DIV", cDiv, false, 34, {}},
      {"HR", 0, true, 35, {{"SIZE", kInt, iSize, 0x800000, false}, {"WIDTH", kPct, iWidth, 0, false, iWidthPct}}},
      {"TABLE", cTable, true, 51,
       {align, {"WIDTH", kPct, iWidth, 0, false, iWidthPct}, {"HEIGHT", kInt, iHeight, 0, false},
        {"BORDER", kInt, iBorder, 0x800, false}, {"CELLPADDING", kInt, iCellpadding, 0, false},
        {"CELLSPACING", kInt, iCellspacing, 0, false}, bg, bc, bcl, bcd, valign}},
      {"/TABLE", cTable, false, 37, {}},
      {"TD", cCell, true, 44, td},
      {"TH", cCell, true, 44, th},
      {"/TD", cCell, false, 49, {}},
      {"/TH", cCell, false, 49, {}},
      {"TR", cRow, true, 48, {align, valign, bg, bc, bcl, bcd}},
      {"/TR", cRow, false, 50, {}},
      {"CENTER", cCenter, true, 52, {}},
      {"/CENTER", cCenter, false, 53, {}},
      {"IMG", 0, true, 54,
       {{"SRC", kText, tSrc, 0x80000, true}, align, {"ALT", kText, tTitle, 0x8000000, false},
        {"HEIGHT", kPct, iHeight, 0, false, iImgHeightPct}, {"WIDTH", kPct, iWidth, 0, false, iWidthPct},
        {"BORDER", kInt, iBorder, 0, false}}},
      {"TITLE", cTitle, true, 0, {}},
      {"/TITLE", cTitle, false, 0, {}},
      {"A", cA, true, 56, {{"HREF", kText, tValue, 0x2, false}, {"MESSAGE", kText, tMessage, 0, false}}},
      {"/A", cA, false, 57, {}},
  };
  t.insert(t.end(), rest.begin(), rest.end());
  return t;
}

const std::vector<TagDef>& tags() {
  static const std::vector<TagDef> t = build_tags();
  return t;
}

struct Colour {
  const char* name;
  int32_t value;
};
constexpr Colour kColourNames[] = {
    {"white", 0xFFFFFF}, {"red", 0x0000FF},    {"lime", 0x00FF00},   {"blue", 0xFF0000},   {"yellow", 0x00FFFF},
    {"fuchsia", 0xFF00FF}, {"aqua", 0xFFFF00}, {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"grey", 0x808080},
    {"olive", 0x008080}, {"purple", 0x800080}, {"teal", 0x808000},   {"maroon", 0x000080}, {"green", 0x008000},
    {"navy", 0x800000},  {"black", 0x000000},  {"darkblue", 0x9B0000},
};

int32_t to_int(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (n < 100000000) n = n * 10 + (s[i] - '0');
    ++i;
  }
  return int32_t(neg ? -n : n);
}

int32_t halign(const std::string& a) { return same(a, "right") ? 6 : same(a, "center") ? 5 : 4; }
int32_t valign_code(const std::string& a) { return same(a, "top") ? 7 : same(a, "bottom") ? 3 : 9; }
int32_t image_align(const std::string& a) {
  if (same(a, "right")) return 6;
  if (same(a, "center") || same(a, "middle") || same(a, "absmiddle")) return 5;
  if (same(a, "top") || same(a, "texttop")) return 7;
  if (same(a, "left")) return 4;
  return 3;
}

constexpr const char* kInputTypes[] = {"radio", "checkbox", "hidden", "password", "reset", "Submit", "text", "image"};
constexpr int kInputTypeCodes[] = {10, 9, 7, 8, 6, 5, 1, 55};
constexpr const char* kStandard[] = {"Submit", "Exit", "Help", "Back"};

int input_type(const std::string& t) {
  for (int k = 0; k < 8; ++k)
    if (same(t, kInputTypes[k])) return kInputTypeCodes[k];
  return 0;
}
int standard_index(const std::string& n) {
  for (int k = 0; k < 4; ++k)
    if (same(n, kStandard[k])) return k;
  return -1;
}

class Parser {
 public:
  Parser(FormHead& form, int32_t background) : f_(form), default_bg_(background) {
    form = FormHead{};
    form.background_colour = background;
    ints_[iAutosubmit] = -1;
    ints_[iRootWidth] = ints_[iRootHeight] = -1;
  }

  bool failed() const { return failed_; }

  void scan(std::string_view piece) {
    for (char c : piece) {
      if (failed_) return;
      step(c);
    }
    // The end of a piece: a text run ends (kept when it holds more than
    // blanks, or always inside PRE); any other unfinished token carries over.
    if (state_ == 2) {
      if (pre_ || run_.find_first_not_of(' ') != std::string::npos) text_run(run_);
      run_.clear();
      state_ = 0;
    }
  }

  void finish() {
    if (failed_) return;
    while (depth_ > 0) {
      if (mask_ & cCell) direct("/TD");
      if (mask_ & cRow) direct("/TR");
      direct("/TABLE");
    }
    if (!own_submit_) {
      for (const char* name : kStandard) {
        FormElem& b = append(5, 0);
        b.name = b.text = name;
        b.p[1] = 10;
      }
    }
    size_t first = f_.elements.size();
    while (first > 0 && (f_.elements[first - 1].type == 5 || f_.elements[first - 1].type == 6)) --first;
    if (first < f_.elements.size()) {
      f_.elements[first].attribute_bits |= 0x10000;
      if (own_submit_) f_.elements[first].attribute_bits |= 0x20000000;
    }
    if (f_.on_top) {
      append(11, 0);
      append(2, 0).text = "on top";
      FormElem& box = append(9, 0);
      box.p[0] = 1;
      box.p[1] = 1;
    }
    f_.width = ints_[iRootWidth];
    f_.height = ints_[iRootHeight];
    f_.width_is_percent = ints_[iRootWidthPct];
    f_.height_is_percent = ints_[iRootHeightPct];
    f_.autosubmit = ints_[iAutosubmit];
    if (f_.dialog_kind == 0) f_.filter.clear();
  }

 private:
  FormHead& f_;
  int32_t default_bg_;
  int state_ = 0;
  std::string run_, name_, attr_, value_;  // pending text run, tag name, attribute name, value
  char quote_ = 0;
  std::string raw_;     // TEXTAREA raw content
  std::string match_;   // after "<" inside TEXTAREA content
  const TagDef* tag_ = nullptr;
  const AttrDef* attr_def_ = nullptr;
  uint32_t mask_ = 0;
  uint32_t bits_ = 0;
  int depth_ = 0;
  int nesting_ = 0;  // open containers of the kinds that pair (FONT ... /FONT)
  bool failed_ = false;
  bool pre_ = false;
  int inputs_ = 0;
  bool own_submit_ = false;
  bool made_[4] = {};
  std::string texts_[kTexts];
  int32_t ints_[kInts] = {};
  std::vector<FormOption> options_;
  int32_t option_enabled_ = 1, option_selected_ = 0;
  uint32_t select_bits_ = 0;
  int32_t item_number_ = 1;
  int32_t header_ = 0;

  static void bounded_add(std::string& s, char c) {
    if (s.size() < kMarkupCarryMax) s += c;
  }
  static void value_add(std::string& s, char c) {
    if (s.size() < kMarkupValueMax) s += c;
  }

  FormElem& append(int type, uint32_t bits) {
    if (f_.elements.size() >= kMarkupElementMax) failed_ = true;
    f_.elements.emplace_back();
    FormElem& e = f_.elements.back();
    e.type = type;
    e.attribute_bits = bits;
    return e;
  }

  const TagDef* find_tag(const std::string& n) const {
    for (const TagDef& t : tags())
      if (same(n, t.name)) return &t;
    return nullptr;
  }

  // Reads a tag as if it stood in the text: its start check, then its end.
  void direct(const char* name) {
    const TagDef* saved_tag = tag_;
    const uint32_t saved_bits = bits_;
    const TagDef* t = find_tag(name);
    if (t && start_tag(*t)) {
      tag_ = t;
      bits_ = 0;
      finish_tag();
    }
    tag_ = saved_tag;
    bits_ = saved_bits;
  }

  void open_cell() {
    if (depth_ > 0 && !(mask_ & cCell)) direct("TD");
  }

  void complete_option() {
    FormOption o;
    o.enabled = option_enabled_;
    o.selected = option_selected_;
    o.text = texts_[tOption].empty() ? texts_[tValue] : texts_[tOption];
    o.value = texts_[tValue].empty() ? texts_[tOption] : texts_[tValue];
    if (options_.size() >= kMarkupElementMax) failed_ = true;
    else options_.push_back(o);
    texts_[tOption].clear();
    texts_[tValue].clear();
    mask_ &= ~cOption;
  }

  void complete_item(FormElem* given = nullptr) {
    FormElem& e = given ? *given : append(22, bits_);
    if (!texts_[tValue].empty()) {
      if (mask_ & cUl) {
        e.text = std::string(1, char(149)) + "  " + texts_[tValue];
      } else {
        e.text = std::to_string(item_number_) + ". " + texts_[tValue];
        ++item_number_;
      }
    }
    texts_[tValue].clear();
  }

  // The start check: false refuses the tag.
  bool start_tag(const TagDef& t) {
    const std::string_view n = t.name;
    const bool form = (mask_ & cForm) != 0;
    if (n == "FORM") return !form;
    if (n == "/FORM") return form;
    if (n == "TARVEX") {
      texts_[tRootType].clear();
      texts_[tRootFilter].clear();
      ints_[iAutosubmit] = -1;
      return true;
    }
    if (n == "SELECT") {
      if (!form) return false;
      open_cell();
      ints_[iSize] = 1;
      options_.clear();
      texts_[tMessage].clear();
      return true;
    }
    if (n == "/SELECT") return form && (mask_ & cSelect);
    if (n == "OPTION") {
      if (!form || !(mask_ & cSelect)) return false;
      texts_[tOption].clear();
      texts_[tValue].clear();
      return true;
    }
    if (n == "/OPTION")
      return form && (mask_ & cSelect) && (mask_ & cOption) && !(texts_[tOption].empty() && texts_[tValue].empty());
    if (n == "INPUT") {
      if (!form) return false;
      open_cell();
      texts_[tName].clear();
      texts_[tValue].clear();
      texts_[tMessage].clear();
      texts_[tType] = "text";
      texts_[tSrc].clear();
      texts_[tAlign] = "bottom";
      texts_[tOnchange].clear();
      texts_[tOnclick].clear();
      texts_[tValid].clear();
      ints_[iSize] = 40;
      ints_[iMaxlength] = 80;
      ints_[iWidth] = 0;
      return true;
    }
    if (n == "TEXTAREA") {
      texts_[tMessage].clear();
      ints_[iMaxlength] = 0;
      if (!form || (mask_ & (cSelect | cTextarea | cBlockquote | cAddress))) return false;
      open_cell();
      texts_[tWrap].clear();
      return true;
    }
    if (n == "/TEXTAREA") return (mask_ & cTextarea) != 0;
    if (n[0] == 'H' && n.size() == 2) return form;
    if (n.size() == 3 && n[1] == 'H') return (mask_ & cHeading) != 0;
    if (n == "P" || n == "/P") {
      if (!form) return false;
      open_cell();
      texts_[tAlign] = "left";
      return true;
    }
    if (n == "BR" || n == "PRE" || n == "BLOCKQUOTE" || n == "ADDRESS" || n == "B" || n == "EM" || n == "I" ||
        n == "CENTER")
      return form;
    if (n == "/PRE" || n == "/BLOCKQUOTE" || n == "/ADDRESS" || n == "/B" || n == "/EM" || n == "/I" ||
        n == "/CENTER" || n == "/DIV" || n == "/TITLE" || n == "/A" || n == "/LI")
      return (mask_ & t.container) != 0;
    if (n == "OL" || n == "UL") {
      if (!form) return false;
      open_cell();
      if (n == "OL") item_number_ = 1;
      return true;
    }
    if (n == "/OL" || n == "/UL") {
      if (!(mask_ & t.container)) return false;
      if (mask_ & cLi) complete_item();  // the LI bit stays set
      return true;
    }
    if (n == "LI") {
      if (!form) return false;
      if (!(mask_ & (cOl | cUl))) mask_ |= cUl;
      else if (mask_ & cLi) complete_item();
      return true;
    }
    if (n == "FONT" || n == "BASEFONT") {
      texts_[tName].clear();
      return true;
    }
    if (n == "/FONT" || n == "/BASEFONT" || n == "TITLE") return true;
    if (n == "DIV") {
      ints_[iBg] = f_.background_colour;
      texts_[tAlign] = "left";
      return true;
    }
    if (n == "HR") {
      if (!form) return false;
      ints_[iSize] = 2;
      ints_[iWidth] = 100;
      return true;
    }
    if (n == "TABLE") {
      open_cell();
      texts_[tAlign] = "left";
      return true;
    }
    if (n == "/TABLE") {
      if (!(mask_ & cTable)) return false;
      if (mask_ & cCell) direct("/TD");
      if (mask_ & cRow) direct("/TR");
      return true;
    }
    if (n == "TD" || n == "TH") {
      if (!(mask_ & cTable)) return false;
      if (mask_ & cCell) direct("/TD");
      if (!(mask_ & cRow)) direct("TR");
      texts_[tAlign] = "left";
      texts_[tValign] = "middle";
      bits_ = 0;
      header_ = n == "TH" ? 1 : 0;
      return true;
    }
    if (n == "/TD" || n == "/TH") return (mask_ & cTable) && (mask_ & cRow) && (mask_ & cCell);
    if (n == "TR") {
      if (!(mask_ & cTable)) return false;
      if (mask_ & cRow) direct("/TR");
      return true;
    }
    if (n == "/TR") {
      if (!(mask_ & cTable) || !(mask_ & cRow)) return false;
      if (mask_ & cCell) direct("/TD");
      texts_[tAlign] = "left";
      texts_[tValign] = "middle";
      bits_ = 0;
      return true;
    }
    if (n == "IMG") {
      if (!form) return false;
      open_cell();
      texts_[tSrc].clear();
      texts_[tTitle].clear();
      texts_[tAlign] = "bottom";
      ints_[iBorder] = 0;
      return true;
    }
    if (n == "A") {
      if (!form) return false;
      open_cell();
      texts_[tValue].clear();
      texts_[tMessage].clear();
      return true;
    }
    return false;
  }

  // Called when the tag name has been read: false skips the tag to ">".
  bool look_up_tag() {
    const TagDef* t = find_tag(name_);
    tag_ = nullptr;
    if (!t) return false;
    const bool closing = t->name[0] == '/';
    const std::string_view n = t->name;
    if (closing && t->container && !(mask_ & t->container) && n != "/FONT" && n != "/BASEFONT") return false;
    if ((mask_ & cOption) && (n == "OPTION" || n == "/SELECT")) complete_option();
    if (!start_tag(*t)) return false;
    tag_ = t;
    bits_ = 0;
    return true;
  }

  void look_up_attr() {
    attr_def_ = nullptr;
    if (!tag_) return;
    for (const AttrDef& a : tag_->attrs)
      if (same(attr_, a.name)) {
        attr_def_ = &a;
        bits_ |= a.bit;
        return;
      }
  }

  void store_value(const std::string& raw) {
    const AttrDef* a = attr_def_;
    attr_def_ = nullptr;
    if (!a) return;
    switch (a->kind) {
      case kFlag: return;
      case kInt: ints_[a->slot] = to_int(raw); return;
      case kText: texts_[a->slot] = markup$decode_entities(raw); return;
      case kColour: {
        int32_t c = 0;
        if (markup$colour(raw, c)) ints_[a->slot] = c;
        else bits_ &= ~a->bit;
        return;
      }
      case kPct: {
        const bool pct = !raw.empty() && raw.back() == '%';
        ints_[a->slot] = to_int(pct ? std::string_view(raw).substr(0, raw.size() - 1) : std::string_view(raw));
        ints_[a->pct] = pct ? 1 : 0;
        return;
      }
      default: return;
    }
  }

  bool end_check() {
    const std::string_view n = tag_->name;
    if (n == "INPUT") {
      if ((bits_ & 0x100000) && texts_[tOnchange] != "submit()") bits_ &= ~0x100000u;
      if ((bits_ & 0x200000) && texts_[tOnclick] != "submit()") bits_ &= ~0x200000u;
      const int type = input_type(texts_[tType]);
      if (!(bits_ & 0x800000) && (type == 5 || type == 6)) ints_[iSize] = std::max<int32_t>(10, int32_t(texts_[tValue].size()));
      if (type == 0) return false;
      if (type == 5) {
        own_submit_ = true;
        const int k = standard_index(texts_[tName]);
        if (k >= 0 && made_[k]) return false;
      }
      return true;
    }
    if (n == "TARVEX") {
      if (bits_ & 0x2000000) {
        std::vector<std::string> lines;
        if (!g_fetch || include_depth_ >= kMarkupIncludeDepth || !g_fetch(texts_[tRootInclude], lines)) return false;
        include_ = std::move(lines);
      }
      if (!texts_[tRootType].empty()) {
        static const char* const kinds[] = {"FORM", "open", "saveas", "SELECT"};
        int kind = -1;
        for (int k = 0; k < 4; ++k)
          if (same(texts_[tRootType], kinds[k])) kind = k;
        if (kind < 0) return false;
        f_.dialog_kind = kind;
      }
      texts_[tRootType].clear();
      return true;
    }
    return true;
  }

  std::vector<std::string> include_;

  void finish_tag() {
    const TagDef& t = *tag_;
    for (const AttrDef& a : t.attrs)
      if (a.required && !(bits_ & a.bit)) return;
    if (!end_check()) return;
    if (t.container) mask_ = t.opens ? (mask_ | t.container) : (mask_ & ~t.container);
    FormElem* e = t.type ? &append(t.type, bits_) : nullptr;
    count_nesting(t.type);
    routine(t, e);
    if (!include_.empty()) {
      std::vector<std::string> lines = std::move(include_);
      include_.clear();
      const int saved_state = state_;
      const uint32_t saved_bits = bits_;
      const TagDef* saved_tag = tag_;
      state_ = 0;
      bits_ = 0;
      ++include_depth_;
      for (std::string& line : lines) {
        const size_t b = line.find_first_not_of(" \t\r\n");
        std::string l = b == std::string::npos ? std::string() : line.substr(b);
        if (l.empty() && pre_) l = " ";
        scan(l);
      }
      --include_depth_;
      tag_ = saved_tag;
      state_ = saved_state;
      bits_ = saved_bits;
    }
  }
  int include_depth_ = 0;

  // The element types that open a container closed by the type after it.
  static bool opens_pair(int type) {
    switch (type) {
      case 12: case 14: case 16: case 18: case 20: case 24: case 27: case 29: case 31: case 33: case 36: case 52:
      case 56: case 58: return true;
      default: return false;
    }
  }
  void count_nesting(int type) {
    if (type == 51) type = 36;  // a TABLE tag: its element follows in the routine
    if (opens_pair(type)) {
      if (++nesting_ > kMarkupNestingMax) failed_ = true;
    } else if (type > 0 && opens_pair(type - 1) && nesting_ > 0) {
      --nesting_;
    }
  }

  void colours(FormElem& e, int light, int dark, int bg) {
    if (bits_ & 0x4000) e.p[light] = e.p[dark] = ints_[iLight];
    else if (bits_ & 0x1000) e.p[light] = ints_[iLight];
    else if (bits_ & 0x2000) e.p[dark] = ints_[iDark];
    if (bits_ & 0x8000) e.p[bg] = ints_[iBg];
  }

  void routine(const TagDef& t, FormElem* e) {
    const std::string_view n = t.name;
    if (n == "TARVEX") {
      if (bits_ & 0x8000) {
        f_.has_colour = 1;
        f_.background_colour = ints_[iBg];
      }
      if (bits_ & 0x8000000) f_.title = texts_[tTitle];
      if (bits_ & 0x1) f_.background = texts_[tRootBackground];
      f_.persist = (bits_ & 0x4000000) != 0;
      f_.inactive = (bits_ & 0x10000000) != 0;
      f_.on_top = (bits_ & 0x40) != 0;
      f_.no_resize = (bits_ & 0x800) != 0;
      f_.attached = (bits_ & 0x400) != 0;
      f_.autoscale = (bits_ & 0x80) != 0;
      f_.filter = texts_[tRootFilter];
    } else if (n == "SELECT") {
      select_bits_ = bits_;
    } else if (n == "/SELECT") {
      if (!options_.empty()) {
        const int32_t count = int32_t(options_.size());
        int32_t rows = std::min(std::max<int32_t>(ints_[iSize], 1), count);
        const bool multiple = (select_bits_ & 0x80) != 0;
        int type = 3;
        if (multiple || rows != 1) {
          type = 4;
          if (multiple && rows == 1) rows = std::min<int32_t>(count, 10);
        }
        FormElem& l = append(type, 0);
        l.name = texts_[tName];
        l.p[0] = multiple ? 0x80 : 0;
        l.p[1] = rows;
        l.p[2] = count;
        l.options = std::move(options_);
        l.message = texts_[tMessage];
      }
      options_.clear();
    } else if (n == "OPTION") {
      option_enabled_ = (bits_ & 0x20) ? 0 : 1;
      option_selected_ = (bits_ & 0x10) ? 1 : 0;
    } else if (n == "/OPTION") {
      mask_ |= cOption;  // complete_option clears it again
      complete_option();
    } else if (n == "INPUT") {
      ++inputs_;
      const int type = input_type(texts_[tType]);
      std::string name = texts_[tName];
      if (name.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "var%03d", inputs_ % 1000);
        name = type == 5 ? "Submit" : buf;
      }
      if (type == 5) {
        const int k = standard_index(name);
        if (k >= 0) made_[k] = true;
      }
      FormElem& in = append(type, bits_);
      in.name = name;
      in.text = texts_[tValue];
      in.src = texts_[tSrc];
      if (bits_ & 0x4000000) in.call = texts_[tCall];
      if (bits_ & 0x400000) in.valid = texts_[tValid];
      in.p[0] = ints_[iMaxlength];
      in.p[1] = ints_[iSize] < 1 ? 40 : ints_[iSize];
      if (type == 5 || type == 6) in.p[0] = ints_[iWidth];
      if (type == 9 || type == 10) in.p[0] = (bits_ & 0x40) ? 0x40 : 0;
      if (type == 55) in.p[0] = image_align(texts_[tAlign]);
      in.message = texts_[tMessage];
      for (int s : {tMessage, tType, tName, tValue, tSrc, tOnchange, tOnclick, tValid}) texts_[s].clear();
    } else if (n == "/TEXTAREA") {
      e->name = texts_[tName];
      e->text = texts_[tValue];
      e->p[0] = ints_[iCols];
      e->p[1] = ints_[iRows];
      e->p[2] = same(texts_[tWrap], "OFF") ? 0 : same(texts_[tWrap], "physical") ? -1 : 1;
      e->p[3] = ints_[iMaxlength];
      e->message = texts_[tMessage];
      texts_[tName].clear();
      texts_[tValue].clear();
      texts_[tType].clear();
      ints_[iCols] = ints_[iRows] = 0;
    } else if (t.type == 26) {
      e->p[0] = n[0] == '/' ? 0 : n[1] - '0';
    } else if (n == "P") {
      if (bits_ & 0x20000) {
        e->p[1] = 0x20000;
        e->p[0] = halign(texts_[tAlign]);
      }
    } else if (n == "PRE") {
      pre_ = true;
    } else if (n == "/PRE") {
      pre_ = false;
    } else if (n == "/LI") {
      complete_item(e);
    } else if (n == "FONT" || n == "BASEFONT") {
      e->p[0] = ints_[iFont];
      if (bits_ & 0x800000) {
        std::string s = texts_[tName];
        if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
          e->p[1] = s[0] == '+' ? 1 : -1;
          s.erase(0, 1);
        }
        if (s.size() < 4) e->p[2] = to_int(s);
      }
      texts_[tName].clear();
    } else if (n == "DIV") {
      e->p[0] = ints_[iBg];
      e->p[1] = halign(texts_[tAlign]);
    } else if (n == "HR") {
      e->p[0] = ints_[iWidth];
      e->p[1] = ints_[iSize];
      ints_[iSize] = ints_[iWidth] = 0;
    } else if (n == "TABLE") {
      ++depth_;
      mask_ &= ~(cRow | cCell);
      FormElem& tb = append(36, bits_);
      tb.p[0] = halign(texts_[tAlign]);
      tb.p[1] = valign_code(texts_[tValign]);
      tb.p[2] = ints_[iBorder];
      tb.p[3] = ints_[iWidth];
      tb.p[4] = ints_[iWidthPct];
      tb.p[5] = ints_[iHeight];
      tb.p[6] = ints_[iCellpadding];
      tb.p[7] = ints_[iCellspacing];
      colours(tb, 8, 9, 10);
      texts_[tValign] = "middle";
      ints_[iWidth] = ints_[iHeight] = ints_[iBorder] = ints_[iCellpadding] = ints_[iCellspacing] = 0;
    } else if (n == "/TABLE") {
      if (--depth_ > 0) mask_ |= cTable | cRow | cCell;
    } else if (n == "TD" || n == "TH") {
      e->p[0] = ints_[iCols];
      e->p[3] = halign(texts_[tAlign]);
      e->p[4] = valign_code(texts_[tValign]);
      colours(*e, 5, 6, 7);
      e->p[8] = ints_[iWidth];
      e->p[9] = ints_[iWidthPct];
      e->p[10] = ints_[iHeight];
      e->p[11] = header_ == 0 ? 0 : (bits_ & 0x40) ? 1 : -1;
      texts_[tValign] = "middle";
      ints_[iCols] = ints_[iRows] = ints_[iHeight] = ints_[iWidth] = 0;
    } else if (n == "TR") {
      e->p[0] = halign(texts_[tAlign]);
      e->p[1] = valign_code(texts_[tValign]);
      colours(*e, 2, 3, 4);
      texts_[tValign] = "middle";
    } else if (n == "IMG") {
      e->text = texts_[tTitle];
      e->src = texts_[tSrc];
      e->p[0] = image_align(texts_[tAlign]);
      e->p[1] = ints_[iWidth];
      e->p[2] = ints_[iWidthPct];
      e->p[3] = ints_[iHeight];
      e->p[4] = ints_[iImgHeightPct];
      e->p[5] = ints_[iBorder];
      texts_[tSrc].clear();
      texts_[tTitle].clear();
      ints_[iWidth] = ints_[iHeight] = 0;
    } else if (n == "A") {
      if (bits_ & 0x2) e->text = texts_[tValue];
      e->message = texts_[tMessage];
      f_.has_link = 1;
      texts_[tValue].clear();
      texts_[tMessage].clear();
    }
  }

  void text_run(const std::string& raw) {
    const std::string text = markup$decode_entities(raw);
    if (mask_ & cOption) {
      texts_[tOption] = text;
      if (texts_[tValue].empty()) texts_[tValue] = text;
    } else if (mask_ & (cTextarea | cLi)) {
      texts_[tValue] = text;
    } else if (mask_ & cTitle) {
      f_.title = text;
    } else if ((mask_ & cTable) && !(mask_ & cCell)) {
      // text between a table's tags is dropped
    } else if (pre_) {
      size_t b = 0;
      while (true) {
        const size_t nl = text.find('\n', b);
        if (nl == std::string::npos) {
          if (b < text.size()) append(2, 0).text = text.substr(b);
          break;
        }
        append(2, 0).text = nl == b ? " " : text.substr(b, nl - b);
        b = nl + 1;
      }
    } else {
      append(2, 0).text = text;
    }
  }

  void end_tag() {
    if (state_ == 4 && !look_up_tag()) tag_ = nullptr;
    if (state_ == 6) {
      look_up_attr();
      attr_def_ = nullptr;
    }
    if (state_ == 8) store_value(value_);
    if (tag_) finish_tag();
    const bool textarea = tag_ && std::string_view(tag_->name) == "TEXTAREA" && (mask_ & cTextarea);
    tag_ = nullptr;
    attr_def_ = nullptr;
    state_ = textarea ? 11 : 0;
    raw_.clear();
  }

  void step(char c) {
    if (c == ' ' && (state_ == 1 || state_ == 3 || state_ == 5 || state_ == 7)) return;
    if (c == '>' && state_ != 0 && state_ != 2 && state_ != 11 && state_ != 13 && state_ != 14) {
      end_tag();
      return;
    }
    switch (state_) {
      case 0:
        if (c == '<') {
          state_ = 3;
        } else {
          run_.assign(1, c);
          state_ = 2;
        }
        return;
      case 2:
        if (c == '<') {
          text_run(run_);
          run_.clear();
          state_ = 3;
        } else {
          run_ += c;
        }
        return;
      case 3:
        if (alnum(c) || c == '/') {
          name_.assign(1, c);
          state_ = 4;
        }
        return;
      case 4:
        if (c == ' ') state_ = look_up_tag() ? 5 : 1;
        else bounded_add(name_, c);
        return;
      case 5:
        if (alnum(c)) {
          attr_.assign(1, c);
          state_ = 6;
        }
        return;
      case 6:
        if (c == ' ') {
          look_up_attr();
          state_ = 7;
        } else if (c == '=') {
          look_up_attr();
          state_ = 9;
        } else {
          bounded_add(attr_, c);
        }
        return;
      case 7:
        if (alnum(c)) {
          attr_def_ = nullptr;
          attr_.assign(1, c);
          state_ = 6;
        } else if (c == '=') {
          state_ = 9;
        }
        return;
      case 8:
        if (c == ' ') {
          store_value(value_);
          state_ = 5;
        } else {
          value_add(value_, c);
        }
        return;
      case 9:
        if (alnum(c) || c == '#' || c == '+' || c == '-') {
          value_.assign(1, c);
          state_ = 8;
        } else if (c == '"' || c == '\'') {
          quote_ = c;
          value_.clear();
          state_ = 10;
        }
        return;
      case 10:
        if (c == quote_) {
          store_value(value_);
          state_ = 5;
        } else {
          value_add(value_, c);
        }
        return;
      case 11:
        if (c == '<') {
          match_ = "<";
          state_ = 13;
        } else {
          raw_ += c;
        }
        return;
      case 13: {
        static constexpr std::string_view kEnd = "/TEXTAREA";
        match_ += c;
        const std::string_view got = std::string_view(match_).substr(1);
        if (same(got, kEnd.substr(0, got.size()))) {
          if (got.size() == kEnd.size()) state_ = 14;
        } else {
          raw_ += match_;
          match_.clear();
          state_ = 11;
        }
        return;
      }
      case 14:
        if (c == '>') {
          text_run(raw_);
          raw_.clear();
          match_.clear();
          name_ = "/TEXTAREA";
          state_ = 4;
          end_tag();
        }
        return;
      default: return;  // 1: skipped to its ">"
    }
  }
};

}  // namespace

void set_markup_fetch(MarkupFetch fetch) { g_fetch = fetch; }

std::string markup$decode_entities(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    if (semi - i - 1 > kMarkupEntityMax) {
      // Too long for an entity: the "&" is text.
      out += s[i++];
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "nbsp") out += ' ';
    else if (name.size() > 1 && name[0] == '#' &&
             name.find_first_not_of("0123456789", 1) == std::string_view::npos) {
      unsigned code = 0;
      for (char d : name.substr(1)) code = (code * 10 + unsigned(d - '0')) & 0xFFFFFF;
      out += char(code & 0xFF);
    }
    i = semi + 1;
  }
  return out;
}

bool markup$colour(std::string_view t, int32_t& colour) {
  std::string_view hex = !t.empty() && t[0] == '#' ? t.substr(1) : t;
  if (hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
    const long v = std::strtol(std::string(hex).c_str(), nullptr, 16);
    colour = int32_t(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
    return true;
  }
  for (const Colour& c : kColourNames)
    if (same(t, c.name)) {
      colour = c.value;
      return true;
    }
  return false;
}

int markup$parse_form(FormHead& form, std::string_view markup, int32_t background_colour) {
  Parser p(form, background_colour);
  p.scan(markup);
  p.finish();
  if (p.failed()) {
    form.elements.clear();
    return status::BADDIALOG;
  }
  return 0;
}

void markup$apply_defaults(FormHead& form, std::string_view d) {
  if (form.dialog_kind != 0) {
    form.initial_path = std::string(d);
    return;
  }
  size_t i = 0;
  while (i < d.size()) {
    const size_t eq = d.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string name(d.substr(i, eq - i));
    const size_t sep = d.find('\x1a', eq + 1);
    const std::string value(d.substr(eq + 1, sep == std::string_view::npos ? std::string_view::npos : sep - eq - 1));
    i = sep == std::string_view::npos ? d.size() : sep + 1;
    if (name.empty() || (sep == std::string_view::npos && value.empty())) continue;
    if (name[0] == '%') {
      if (same(name, "%order")) {
        form.order = value;
        continue;
      }
      const uint32_t bit = same(name, "%error") ? 1 : same(name, "%focus") ? 4 : same(name, "%readonly") ? 2 : 0;
      if (!bit) continue;
      if (bit != 2) form.focus_wanted = 1;
      for (FormElem& e : form.elements)
        if (same(e.name, value)) {
          e.state_bits |= bit;
          if (e.type != 10) break;
        }
      continue;
    }
    for (FormElem& e : form.elements) {
      if (!same(e.name, name)) continue;
      const int t = e.type;
      if (t == 1 || t == 7 || t == 8 || t == 23) {
        e.text = value;
        break;
      }
      if (t == 3 || t == 4) {
        for (FormOption& o : e.options) o.selected = same(o.text, value) ? 1 : 0;
        break;
      }
      if (t == 9) {
        e.p[0] = value == "1" ? 1 : 0;
        break;
      }
      if (t == 10) e.p[0] = same(e.text, value) ? 1 : 0;
    }
  }
}

}  // namespace tv::console
