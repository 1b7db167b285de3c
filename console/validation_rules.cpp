// Validation rules: tokens, the parser into rule nodes, and the checks.
#include "console/validation_rules.h"

#include "console/immediate_mode.h"
#include "console/status_area.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtins/calendar.h"
#include "builtins/console_services.h"
#include "builtins/format_mask.h"
#include "builtins/pattern_matcher.h"
#include "builtins/timestamps.h"
#include "channels/key_table.h"
#include "compiler/compile_error.h"
#include "compiler/eval_cache.h"
#include "compiler/symbol_table.h"
#include "compiler/variable_reports.h"
#include "console/menu_definitions.h"
#include "console/menu_run.h"
#include "console/registry.h"
#include "console/text_utilities.h"
#include "interp/execute_cache.h"
#include "numeric/real_parse.h"
#include "runtime/status_codes.h"

namespace tv::console {
namespace {

// Rule words: a token's code is its 1-based position in this list.
constexpr const char* kWords[] = {
    "ALLOW",     "CHARACTERS", "CODE",     "DATE",     "YMD",          "MDY",      "DMY",        "MD_Y",
    "MDCY",      "DMCY",       "DMONY",    "DMONCY",   "DECIMALS",     "DIGITS",   "INTEGER",    "LCASE",
    "LENGTH",    "LETTERS",    "MAXLENGTH", "MINLENGTH", "NOCHARACTERS", "NUMBER", "REQUIRED",   "UCASE",
    "PATTERN",   "TO",         "TODAY",    ";",        "YES",          "NO",       "/",          ":",
    "LONG",      "WORD",       "DISALLOW", "FILTER",   "CAPITALIZE",   "REMOVE",   "CHANGE",     "LTRIM",
    "RTRIM",     "TRIM",       "REPLACE",  "=",        "RESTORE",      "VRULES",   "PRINTMASK",  "MENU",
    "EXPRESSION", "ROUTINE",   "FULLTIME"};
enum Word {
  kAllow = 1, kCharacters, kCode, kDate, kYmd, kMdy, kDmy, kMd_y, kMdcy, kDmcy, kDmony, kDmoncy, kDecimals, kDigits,
  kInteger, kLcase, kLength, kLetters, kMaxlength, kMinlength, kNocharacters, kNumber, kRequired, kUcase, kPattern,
  kTo, kToday, kSemicolon, kYes, kNo, kSlash, kColon, kLong, kWordW, kDisallow, kFilter, kCapitalize, kRemove,
  kChange, kLtrim, kRtrim, kTrim, kReplace, kEquals, kRestore, kVrules, kPrintmask, kMenu, kExpression, kRoutine,
  kFulltime, kEnd = 52, kComma = 53,
};

struct Token {
  int code = -1;       // rule word, kEnd, kComma, or -1
  std::string text;    // as written (upper-cased unless after a text-taking word), quotes removed
  bool quoted = false;
  bool negate = false;  // a lone "-" stood before it
};

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  bool keep_case = false, negate = false;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    Token t;
    if (i >= s.size()) {
      t.code = kEnd;
      out.push_back(t);
      return out;
    }
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t close = s.find(c, i + 1);
      const size_t end = close == std::string_view::npos ? s.size() : close;
      t.text = std::string(s.substr(i + 1, end - i - 1));
      t.quoted = true;
      i = close == std::string_view::npos ? s.size() : close + 1;
    } else if (std::strchr(";,/:=", c) != nullptr) {
      t.text = std::string(1, c);
      ++i;
    } else {
      const size_t b = i;
      while (i < s.size() && std::strchr(" \t;,/:=\"'", s[i]) == nullptr) ++i;
      t.text = std::string(s.substr(b, i - b));
    }
    if (!t.quoted && t.text == "-" ) {
      negate = true;
      continue;
    }
    if (!t.quoted && !keep_case)
      for (char& x : t.text) x = x >= 'a' && x <= 'z' ? char(x - 32) : x;
    if (t.text == "," && !t.quoted) t.code = kComma;
    else if (!t.quoted)
      for (int k = 0; k < int(std::size(kWords)); ++k)
        if (t.text == kWords[k]) t.code = k + 1;
    t.negate = negate;
    negate = false;
    keep_case = t.code == kCharacters || t.code == kNocharacters || t.code == kPattern || t.code == kRemove ||
                t.code == kChange || t.code == kReplace ||
                (keep_case && (t.code == kComma || t.code == kEquals || t.code == -1));
    out.push_back(t);
  }
}

struct Item {
  bool range = false;
  numeric::REAL lo{}, hi{};        // numbers
  int32_t dlo = 0, dhi = 0;        // dates (-1: TODAY)
  std::string tlo, thi;            // texts
};

struct Rule {
  int kind = 0;
  std::string message;
  int64_t n = 0;
  int format = kYmd;   // DATE and FULLTIME
  bool word = false;   // INTEGER WORD
  std::string text;    // pattern text
  std::vector<Item> items;
  std::vector<std::pair<std::string, std::string>> pairs;  // CHANGE
  std::unique_ptr<builtins::RuleList> replace;             // REPLACE / REMOVE
  bool bad_replace = false;
};

bool read_number(const std::string& text, bool negate, numeric::REAL& out) {
  numeric::REAL r;
  if (numeric::val_to_real(r, int(text.size()), text.data()) == 0) return false;
  if (negate) r = numeric::REAL{-r.whole, -r.fraction};
  out = r;
  return true;
}

bool read_date(const std::string& text, int format, int32_t& days) {
  std::string_view t = text;
  switch (format) {
    case kMdy: case kMd_y: return builtins::date$parse_mdy(t, days) == 1;
    case kMdcy: return t.size() == 8 && builtins::date$parse_mdy(t, days) == 1;
    case kDmy: return builtins::date$parse_dmy(t, days) == 1;
    case kDmony: return t.size() == 9 && builtins::date$parse_dmony(t, days) == 1;
    case kDmoncy: return t.size() == 11 && builtins::date$parse_dmony(t, days) == 1;
    case kDmcy: return false;
    default: return builtins::date$parse_ymd(t, days) == 1;
  }
}

const char* date_message(int format) {
  switch (format) {
    case kMdy: return "Expected a date in MDY format";
    case kDmy: return "Expected a date in DMY format";
    case kMd_y: return "Expected a date in MMDDYY format";
    case kMdcy: return "Expected a date in MMDDCCYY format";
    case kDmony: return "Expected a date in DMONY format";
    case kDmoncy: return "Expected a date in DMONCY format";
    case kDmcy: return "Expected a date in DMCY format";
    default: return "Expected a date in YMD format";
  }
}

std::string letters_pattern(const std::string& chars, bool negate) {
  std::string p = negate ? "{^" : "{";
  for (char c : chars) p += '~', p += c;
  return p + "}**";
}

class Parser {
 public:
  Parser(std::string_view text, bool filter_mode) : toks_(tokenize(text)), filter_(filter_mode) {}

  std::optional<std::vector<Rule>> parse() {
    std::vector<Rule> rules;
    while (true) {
      Rule r;
      if (!rule(r)) return std::nullopt;
      rules.push_back(std::move(r));
      if (cur().code == kSemicolon) {
        ++at_;
        continue;
      }
      break;
    }
    if (cur().code != kEnd) return std::nullopt;
    return rules;
  }

 private:
  std::vector<Token> toks_;
  size_t at_ = 0;
  bool filter_;
  int value_type_ = 2;
  int date_format_ = kYmd;
  bool after_date_ = false;

  const Token& cur() const { return toks_[at_ < toks_.size() ? at_ : toks_.size() - 1]; }
  const Token& take() { return toks_[at_ < toks_.size() - 1 ? at_++ : at_]; }

  bool number(int64_t& n) {
    const Token& t = take();
    numeric::REAL r;
    if (t.code != -1 || !read_number(t.text, t.negate, r)) return false;
    n = r.whole;
    return true;
  }

  bool text_arg(std::string& out) {
    const Token& t = cur();
    if (t.code == kEnd || t.code == kSemicolon) return false;
    out = t.text;
    ++at_;
    return true;
  }

  bool list(std::vector<Item>& items) {
    while (true) {
      Item it;
      if (!item_value(it, false)) return false;
      if (cur().code == kTo) {
        ++at_;
        it.range = true;
        if (!item_value(it, true)) return false;
      }
      items.push_back(std::move(it));
      if (cur().code != kComma) return true;
      ++at_;
    }
  }

  bool item_value(Item& it, bool high) {
    const Token& t = cur();
    if (t.code == kEnd || t.code == kSemicolon || t.code == kComma) return false;
    ++at_;
    if (value_type_ == 1) {
      numeric::REAL r;
      if (!read_number(t.text, t.negate, r)) return false;
      (high ? it.hi : it.lo) = r;
    } else if (value_type_ == 3) {
      int32_t d = -1;
      if (t.code != kToday && !read_date(t.text, date_format_, d)) return false;
      (high ? it.dhi : it.dlo) = d;
    } else {
      (high ? it.thi : it.tlo) = t.text;
    }
    return true;
  }

  bool pairs(Rule& r, bool remove) {
    while (true) {
      std::string a, b;
      if (!text_arg(a)) return false;
      if (!remove) {
        if (cur().code != kEquals) return false;
        ++at_;
        if (!text_arg(b)) return false;
      }
      r.pairs.emplace_back(a, b);
      if (cur().code != kComma) return true;
      ++at_;
    }
  }

  bool filter_word(Rule& r) {
    const int w = take().code;
    switch (w) {
      case kLcase: r.kind = 17; return true;
      case kUcase: r.kind = 18; return true;
      case kCapitalize: r.kind = 19; return true;
      case kChange: r.kind = 20; return pairs(r, false);
      case kLtrim: r.kind = 21; return true;
      case kRtrim: r.kind = 22; return true;
      case kTrim: r.kind = 23; return true;
      case kReplace:
      case kRemove: {
        r.kind = 24;
        if (!pairs(r, w == kRemove)) return false;
        std::string joined;
        for (size_t k = 0; k < r.pairs.size(); ++k) {
          if (k) joined += "@@,";
          joined += r.pairs[k].first + "@@=" + r.pairs[k].second;
        }
        r.replace = builtins::replace$compile_rules(joined, "@@,", "@@=");
        r.bad_replace = r.replace == nullptr;
        return true;
      }
      default: return false;
    }
  }

  bool date_format(int& f) {
    const int c = cur().code;
    if (c >= kYmd && c <= kDmoncy) {
      f = c;
      ++at_;
    } else if (c == kColon) {
      ++at_;
      const int d = take().code;
      if (d == kMdy) f = kMd_y;
      else if (d == kMdcy) f = kMdcy;
      else return false;
    } else {
      f = kYmd;
    }
    return true;
  }

  bool rule(Rule& r) {
    if (filter_) {
      r.kind = 0;
      return filter_word(r);
    }
    const int w = take().code;
    switch (w) {
      case kAllow:
      case kDisallow:
        r.kind = (value_type_ == 1 ? 1 : value_type_ == 3 ? 3 : 2) + (w == kDisallow ? 13 : 0);
        r.message = "Data not allowed";
        r.format = date_format_;
        return list(r.items);
      case kCharacters:
      case kNocharacters:
        r.kind = 10;
        r.message = "Invalid character";
        if (!text_arg(r.text)) return false;
        r.text = letters_pattern(r.text, w == kNocharacters);
        return true;
      case kCode: r.kind = 5; r.message = "Invalid statement"; return true;
      case kDate:
        r.kind = 11;
        value_type_ = 3;
        after_date_ = true;
        if (!date_format(r.format)) return false;
        date_format_ = r.format;
        r.message = date_message(r.format);
        return true;
      case kDecimals: r.kind = 6; r.message = "Too many decimal places"; return number(r.n);
      case kDigits: r.kind = 10; r.text = "{0-9}**"; r.message = "Expected digits"; return true;
      case kInteger:
        r.kind = 12;
        value_type_ = 1;
        r.message = "Expected an integer";
        if (cur().code == kLong) ++at_;
        else if (cur().code == kWordW) ++at_, r.word = true;
        return true;
      case kLcase: r.kind = 10; r.text = "{a-z }**"; r.message = "Expected lowercase letters"; return true;
      case kLength:
        r.kind = 7;
        if (!number(r.n)) return false;
        r.message = after_date_ && r.n == 8 ? "Expected a 4 digit year"
                    : after_date_ && r.n == 6 ? "Expected a 2 digit year"
                                              : "Invalid length";
        return true;
      case kLetters: r.kind = 10; r.text = "{a-zA-Z }**"; r.message = "Expected letters"; return true;
      case kMaxlength: r.kind = 8; r.message = "Data too long"; return number(r.n);
      case kMinlength: r.kind = 9; r.message = "Data too short"; return number(r.n);
      case kNumber: r.kind = 13; value_type_ = 1; r.message = "Expected a number"; return true;
      case kRequired: r.kind = 25; r.message = "Data required"; return true;
      case kUcase: r.kind = 10; r.text = "{A-Z }**"; r.message = "Expected uppercase letters"; return true;
      case kPattern: r.kind = 10; r.message = "Invalid pattern"; return text_arg(r.text);
      case kYes:
        r.kind = 4;
        r.message = "Expected YES or NO";
        return take().code == kSlash && take().code == kNo;
      case kFilter: return filter_word(r);
      case kRestore: r.kind = 26; value_type_ = 2; return true;
      case kVrules: r.kind = 27; r.message = "Invalid validation rules"; return true;
      case kPrintmask: r.kind = 28; r.message = "Invalid print mask"; return true;
      case kMenu: r.kind = 29; r.message = "Invalid menu"; return true;
      case kExpression: r.kind = 30; r.message = "Invalid expression"; return true;
      case kRoutine: r.kind = 31; r.message = "No such routine"; return true;
      case kFulltime:
        r.kind = 34;
        value_type_ = 32;
        r.message = "Expected a date in YMD HMC or CYMD HMC format";
        return date_format(r.format) && (r.format == kYmd || true);
      default: return false;
    }
  }
};

bool all_blank(const std::string& v) { return v.find_first_not_of(' ') == std::string::npos; }

char up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
int compare_nocase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(up(a[i])), y = static_cast<unsigned char>(up(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int real_cmp(const numeric::REAL& a, const numeric::REAL& b) {
  if (a.whole != b.whole) return a.whole < b.whole ? -1 : 1;
  if (a.fraction != b.fraction) return a.fraction < b.fraction ? -1 : 1;
  return 0;
}

std::string trim_left(const std::string& v) {
  const size_t b = v.find_first_not_of(" \t");
  return b == std::string::npos ? "" : v.substr(b);
}
std::string trim_right(const std::string& v) {
  const size_t e = v.find_last_not_of(" \t");
  return e == std::string::npos ? "" : v.substr(0, e + 1);
}

bool full_match(const std::string& pattern, const std::string& v, int& status) {
  auto p = builtins::pattern$compile(pattern.data(), int32_t(pattern.size()));
  if (p == nullptr) {
    status = status::ILLPATTERN;
    return false;
  }
  builtins::PatternSubject s{v.data(), int32_t(v.size()), nullptr, 0};
  int32_t end = 0;
  return builtins::pattern$search(*p, s, 1, false, &end) == 1 && end == int32_t(v.size());
}


// CODE: the value compiles as one statement (through the EXECUTE cache, so a
// text checked before is found at once).
bool compiles_as_statement(std::string_view value) {
  runtime::DESC_S text{};
  runtime::desc$init_text(&text, value.data(), static_cast<int32_t>(value.size()));
  int32_t slot = 0;
  // Only the answer counts: the compile's own error report stays silent.
  struct QuietCompile {
    bool was = compiler::compile$quiet();
    QuietCompile() { compiler::compile$quiet() = true; }
    ~QuietCompile() { compiler::compile$quiet() = was; }
  } quiet;
  const int st = interp::execute$statement(&text, slot, true);
  return st == 0 || st == interp::kExecuteNothing;
}

// EXPRESSION: the value compiles as one expression (the EVAL cache).
bool compiles_as_expression(std::string_view value) {
  runtime::DESC_S text{};
  runtime::desc$init_text(&text, value.data(), static_cast<int32_t>(value.size()));
  compiler::EvalEntry* entry = nullptr;
  return compiler::eval$cache_find(entry, &text) == 0;
}

// ROUTINE: 1 to 199 characters naming, in any case, a routine of the program.
bool names_a_routine(std::string_view value) {
  if (value.empty() || value.size() > 199 || !compiler::program$exists()) return false;
  std::string name(value);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const compiler::NameTable& labels = compiler::current_program().labels;
  int32_t index = 0;
  if (compiler::symtab$search(labels, name, index) == 0) return false;
  const auto* rec = reinterpret_cast<const compiler::LABEL_REC*>(labels.area.data() + labels.index[size_t(index)]);
  return rec->kind == compiler::kLabelRoutine;
}

// rule$run: 1 accepts, 0 refuses; status receives 289 for a rule
// that cannot run.
int rule_run(Rule& r, std::string& value, const std::string& entered, int& status) {
  if (value.empty() || all_blank(value)) return r.kind == 25 ? 0 : 1;
  switch (r.kind) {
    case 1: case 14: {
      numeric::REAL v{0, 0};
      (void)numeric::val_to_real(v, int(value.size()), value.data());
      bool in = false;
      for (const Item& it : r.items)
        in = in || (it.range ? real_cmp(v, it.lo) >= 0 && real_cmp(v, it.hi) <= 0 : real_cmp(v, it.lo) == 0);
      return (r.kind == 1) == in;
    }
    case 2: case 15: {
      bool in = false;
      for (const Item& it : r.items)
        in = in || (it.range ? compare_nocase(value, it.tlo) >= 0 && compare_nocase(value, it.thi) <= 0
                             : compare_nocase(value, it.tlo) == 0);
      return (r.kind == 2) == in;
    }
    case 3: case 16: {
      int32_t d = 0;
      if (!read_date(value, r.format, d)) return r.kind == 16;
      const int32_t today = builtins::today_days();
      bool in = false;
      for (const Item& it : r.items) {
        const int32_t lo = it.dlo < 0 ? today : it.dlo, hi = it.dhi < 0 ? today : it.dhi;
        in = in || (it.range ? d >= lo && d <= hi : d == lo);
      }
      return (r.kind == 3) == in;
    }
    case 4: {
      std::string u;
      for (char c : value) u += up(c);
      return u == "YES" || u == "NO" || u == "Y" || u == "N";
    }
    case 6: {
      const size_t dot = value.find('.');
      return dot == std::string::npos || int64_t(value.size() - dot - 1) <= r.n;
    }
    case 7: return int64_t(value.size()) == r.n;
    case 8: return int64_t(value.size()) <= r.n;
    case 9: return int64_t(value.size()) >= r.n;
    case 10: return full_match(r.text, value, status);
    case 11: {
      int32_t d = 0;
      return read_date(value, r.format, d);
    }
    case 12: {
      if (value.find(' ') != std::string::npos) return 0;
      size_t i = 0;
      if (value[0] == '+' || value[0] == '-') ++i;
      if (i >= value.size()) return 0;
      int64_t v = 0;
      for (size_t k = i; k < value.size(); ++k) {
        if (value[k] < '0' || value[k] > '9') return 0;
        v = v * 10 + (value[k] - '0');
        if (v > 2147483648LL) return 0;
      }
      if (value[0] == '-') v = -v;
      if (v > 2147483647LL) return 0;
      if (r.word && (v < -32768 || v > 32767)) return 0;
      return 1;
    }
    case 13: {
      if (value.find(' ') != std::string::npos) return 0;
      const char last = value.back();
      if (last == '+' || last == '-' || last == 'E' || last == 'e') return 0;
      numeric::REAL v;
      return numeric::val_to_real(v, int(value.size()), value.data());
    }
    case 17: for (char& c : value) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c; return 1;
    case 18: for (char& c : value) c = up(c); return 1;
    case 19:
      for (size_t k = 0; k < value.size(); ++k)
        value[k] = k == 0 ? up(value[k]) : (value[k] >= 'A' && value[k] <= 'Z' ? char(value[k] + 32) : value[k]);
      return 1;
    case 20:
      for (const auto& [from, to] : r.pairs) {
        if (to.empty()) continue;
        for (char& c : value) {
          const size_t at = from.rfind(c);
          if (at != std::string::npos) c = to[at % to.size()];
        }
      }
      return 1;
    case 21: value = trim_left(value); return 1;
    case 22: value = trim_right(value); return 1;
    case 23: value = trim_right(trim_left(value)); return 1;
    case 24:
      if (r.bad_replace) {
        status = status::ILLPATTERN;
        return 0;
      }
      value = builtins::replace$apply_rules(value, *r.replace);
      return 1;
    case 25: return 1;
    case 26: value = entered; return 1;
    case 27: {
      Parser p(value, false);
      return p.parse().has_value();
    }
    case 28: return builtins::fmask$compile(value) != nullptr;
    case 5: return compiles_as_statement(value);
    case 30: return compiles_as_expression(value);
    case 31: return names_a_routine(value);
    case 29: {
      std::unique_ptr<MenuDef> tree;
      return menu$parse(tree, value) == 0;
    }
    case 34: {
      if (r.format != kYmd) return 0;
      numeric::REAL t;
      return value.size() >= 12 && builtins::timestamp$from_text(value, t) == 0;
    }
    default:
      status = status::NOTYETSUP;
      return 0;
  }
}

void default_sink(std::string_view message) { std::fprintf(stderr, "%.*s\n", int(message.size()), message.data()); }
ValidationMessageSink g_sink = default_sink;

}  // namespace

void set_validation_message_sink(ValidationMessageSink sink) { g_sink = sink ? sink : default_sink; }

int check_answer_rules(std::string_view answer, std::string_view rules, bool& accepted, std::string& message) {
  accepted = true;
  message.clear();
  auto is_word = [&answer](const char* word) {
    if (answer.size() != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
      char c = answer[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != word[i]) return false;
    }
    return true;
  };
  if (rules.empty() || is_word("EXIT") || is_word("HELP")) return 0;
  // The refusing rule's message comes back through the sink.
  static std::string refusal;
  refusal.clear();
  const ValidationMessageSink saved = g_sink;
  g_sink = [](std::string_view text) { refusal.assign(text); };
  int32_t ok = 0;
  const int st = validation$check(&ok, answer, rules, 1);
  g_sink = saved;
  if (st != 0) return st;
  accepted = ok != 0;
  if (!accepted) message = refusal.empty() ? std::string("Invalid entry") : refusal;
  return 0;
}

int validation$check(int32_t* result, std::string_view value, std::string_view rules, int show) {
  Parser p(rules, false);
  auto list = p.parse();
  if (!list) return status::ILLVRULE;
  const std::string entered(value);
  std::string working(value);
  *result = 1;
  for (Rule& r : *list) {
    int st = 0;
    const int ok = rule_run(r, working, entered, st);
    if (st != 0) return st;
    if (!ok) {
      *result = 0;
      if (show && !r.message.empty()) g_sink(r.message);
      break;
    }
  }
  builtins::validation_string() = working;
  return 0;
}

int validation$check_into(std::string& result, std::string_view value, std::string_view rules) {
  Parser p(rules, true);
  auto list = p.parse();
  if (!list) return status::ILLFILTER;
  const std::string entered(value);
  result.assign(value);
  for (Rule& r : *list) {
    int st = 0;
    const int ok = rule_run(r, result, entered, st);
    if (st != 0) return st;
    if (!ok) break;
  }
  return 0;
}

void install_console_services() {
  builtins::ConsoleServices& s = builtins::console_services();
  s.validation_check = validation$check;
  s.validation_check_into = validation$check_into;
  s.suggest_score = spell$suggest_score;
  // The unassigned-variable report's "-- try NAME" hint scores names with it.
  compiler::variable_report_options().suggest_score = spell$suggest_score;
  // The registry behind symbols and logical names, and the file names' logicals.
  install_registry_services();
  channels::install_key_services();
  // The ">>> " prompt at a terminal runs the line editor.
  install_immediate_mode();
  // The program trace and the escaped error texts of web pages.
  install_status_area();
  // INPUT MENU and SET WINDOW: MENU (shown once a window says it shows menus).
  install_menu_services();
}

}  // namespace tv::console
