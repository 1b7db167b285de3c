// Screen-form definitions: the parser of screen texts, defaults, attributes
// and the answer.
#include "console/screen_forms.h"

#include <algorithm>

#include "runtime/status_codes.h"

namespace tv::console {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool parse(SformChain& chain) {
    chain.emplace_back();
    literal_text(chain.back());
    if (at_end()) return false;  // a text without any field
    while (true) {
      chain.emplace_back();
      SformField& f = chain.back();
      if (chain.size() == 2) f.option_bits |= SformField::kFirst;
      ++i_;  // the "<"
      if (!attributes(f) || !picture(f)) return false;
      literal_text(f);
      if (at_end()) {
        f.option_bits |= SformField::kLast;
        return true;
      }
    }
  }

 private:
  std::string_view s_;
  size_t i_ = 0;

  bool at_end() const { return i_ >= s_.size(); }
  void skip_blanks() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }

  static void add_literal(SformField& f, char c) {
    SformItem it;
    it.ch = static_cast<unsigned char>(c);
    it.bits = SformItem::kLiteral;
    f.items.push_back(it);
  }

  // Literal text up to the next "<" (or the end), then the end item.
  void literal_text(SformField& f) {
    while (i_ < s_.size() && s_[i_] != '<') {
      if (s_[i_] == '~' && i_ + 1 < s_.size()) ++i_;
      add_literal(f, s_[i_++]);
    }
    SformItem end;
    end.bits = SformItem::kEnd;
    f.items.push_back(end);
  }

  bool number(int32_t& out) {
    skip_blanks();
    if (at_end() || !is_digit(s_[i_])) return false;
    int64_t n = 0;
    while (i_ < s_.size() && is_digit(s_[i_])) {
      n = n * 10 + (s_[i_++] - '0');
      if (n > 100000) return false;
    }
    out = int32_t(n);
    return true;
  }

  bool quoted(std::string& out) {
    skip_blanks();
    if (at_end() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
    const char q = s_[i_++];
    const size_t close = s_.find(q, i_);
    if (close == std::string_view::npos) return false;
    out = std::string(s_.substr(i_, close - i_));
    i_ = close + 1;
    return true;
  }

  struct Spec {
    int32_t hash_class = kSformNumeric;
    int32_t at_class = kSformAny;
    uint8_t case_bits = 0;
  } spec_;

  bool attribute(SformField& f, const std::string& w) {
    auto display = [&f](int32_t bit) {
      f.attribute_bits |= bit;
      f.display_attributes |= bit;
      f.option_bits &= uint8_t(~SformField::kNoAttrWord);
      return true;
    };
    if (w == "bold") return display(1);
    if (w == "reverse") return display(2);
    if (w == "blink") return display(4);
    if (w == "underline") return display(8);
    if (w == "normal") return display(0);
    if (w == "req") return f.option_bits |= SformField::kReq, true;
    if (w == "noecho") return f.option_bits |= SformField::kNoEcho, true;
    if (w == "noback") return f.option_bits |= SformField::kNoBack, true;
    if (w == "ucase") return spec_.case_bits = SformItem::kUpper, true;
    if (w == "lcase") return spec_.case_bits = SformItem::kLower, true;
    if (w == "aj") return f.jump_bits |= SformField::kAutoJump, true;
    if (w == "digits") return spec_.hash_class = kSformDigits, true;
    if (w == "letters") return spec_.at_class = kSformLetters, true;
    if (w == "at") {
      if (!number(f.row)) return false;
      skip_blanks();
      if (at_end() || s_[i_] != ',') return false;
      ++i_;
      return number(f.column);
    }
    if (w == "valid") {
      if (!quoted(f.valid_rule)) return false;
      f.option_bits |= SformField::kValid;
      return true;
    }
    if (w == "decimal") {
      std::string d;
      if (!quoted(d) || d.empty()) return false;
      f.decimal_character = static_cast<unsigned char>(d[0]);
      return true;
    }
    return false;
  }

  bool attributes(SformField& f) {
    spec_ = Spec{};
    while (true) {
      skip_blanks();
      if (at_end() || !is_letter(s_[i_])) break;
      std::string w;
      while (i_ < s_.size() && is_letter(s_[i_])) {
        if (w.size() == 16) return false;
        const char c = s_[i_++];
        w += c >= 'A' && c <= 'Z' ? char(c + 32) : c;
      }
      if (!attribute(f, w)) return false;
      skip_blanks();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      break;
    }
    if (i_ < s_.size() && s_[i_] == ':') ++i_;
    return true;
  }

  void position(SformField& f, int32_t cls, uint8_t bits) {
    if (cls != kSformNumeric) {
      spec_.hash_class = kSformDigits;
      for (SformItem& it : f.items)
        if (!(it.bits & SformItem::kLiteral) && it.cls == kSformNumeric) it.cls = kSformDigits;
      f.decimal_position = -2;
    }
    SformItem it;
    it.cls = cls;
    it.bits = bits;
    f.items.push_back(it);
    ++f.input_positions;
  }

  bool picture(SformField& f) {
    while (true) {
      if (at_end()) return false;  // the text ends inside the field
      const char c = s_[i_++];
      if (c == '>') break;
      if (c == '#') {
        position(f, spec_.hash_class, spec_.case_bits);
      } else if (c == '@' || c == '^') {
        position(f, spec_.at_class, uint8_t(c == '^' ? SformItem::kUpper : spec_.case_bits));
      } else if (static_cast<unsigned char>(c) == f.decimal_character && i_ < s_.size() &&
                 (s_[i_] == '>' || s_[i_] == '#')) {
        if (f.decimal_position == -1) {
          f.decimal_position = f.input_positions;
          SformItem it;  // the decimal point, kept as a position below
          it.ch = c;
          it.cls = kSformDecimal;
          f.items.push_back(it);
        } else {
          f.decimal_position = -2;
          add_literal(f, c);
        }
      } else if (c == '~') {
        if (at_end()) return false;
        add_literal(f, s_[i_++]);
      } else {
        add_literal(f, c);
      }
    }
    if (f.input_positions == 0) return false;
    for (SformItem& it : f.items) {
      if ((it.bits & SformItem::kLiteral) || it.cls != kSformDecimal || it.ch == 0) continue;
      if (f.decimal_position >= 0) {
        it.ch = 0;
        ++f.input_positions;
      } else {
        it.bits = SformItem::kLiteral;  // a disabled decimal point stays in the picture as text
      }
    }
    return true;
  }
};

}  // namespace

int sform$parse(SformChain& chain, std::string_view text) {
  chain.clear();
  Parser p(text);
  if (!p.parse(chain)) {
    chain.clear();
    return status::BADSCREEN;
  }
  return 0;
}

void sform$align_number(SformField& f) {
  const int32_t d = f.decimal_position;
  if (d < 0) return;
  std::string& v = f.value;
  const int32_t n = int32_t(v.size());
  const size_t dot = v.substr(0, size_t(std::min(d, n))).find(char(f.decimal_character));
  const int32_t k = dot == std::string::npos ? n : int32_t(dot);
  if (k > d) return;
  v.insert(0, size_t(d - k), ' ');
  if (int32_t(v.size()) < f.input_positions) v.append(size_t(f.input_positions) - v.size(), '0');
  v.resize(size_t(f.input_positions));  // more decimals than the picture holds are cut
  v[size_t(d)] = char(f.decimal_character);
}

void sform$apply_defaults(SformChain& chain, std::string_view defaults) {
  size_t start = 0;
  bool more = !defaults.empty();
  for (size_t r = 1; r < chain.size(); ++r) {
    SformField& f = chain[r];
    f.option_bits &= uint8_t(~SformField::kDefaulted);
    f.default_text.clear();
    f.value.clear();
    if (!more) continue;
    size_t nl = defaults.find('\n', start);
    const std::string_view line = defaults.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl == std::string_view::npos) more = false;
    else start = nl + 1;
    f.default_text = std::string(line);
    f.value = std::string(line.substr(0, size_t(f.input_positions)));
    f.option_bits |= SformField::kDefaulted;
    sform$align_number(f);
  }
}

void sform$apply_attributes(SformChain& chain, int32_t channel_attributes) {
  for (size_t r = 1; r < chain.size(); ++r) {
    SformField& f = chain[r];
    if (!(f.option_bits & SformField::kNoAttrWord)) continue;
    f.attribute_bits = f.display_attributes = channel_attributes ? channel_attributes : 1;
  }
}

std::string sform$answer(const SformChain& chain) {
  std::string out;
  for (size_t r = 1; r < chain.size(); ++r) {
    const std::string& v = chain[r].value;
    const size_t add = v.size() + (r > 1 ? 1 : 0);
    if (out.size() + add > kSformAnswerMax) break;
    if (r > 1) out += '\n';
    out += v;
  }
  if (!out.empty() && out.back() == '\n') out += ' ';
  return out;
}

}  // namespace tv::console
