// Menu definitions: tokens, the level parser, column layout, default paths
// and the answers.
#include "console/menu_definitions.h"

#include <algorithm>
#include <cstring>

#include "runtime/status_codes.h"

namespace tv::console {
namespace {

// A token's kind is its 1-based position in this list (compared without
// regard to case).
constexpr const char* kKeywords[] = {"%",       "{",           "}",      "=",        "TITLE",    "BAR",
                                     "GHOST",   "INVALID",     "MULTI",  "AT",       "SIZE",     "REPLACE",
                                     "SPLIT",   "LOCKSTEP",    "MENUBAR", "ITEMS",   "COLUMNS",  "VBAR",
                                     "AUTOVBAR", "OFF",        "ON",     "WIDTH",    "MAXWIDTH", "HEADING",
                                     "AUTODISPLAY", "CENTER",  "MESSAGE", "BORDER",  "INACTIVE", "NOMOUSEOVER",
                                     "ATTACHED"};
enum Kind {
  kPercent = 1, kOpen, kClose, kEquals, kTitle, kBarK, kGhost, kInvalid, kMultiK, kAt, kSize, kReplaceK, kSplit,
  kLockstepK, kMenubar, kItems, kColumns, kVbarK, kAutovbar, kOff, kOn, kWidth, kMaxwidth, kHeading, kAutodisplay,
  kCenter, kMessage, kBorderK, kInactiveK, kNomouseover, kAttachedK,
  kComma = 32, kEnd = 33, kBadText = 34, kOther = -1,
};

struct Token {
  int kind = kOther;
  int64_t number = -1;  // its decimal value; -1 unless a non-negative number
  std::string text;     // as written, quotes included
};

bool same_nocase(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = char(c - 32);
    if (c != b[i]) return false;
  }
  return true;
}

// Splits the text into tokens: quoted texts (doubled quotes inside), the
// punctuation ",", "%", "{", "}" and "=", and words (every other run of
// non-blank characters). An unclosed quote gives a kBadText token.
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    Token t;
    if (i >= s.size()) {
      t.kind = kEnd;
      out.push_back(t);
      return out;
    }
    const char c = s[i];
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      bool closed = false;
      while (j < s.size()) {
        if (s[j] == c) {
          if (j + 1 < s.size() && s[j + 1] == c) {
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++j;
      }
      if (!closed) {
        t.kind = kBadText;
        out.push_back(t);
        return out;
      }
      t.text = std::string(s.substr(i, j + 1 - i));
      i = j + 1;
    } else if (std::strchr(",%{}=", c) != nullptr) {
      t.text = std::string(1, c);
      ++i;
    } else {
      const size_t b = i;
      while (i < s.size() && std::strchr(" \t,%{}=\"'", s[i]) == nullptr) ++i;
      t.text = std::string(s.substr(b, i - b));
    }
    if (t.text == ",") {
      t.kind = kComma;
    } else {
      for (int k = 0; k < int(std::size(kKeywords)); ++k)
        if (same_nocase(t.text, kKeywords[k])) t.kind = k + 1;
    }
    if (!t.text.empty() && t.text.size() <= 9 &&
        std::all_of(t.text.begin(), t.text.end(), [](char x) { return x >= '0' && x <= '9'; }))
      t.number = std::stoll(t.text);
    out.push_back(t);
  }
}

// The token's text with its enclosing quotes removed and inner doubled
// quotes undoubled.
std::string unquote(const std::string& t) {
  if (t.size() < 2 || (t[0] != '"' && t[0] != '\'') || t.back() != t[0]) return t;
  const char q = t[0];
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    out += t[i];
    if (t[i] == q && i + 2 < t.size() && t[i + 1] == q) ++i;
  }
  return out;
}

class Parser {
 public:
  Parser(std::vector<Token> tokens, const MenuScreen& screen) : t_(std::move(tokens)), screen_(screen) {}

  std::unique_ptr<MenuDef> top() {
    auto level = parse_level(nullptr, "");
    if (!level || peek().kind != kEnd) return nullptr;
    return level;
  }

 private:
  std::vector<Token> t_;
  size_t pos_ = 0;
  const MenuScreen& screen_;

  const Token& peek() const { return t_[pos_]; }
  const Token& take() { return pos_ + 1 < t_.size() ? t_[pos_++] : t_[pos_]; }
  static bool level_end(const Token& t, const MenuDef& m) { return t.kind == kEnd || (m.parent && t.kind == kClose); }

  int32_t centred_row() const { return (screen_.rows - (screen_.status_area_shown ? 5 : 0)) / 2; }
  int32_t centred_column() const { return screen_.columns / 2 - 1; }

  // Closes the current column at entry `end`; with `another`, a new column
  // starts there.
  void close_column(MenuDef& m, int32_t end, bool another) {
    MenuCol& c = m.columns.back();
    c.item_count = end - c.first_item;
    int32_t text_width = 1;
    for (int32_t i = c.first_item; i < end; ++i)
      text_width = std::max(text_width, int32_t(m.items[size_t(i)].text.size()));
    if (c.visible_rows == 0 || c.visible_rows > c.item_count) c.visible_rows = c.item_count;
    // The WIDTH setting is the room beyond the default 30; the next column
    // inherits the setting as written, not the widened figure.
    c.width = std::max(c.width_setting + 30, text_width + 5 + ((m.bits_a & MenuDef::kMenuBar) ? 3 : 0));
    if (another && (m.bits_a & MenuDef::kAutoVbar)) c.bits |= MenuCol::kVbar;
    c.width_with_separator = c.width + ((c.bits & MenuCol::kVbar) ? 2 : another ? 1 : 0);
    m.total_width += c.width_with_separator;
    m.tallest_column = std::max(m.tallest_column, c.visible_rows);
    // A centred row is placed from the centre once, by the tallest column.
    if (m.bits_b & MenuDef::kRowCentred) m.row = base_row_ + 1 - m.tallest_column / 2;
    if (another) {
      MenuCol n;
      n.first_item = end;
      n.offset = c.offset + c.width_with_separator;
      n.visible_rows = c.visible_rows;
      n.width_setting = c.width_setting;
      m.columns.push_back(n);
    }
  }

  void append(MenuDef& m, MenuItem item) {
    MenuCol& c = m.columns.back();
    if (m.item_count() - c.first_item >= m.items_per_column) close_column(m, m.item_count(), true);
    m.items.push_back(std::move(item));
  }

  bool number_arg(int64_t min, int32_t& out) {
    const Token& t = take();
    if (t.number < min) return false;
    out = int32_t(t.number);
    return true;
  }

  // ON, OFF or nothing after a keyword.
  bool on_off(bool& on) {
    const Token& t = peek();
    if (t.kind == kOn || t.kind == kCenter) {
      take();
      on = true;
    } else if (t.kind == kOff) {
      take();
      on = false;
    } else if (t.kind == kComma || t.kind == kEnd || t.kind == kClose) {
      on = true;
    } else {
      return false;
    }
    return true;
  }

  bool at_coordinate(MenuDef& m, bool row) {
    const Token& t = take();
    if (t.kind == kCenter) {
      if (row) {
        m.row = base_row_ = centred_row();
        m.bits_b |= MenuDef::kRowCentred;
      } else {
        m.column = centred_column();
        m.bits_b |= MenuDef::kColumnCentred;
      }
      return true;
    }
    if (t.number < 1) return false;
    (row ? m.row : m.column) = int32_t(t.number);
    return true;
  }

  // An item: a text, optionally "=" and a value or a braced submenu.
  bool item(MenuDef& m) {
    const Token& t = take();
    if (t.kind != kOther) return false;
    MenuItem it;
    it.text = unquote(t.text);
    if (it.text.empty()) return false;
    it.value = it.text;
    it.bits = MenuItem::kSelectable;
    if (peek().kind == kEquals) {
      take();
      if (peek().kind == kOpen) {
        take();
        if (++depth_ > kMenuMaxDepth) return false;
        append(m, std::move(it));
        MenuItem& opener = m.items.back();
        const int32_t parent_row = base_row_;
        opener.submenu = parse_level(&m, opener.text);
        base_row_ = parent_row;
        --depth_;
        if (!opener.submenu) return false;
        return take().kind == kClose;
      }
      const Token& v = take();
      if (v.kind != kOther) return false;
      it.value = unquote(v.text);
    }
    append(m, std::move(it));
    return true;
  }

  bool bar(MenuDef& m, uint32_t extra) {
    MenuItem b;
    b.bits = MenuItem::kBar | extra;
    if (peek().kind == kOther) {
      b.text = unquote(take().text);
      if (b.text.empty()) b.text = " ";
    } else {
      b.text = "-";
    }
    b.value = b.text;
    append(m, std::move(b));
    return true;
  }

  bool keyword(MenuDef& m) {
    const Token& k = take();
    bool on = true;
    switch (k.kind) {
      case kTitle:
      case kMessage: {
        const Token& t = take();
        if (t.kind != kOther) return false;
        (k.kind == kTitle ? m.title : m.message) = unquote(t.text);
        return true;
      }
      case kBarK: return bar(m, 0);
      case kHeading: {
        const MenuCol& c = m.columns.back();
        if (m.item_count() > c.first_item) {
          MenuItem blank;
          blank.text = blank.value = " ";
          blank.bits = MenuItem::kBar | MenuItem::kHeading;
          append(m, std::move(blank));
        }
        return bar(m, MenuItem::kHeading);
      }
      case kInvalid:
        if (!item(m)) return false;
        m.items.back().bits &= ~MenuItem::kSelectable;
        return !level_end(peek(), m);
      case kMultiK: m.bits_a |= MenuDef::kMulti; return true;
      case kAt:
        m.bits_a |= MenuDef::kAtGiven;
        return at_coordinate(m, true) && take().kind == kComma && at_coordinate(m, false);
      case kSize: return number_arg(2, m.columns.back().visible_rows);
      case kReplaceK: m.bits_a |= MenuDef::kTopOrReplace | MenuDef::kReplace; return true;
      case kSplit: close_column(m, m.item_count(), true); return true;
      case kLockstepK:
      case kAutovbar:
      case kAutodisplay:
      case kBorderK: {
        if (!on_off(on)) return false;
        uint8_t& bits = (k.kind == kLockstepK || k.kind == kAutovbar) ? m.bits_a : m.bits_b;
        const uint8_t mask = k.kind == kLockstepK   ? MenuDef::kLockstep
                             : k.kind == kAutovbar  ? MenuDef::kAutoVbar
                             : k.kind == kAutodisplay ? MenuDef::kAutoDisplay
                                                      : MenuDef::kBorder;
        bits = on ? uint8_t(bits | mask) : uint8_t(bits & ~mask);
        return true;
      }
      case kMenubar:
        m.items_per_column = 1;
        m.maximum_width = 1000;
        m.bits_a = uint8_t((m.bits_a | MenuDef::kMenuBar) & ~MenuDef::kAutoVbar);
        if (!(m.bits_a & MenuDef::kAtGiven)) m.row = m.column = 1;
        return true;
      case kItems: return number_arg(1, m.items_per_column);
      case kColumns: return number_arg(1, m.columns_wanted);
      case kVbarK: m.columns.back().bits |= MenuCol::kVbar; return true;
      case kWidth: return number_arg(0, m.columns.back().width_setting);
      case kMaxwidth: return number_arg(5, m.maximum_width);
      case kInactiveK:
      case kNomouseover:
      case kAttachedK:
        if (m.parent) return false;
        m.bits_c |= k.kind == kInactiveK ? MenuDef::kInactive : k.kind == kNomouseover ? MenuDef::kNoMouseOver
                                                                                       : MenuDef::kAttached;
        return true;
      default: return false;  // GHOST, ON, OFF, CENTER, punctuation, other words
    }
  }

  void spread_columns(MenuDef& m) {
    if (m.columns_wanted <= 1) {
      close_column(m, m.item_count(), false);
      return;
    }
    int32_t first = m.columns.back().first_item;
    int32_t remaining = m.item_count() - first;
    if (remaining == 0) {
      close_column(m, first, false);
      return;
    }
    for (int32_t k = m.columns_wanted; k >= 1; --k) {
      const int32_t take_n = (remaining + k - 1) / k;
      if (take_n == 0) continue;
      remaining -= take_n;
      first += take_n;
      close_column(m, first, remaining > 0);
    }
  }

  void finish_layout(MenuDef& m) {
    const bool border = (m.bits_b & MenuDef::kBorder) != 0;
    if (border) {
      ++m.row;
      ++m.column;
    }
    const int32_t title = int32_t(m.title.size());
    if (title > m.total_width) {
      if (m.columns.size() == 1) {
        m.columns[0].width += title - m.total_width;
        m.columns[0].width_with_separator += title - m.total_width;
      }
      m.total_width = title;
    }
    if (m.bits_b & MenuDef::kColumnCentred) m.column = centred_column();
    if (m.maximum_width > 0) {
      int32_t widest = 0;
      for (const MenuCol& c : m.columns) widest = std::max(widest, c.width_with_separator);
      const int32_t limit =
          std::max(m.maximum_width, widest + (m.columns.size() > 1 ? 2 : 0) + (border ? 2 : 0));
      m.total_width = (m.bits_a & MenuDef::kMenuBar) ? limit : std::min(m.total_width, limit);
    }
    if (m.bits_b & MenuDef::kColumnCentred) m.column -= m.total_width / 2;
  }

  std::unique_ptr<MenuDef> parse_level(MenuDef* parent, const std::string& opener) {
    auto m = std::make_unique<MenuDef>();
    m->parent = parent;
    if (!parent) {
      m->bits_a |= MenuDef::kTopOrReplace;
    } else {
      constexpr uint8_t a_inherit = MenuDef::kMulti | MenuDef::kLockstep;
      m->bits_a = uint8_t((m->bits_a & ~(a_inherit | MenuDef::kAutoVbar)) | (parent->bits_a & a_inherit));
      if (parent->bits_a & (MenuDef::kAutoVbar | MenuDef::kMenuBar)) m->bits_a |= MenuDef::kAutoVbar;
      constexpr uint8_t b_inherit = MenuDef::kAutoDisplay | 0x80;
      m->bits_b = uint8_t((m->bits_b & ~MenuDef::kBorder) | (parent->bits_b & b_inherit));
      if (parent->bits_b & 0x80) m->bits_b |= 0x40;
      m->bits_c = parent->bits_c;
      if (parent->bits_a & MenuDef::kMenuBar) m->bits_b |= MenuDef::kDropdown;
    }
    base_row_ = m->row;
    m->columns.push_back(MenuCol{});
    if (peek().kind == kComma) return nullptr;
    while (true) {
      const Token& t = peek();
      if (t.kind == kPercent) {
        take();
        if (!keyword(*m)) return nullptr;
        if (m->items.empty() && level_end(peek(), *m)) return nullptr;
      } else if (!item(*m)) {
        return nullptr;
      }
      if (peek().kind == kComma) {
        take();
        continue;
      }
      if (level_end(peek(), *m)) break;
      return nullptr;
    }
    if (m->items.empty()) return nullptr;
    if (parent && m->title.empty()) m->title = opener;
    spread_columns(*m);
    finish_layout(*m);
    return m;
  }

  int32_t base_row_ = 4;
  int depth_ = 0;
};

int32_t selectable_count(const MenuDef& level, int32_t upto) {
  int32_t n = 0;
  for (int32_t i = 0; i <= upto && i < level.item_count(); ++i)
    if (level.items[size_t(i)].bits & MenuItem::kSelectable) ++n;
  return n;
}

}  // namespace

int menu$parse(std::unique_ptr<MenuDef>& tree, std::string_view definition, const MenuScreen& screen) {
  tree.reset();
  std::vector<Token> tokens = tokenize(definition);
  if (tokens.back().kind == kBadText) return status::BADMENU;
  Parser p(std::move(tokens), screen);
  tree = p.top();
  return tree ? 0 : status::BADMENU;
}

void menu$clear_marks(MenuDef& tree) {
  tree.bits_b &= uint8_t(~MenuDef::kPreselected);
  tree.chosen = -1;
  for (MenuItem& it : tree.items) {
    it.bits &= ~MenuItem::kChecked;
    if (it.submenu) menu$clear_marks(*it.submenu);
  }
}

int menu$apply_path(MenuDef& tree, std::string_view path) {
  MenuDef* level = &tree;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] != '#') return status::ILLNUM;
    ++i;
    if (i >= path.size()) return status::ILLNUM;
    int64_t n = 0;
    size_t digits = 0;
    while (i < path.size() && path[i] != ';') {
      if (path[i] < '0' || path[i] > '9') return status::ILLNUM;
      if (n < 1000000) n = n * 10 + (path[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || n == 0) return status::ILLNUM;
    if (i < path.size()) ++i;  // the ";"
    int32_t found = -1, seen = 0;
    for (int32_t k = 0; k < level->item_count(); ++k)
      if (level->items[size_t(k)].bits & MenuItem::kSelectable) {
        found = k;
        if (++seen == n) break;
      }
    if (found < 0) return 0;
    level->bits_b |= MenuDef::kPreselected;
    level->chosen = found;
    // An entry without a submenu ends the path there, whatever follows.
    level = level->items[size_t(found)].submenu.get();
    if (!level) return 0;
  }
  return 0;
}

std::string menu$selection_path(const MenuDef& level) {
  std::vector<const MenuDef*> chain;
  for (const MenuDef* m = &level; m; m = m->parent) chain.push_back(m);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (path.size() > 95) break;
    std::string step = (path.empty() ? "#" : ";#") + std::to_string(selectable_count(**it, (*it)->chosen));
    if (path.size() + step.size() > 100) break;
    path += step;
  }
  return path;
}

void menu$item_text(std::string& result, std::string_view value, size_t room) {
  result.assign(value.substr(0, std::min(value.size(), room)));
}

void menu$collect_checked(std::string& result, const MenuDef& level, size_t room) {
  for (const MenuItem& it : level.items) {
    if (!(it.bits & MenuItem::kChecked)) continue;
    if (result.size() + it.value.size() + 1 >= room) continue;
    if (!result.empty()) result += '\n';
    result += it.value;
  }
}

}  // namespace tv::console
