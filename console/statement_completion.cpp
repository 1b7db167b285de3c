// Statement completion: the grammar tables, the walker and the choice.
//
// The grammar is built once by the builder below: each statement's chain is
// written as the sequence of elements the compiler's parser accepts (options,
// alternatives and lists as rows of their own), so the table stays data that
// the walker reads and a new statement form is a new chain, not new code.
//
// Walker rules:
//  (1) Tokens before the last are consumed by the elements they match; the
//      last token is the word being typed (its letters are the prefix).
//  (2) An element that reaches the word being typed offers its candidates and
//      fails; an expression that already has operands offers its candidates
//      and then lets the elements after it offer theirs (so "IF a = 1 TH"
//      offers THEN).
//  (3) A chain that fails after one of its elements succeeded turns the stop
//      switch on: no alternative is tried past a committed element.
#include "console/statement_completion.h"

#include <algorithm>
#include <cstring>

#include "channels/key_table.h"
#include "compiler/reserved_words.h"
#include "compiler/symbol_table.h"
#include "console/line_editor.h"
#include "console/text_utilities.h"

namespace tv::console {

namespace {

constexpr size_t kMaxCandidates = 50;

// ---- Grammar builder ------------------------------------------------------------------

class Builder {
 public:
  std::vector<GrammarRow> rows;

  int row(GrammarElement t, const char* word = nullptr, int l1 = -1, int l2 = -1) {
    rows.push_back(GrammarRow{t, word, l1, l2, -1});
    return static_cast<int>(rows.size()) - 1;
  }
  int lit(const char* w) { return row(kGrLiteral, w); }
  int expr() { return row(kGrExpression); }
  int num() { return row(kGrNumeric); }
  int str() { return row(kGrString); }
  int var() { return row(kGrVariable); }
  int any() { return row(kGrAnyToken4); }
  int quoted() { return row(kGrQuoted); }
  int routine() { return row(kGrRoutine); }
  int structure() { return row(kGrStructure); }
  int statement() { return row(kGrStatement); }
  int ref(const char* statement_word) { return row(kGrStatementRef, statement_word); }
  int list(int element) { return row(kGrList, nullptr, element); }
  int print_list(int element) { return row(kGrPrintList, nullptr, element); }
  int opt(int chain) { return row(kGrOption, nullptr, chain); }
  int alt(int a, int b) { return row(kGrAlternative, nullptr, a, b); }
  int alts(std::initializer_list<int> items) {
    std::vector<int> v(items);
    int r = v.back();
    for (size_t i = v.size() - 1; i-- > 0;) r = alt(v[i], r);
    return r;
  }
  int words(std::initializer_list<const char*> ws) {
    std::vector<int> v;
    for (const char* w : ws) v.push_back(lit(w));
    int r = v.back();
    for (size_t i = v.size() - 1; i-- > 0;) r = alt(v[i], r);
    return r;
  }
  int tail(int r) {
    while (rows[static_cast<size_t>(r)].next >= 0) r = rows[static_cast<size_t>(r)].next;
    return r;
  }
  // Links the chains one after the other; returns the first.
  int seq(std::initializer_list<int> items) {
    std::vector<int> v(items);
    for (size_t i = 0; i + 1 < v.size(); ++i) rows[static_cast<size_t>(tail(v[i]))].next = v[i + 1];
    return v.front();
  }
};

struct Tables {
  std::vector<StatementGrammar> statements;
  std::vector<GrammarRow> grammar;
};

Tables build_tables() {
  Builder b;
  auto channel_colon = [&b] { return b.opt(b.seq({b.lit("#"), b.num(), b.lit(":")})); };
  auto input_option = [&b] {
    return b.alts({b.seq({b.lit("PROMPT"), b.str()}), b.seq({b.lit("DEFAULT"), b.str()}),
                   b.seq({b.lit("VALID"), b.str()}), b.seq({b.lit("TIMEOUT"), b.num()}),
                   b.seq({b.lit("LENGTH"), b.num()}), b.seq({b.lit("AT"), b.num(), b.lit(","), b.num()}),
                   b.seq({b.lit("ELAPSED"), b.var()}), b.seq({b.lit("SCREEN"), b.str()}),
                   b.seq({b.lit("MENU"), b.str()}), b.seq({b.lit("DIALOGBOX"), b.str()}),
                   b.lit("ERASE"), b.lit("AREA"), b.lit("BOLD"), b.lit("REVERSE"), b.lit("UNDERLINE")});
  };
  auto on_off = [&b] { return b.words({"ON", "OFF"}); };
  auto loop_test = [&b] { return b.opt(b.alt(b.seq({b.lit("WHILE"), b.expr()}), b.seq({b.lit("UNTIL"), b.expr()}))); };
  auto block_word = [&b] { return b.words({"DO", "FOR", "ROUTINE", "HANDLER", "EXTRACT", "IF", "SELECT", "WHEN"}); };

  std::vector<std::pair<const char*, int>> g;
  const auto add = [&g](const char* word, int start) { g.emplace_back(word, start); };
  add("%", b.any());
  add("ABORT", b.opt(b.num()));
  add("ADD", b.seq({b.lit("STRUCTURE"), b.structure()}));
  add("ASK", b.alts({b.seq({b.lit("#"), b.num(), b.lit(":"), b.any(), b.var()}),
                     b.seq({b.lit("STRUCTURE"), b.structure(), b.lit(":"), b.any(), b.var()}),
                     b.seq({b.lit("WINDOW"), b.lit(":"), b.any(), b.var()})}));
  add("BREAK", -1);
  add("CALL", b.routine());
  add("CANCEL", -1);
  add("CASE", b.alt(b.lit("ELSE"), b.list(b.expr())));
  add("CAUSE", b.seq({b.lit("EXCEPTION"), b.num()}));
  add("CHAIN", b.str());
  add("CLEAR", b.opt(b.seq({b.lit("AREA"), b.num(), b.lit(","), b.num(), b.lit(","), b.num(), b.lit(","), b.num()})));
  add("CLOSE", b.alt(b.seq({b.lit("STRUCTURE"), b.structure()}), b.seq({b.lit("#"), b.expr()})));
  add("COMPILE", -1);
  add("CONTINUE", -1);
  add("CSET", b.ref("LSET"));
  add("DATA", b.list(b.alt(b.num(), b.quoted())));
  add("DEBUG", on_off());
  add("DECLARE", b.seq({b.words({"INTEGER", "REAL", "STRING", "DYNAMIC", "BOOLEAN", "DATE"}), b.list(b.any())}));
  add("DELAY", b.opt(b.num()));
  add("DELETE", b.structure());
  add("DIM", b.list(b.seq({b.any(), b.row(kGrOpen), b.list(b.num()), b.row(kGrClose)})));
  add("DISPATCH", b.str());
  add("DO", loop_test());
  add("EDIT", b.opt(b.any()));
  add("ELSE", -1);
  add("ELSEIF", b.seq({b.expr(), b.lit("THEN")}));
  add("END", b.opt(b.alt(block_word(), b.words({"HANDLER", "GROUP", "MODULE"}))));
  add("EXCLUDE", b.seq({b.lit("IF"), b.expr()}));
  add("EXECUTE", b.str());
  add("EXIT", b.opt(block_word()));
  add("EXTRACT", b.seq({b.lit("STRUCTURE"), b.structure()}));
  add("FOR", b.alt(b.seq({b.lit("EACH"), b.structure()}),
                   b.seq({b.var(), b.lit("="), b.num(), b.lit("TO"), b.num(), b.opt(b.seq({b.lit("STEP"), b.num()}))})));
  add("FRAME", on_off());
  add("GO", -1);
  add("GOSUB", b.routine());
  add("GOTO", b.routine());
  add("HALT", -1);
  add("HELP", b.opt(b.any()));
  add("IDE", -1);
  add("IF", b.seq({b.expr(), b.lit("THEN"), b.opt(b.statement())}));
  add("INCLUDE", b.seq({b.lit("IF"), b.expr()}));
  add("INPUT", b.seq({channel_colon(), b.opt(b.row(kGrListColon, nullptr, input_option())), b.list(b.var())}));
  add("ITERATE", block_word());
  add("KEY", b.seq({b.lit("INPUT"), b.ref("INPUT")}));
  add("KILL", b.str());
  add("LET", b.seq({b.var(), b.lit("="), b.expr()}));
  add("LIBRARY", b.str());
  add("LINE", b.seq({b.lit("INPUT"), b.opt(b.words({"MENU", "SCREEN"})), b.ref("INPUT")}));
  add("LIST", b.opt(b.any()));
  add("LNH", b.opt(b.any()));
  add("LOCK", b.structure());
  add("LOOP", loop_test());
  add("LSET", b.seq({b.row(kGrStringSymbol), b.lit("="), b.str()}));
  add("MESSAGE", b.seq({b.opt(b.seq({b.words({"ERROR", "DELAY"}), b.lit(":")})), b.list(b.expr())}));
  add("NEW", b.opt(b.str()));
  add("NEXT", b.opt(b.var()));
  add("NOBREAK", -1);
  add("OLD", b.str());
  add("ON", b.seq({b.num(), b.words({"GOTO", "GOSUB"}), b.list(b.routine())}));
  add("OPEN", b.alts({b.seq({b.lit("#"), b.num(), b.lit(":"), b.lit("NAME"), b.str(),
                             b.opt(b.seq({b.lit(","), b.list(b.alts({b.seq({b.lit("ACCESS"), b.words({"INPUT", "OUTPUT", "OUTIN"})}),
                                                                     b.lit("UNFORMATTED"), b.lit("OPTIMIZE"), b.lit("UNIQUE"),
                                                                     b.seq({b.lit("RECORDSIZE"), b.num()})}))}))}),
                      b.seq({b.lit("STRUCTURE"), b.any(), b.lit(":"), b.lit("NAME"), b.str(),
                             b.opt(b.seq({b.lit(","), b.lit("ACCESS"), b.words({"INPUT", "OUTPUT", "OUTIN"})}))}),
                      b.seq({b.lit("FILE"), b.var(), b.lit(":"), b.lit("NAME"), b.str()})}));
  add("OPTION", b.any());
  add("PASS", b.opt(b.seq({b.words({"NOWAIT", "PRINT", "NORETURN", "URL"}), b.lit(":")})));
  add("PRINT", b.seq({channel_colon(), b.opt(b.seq({b.lit("AT"), b.num(), b.lit(","), b.num(), b.lit(":")})),
                      b.opt(b.seq({b.lit("USING"), b.str(), b.lit(":")})), b.print_list(b.expr())}));
  add("PROGRAM", b.any());
  add("RANDOMIZE", -1);
  add("READ", b.list(b.var()));
  add("REDIM", b.list(b.seq({b.any(), b.row(kGrOpen), b.list(b.num()), b.row(kGrClose)})));
  add("REEXTRACT", b.seq({b.lit("STRUCTURE"), b.structure()}));
  add("REFRESH", -1);
  add("REM", b.any());
  add("RENUMBER", -1);
  add("REPEAT", block_word());
  add("REPLACE", b.opt(b.str()));
  add("RESUME", b.opt(b.routine()));
  add("RETRY", -1);
  add("RNH", -1);
  add("ROUTINE", b.seq({b.any(), b.opt(b.seq({b.words({"WITH", "RETURNING"}), b.list(b.any())}))}));
  add("RSET", b.ref("LSET"));
  add("RUN", b.opt(b.str()));
  add("SAVE", b.opt(b.str()));
  add("SELECT", b.seq({b.lit("CASE"), b.expr()}));
  add("SET", b.alts({b.seq({b.lit("#"), b.num(), b.lit(":"), b.any(), b.expr()}),
                     b.seq({b.lit("STRUCTURE"), b.structure(), b.lit(":"), b.any(), b.expr()}),
                     b.seq({b.lit("WINDOW"), b.lit(":"), b.any(), b.expr()})}));
  add("SORT", b.alt(b.seq({b.lit("ARRAY"), b.var()}), b.seq({b.lit("BY"), b.expr()})));
  add("STATS", on_off());
  add("STEP", b.opt(b.num()));
  add("STOP", -1);
  add("TRACE", on_off());
  add("UNLOCK", b.structure());
  add("UNSAVE", b.opt(b.str()));
  add("WHEN", b.seq({b.lit("EXCEPTION"), b.alt(b.lit("IN"), b.seq({b.lit("USE"), b.routine()}))}));
  Tables t;
  t.grammar = std::move(b.rows);
  for (const auto& [word, start] : g) t.statements.push_back(StatementGrammar{word, start});
  return t;
}

const Tables& tables() {
  static const Tables t = build_tables();
  return t;
}

// ---- Words --------------------------------------------------------------------------

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '%'; }

// Value kind of a name by its type sign: 3 string, 1 integer, 2 real.
int kind_of(std::string_view name) {
  if (!name.empty() && name.back() == '$') return 3;
  if (!name.empty() && name.back() == '%') return 1;
  return 2;
}
// A value-kind filter: -1 any, 3 string, anything else numeric.
bool passes(int kind, int filter) {
  if (filter == -1 || kind == 0) return true;
  if (filter == 3) return kind == 3;
  return kind == 1 || kind == 2;
}

const compiler::KEYWORD_REC* keyword(std::string_view token) {
  const compiler::KEYWORD_REC* rec = nullptr;
  if (token.empty() || !compiler::keyword$find(upper(token), &rec)) return nullptr;
  return rec;
}

// ---- Walker ---------------------------------------------------------------------------

struct Candidate {
  std::string word;  // as offered (upper case for reserved words)
  int flag = 1;      // 1: a blank goes after it
};

class Walker {
 public:
  explicit Walker(const std::vector<std::string>& tokens) : tokens_(tokens), last_(tokens.size() - 1) {
    prefix_ = upper(tokens.back());
  }

  void offer_first_word();
  void walk_statement();

  std::vector<std::string> entries;  // words and "%bar" separators, as the menu shows them
  std::vector<Candidate> words;      // the words only
  Candidate best;
  int best_score = 65;

 private:
  bool at_typed() const { return index_ == last_; }
  const std::string& token() const { return tokens_[index_]; }
  bool walk(int row);
  bool walk_next(int next) {
    if (next < 0) return true;
    if (walk(next)) return true;
    stop_ = true;
    return false;
  }
  bool symbols(int symbol_class, int filter);
  bool literal(const char* word);
  bool expression(int filter);
  bool list(const GrammarRow& g, bool semicolons);
  void new_group() { group_started_ = true; }
  void add(std::string_view word, int flag);
  void offer_symbols(int symbol_class, int filter);
  void offer_reserved(int word_class, int filter, bool statements);

  const std::vector<std::string>& tokens_;
  size_t index_ = 1;
  size_t last_;
  std::string prefix_;
  bool stop_ = false;
  bool group_started_ = false;
};

void Walker::add(std::string_view word, int flag) {
  const std::string up = upper(word);
  const int score = spell$suggest_score(up, prefix_);
  if (!prefix_.empty() && score > best_score) {
    best_score = score;
    best = Candidate{std::string(word), flag};
  }
  const bool matches = up.compare(0, prefix_.size(), prefix_) == 0;
  if (!matches || words.size() >= kMaxCandidates) return;
  for (const Candidate& c : words)
    if (upper(c.word) == up) return;  // offered already
  if (group_started_ && !entries.empty()) entries.emplace_back("%bar");
  group_started_ = false;
  entries.emplace_back(word);
  words.push_back(Candidate{std::string(word), flag});
}

void Walker::offer_symbols(int symbol_class, int filter) {
  if (!compiler::program$exists()) return;
  std::string name;
  int dtype = 0;
  for (int i = 0;; ++i) {
    const int r = compiler::symbol$entry_by_index(name, symbol_class, dtype, i);
    if (r < 0) break;
    if (r == 1 && passes(kind_of(name), filter)) add(name, 1);
  }
}

void Walker::offer_reserved(int word_class, int filter, bool statements) {
  std::string name;
  int code = 0;
  for (int i = 0;; ++i) {
    const int cls = compiler::keyword$name(name, i, code);
    if (cls < 0) break;
    if (cls != word_class || name.empty() || !is_word_start(name[0])) continue;
    if (statements) {
      const compiler::KEYWORD_REC* rec = keyword(name);
      if (rec == nullptr || rec->stmt_flag != 1) continue;
    }
    if (!passes(kind_of(name), filter)) continue;
    add(name, word_class == compiler::kFunction ? 0 : 1);
  }
}

bool Walker::symbols(int symbol_class, int filter) {
  if (index_ > last_) return false;
  if (!at_typed()) {
    ++index_;
    return true;
  }
  offer_symbols(symbol_class, filter);
  new_group();
  return false;
}

bool Walker::literal(const char* word) {
  if (index_ > last_) return false;
  const bool punctuation = !is_word_start(word[0]);
  if (at_typed()) {
    if (!punctuation || prefix_.empty()) add(word, punctuation ? 0 : 1);
    return false;
  }
  if (upper(token()) != word) return false;
  ++index_;
  return true;
}

// Ends at a separator or a word that ends expressions (rule 2 at the typed word).
bool Walker::expression(int filter) {
  int level = 0;
  bool operands = false;
  while (index_ <= last_) {
    if (at_typed()) {
      offer_symbols(1, level > 0 ? -1 : filter);
      new_group();
      offer_reserved(compiler::kFunction, level > 0 ? -1 : filter, false);
      new_group();
      offer_reserved(compiler::kSystemVariable, level > 0 ? -1 : filter, false);
      new_group();
      return operands && level == 0;
    }
    const std::string& t = token();
    if (t == "(" || t == "[") {
      ++level;
    } else if (t == ")" || t == "]") {
      if (level == 0) return operands;
      --level;
    } else if (level == 0 && (t == "," || t == ":" || t == ";")) {
      return operands;
    } else if (level == 0 && operands) {
      const compiler::KEYWORD_REC* rec = keyword(t);
      // Option words end an expression; so does STEP, a statement word too.
      if (rec != nullptr && (rec->word_class == compiler::kOption || upper(t) == "STEP")) return true;
    }
    operands = true;
    ++index_;
  }
  return false;
}

bool Walker::list(const GrammarRow& g, bool semicolons) {
  for (;;) {
    if (!walk(g.link1)) return false;
    if (index_ < last_ && (token() == "," || (semicolons && token() == ";"))) {
      ++index_;
      if (semicolons && index_ == last_ + 1) return true;
      continue;
    }
    return true;
  }
}

bool Walker::walk(int row) {
  if (stop_) return false;
  if (row < 0) return index_ > last_;
  const GrammarRow& g = tables().grammar[static_cast<size_t>(row)];
  bool ok = false;
  switch (g.type) {
    case kGrAnySymbol: ok = symbols(2, -1); break;
    case kGrRangeList:
    case kGrList: ok = list(g, false); break;
    case kGrPrintList: ok = list(g, true); break;
    case kGrStatementRef: {
      for (const StatementGrammar& s : tables().statements)
        if (std::strcmp(s.word, g.word) == 0) ok = s.start >= 0 && walk(s.start);
      break;
    }
    case kGrExpression: ok = expression(-1); break;
    case kGrNumeric:
    case kGrNumeric25: ok = expression(1); break;
    case kGrString: ok = expression(3); break;
    case kGrOpen: ok = literal("("); break;
    case kGrClose: ok = literal(")"); break;
    case kGrRoutine:
    case kGrRoutine14: ok = symbols(9, -1); break;
    case kGrRoutine8: ok = symbols(8, -1); break;
    case kGrIntegerSymbol: ok = symbols(1, 1); break;
    case kGrStringSymbol: ok = symbols(1, 3); break;
    case kGrVariable: ok = symbols(1, -1); break;
    case kGrStructure: ok = symbols(3, -1); break;
    case kGrLiteral: ok = literal(g.word); break;
    case kGrQuoted: {
      if (index_ >= last_) return false;
      const std::string& t = token();
      ok = t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0];
      if (ok) ++index_;
      break;
    }
    case kGrStatement: {
      if (index_ > last_) return false;
      if (at_typed()) {
        offer_reserved(compiler::kStatement, -1, true);
        new_group();
        return false;
      }
      const std::string word = upper(token());
      ++index_;
      for (const StatementGrammar& s : tables().statements)
        if (word == s.word) ok = s.start >= 0 && walk(s.start);
      break;
    }
    case kGrListColon: {
      if (!list(g, false)) return false;
      if (index_ < last_ && token() == ":") {
        ++index_;
        return walk_next(g.next);
      }
      if (at_typed() && prefix_.empty()) add(":", 0);
      return false;
    }
    case kGrAlternative: {
      const size_t saved = index_;
      ok = walk(g.link1);
      if (!ok && !stop_) {
        index_ = saved;
        ok = walk(g.link2);
      }
      break;
    }
    case kGrOption: {
      const size_t saved = index_;
      if (walk(g.link1)) return walk_next(g.next);
      if (stop_) return false;
      index_ = saved;
      return g.next < 0 ? true : walk(g.next);
    }
    default:  // any one token
      if (index_ >= last_) return false;
      ++index_;
      ok = true;
  }
  if (!ok) return false;
  return walk_next(g.next);
}

void Walker::offer_first_word() {
  offer_symbols(9, -1);
  new_group();
  offer_symbols(1, -1);
  new_group();
  offer_reserved(compiler::kStatement, -1, true);
}

void Walker::walk_statement() {
  const std::string word = upper(tokens_.front());
  for (const StatementGrammar& s : tables().statements) {
    if (word == s.word) {
      if (s.start >= 0) (void)walk(s.start);
      return;
    }
  }
}

// ---- The "Choices" menu ---------------------------------------------------------------

// Shows the entries under the edited line and lets the user pick with UP,
// DOWN and RETURN (ESC, CTRL/C: nothing). The menu is erased afterwards and
// the cursor is left at the start of the edited line. Returns the index into
// `entries` or -1.
int choices_menu(const std::vector<std::string>& entries, LineEditIo& io) {
  constexpr int kVisible = 10;  // rows of the list shown at once; it scrolls with the choice
  int current = 0;
  int top = 0;
  const int count = static_cast<int>(entries.size());
  const int rows = std::min(count, kVisible);
  const auto draw = [&] {
    if (current < top) top = current;
    if (current >= top + rows) top = current - rows + 1;
    std::string out = "\r\x1b[J";
    out += "  Choices\r\n";
    for (int i = top; i < top + rows; ++i) {
      const std::string& e = entries[static_cast<size_t>(i)];
      if (e == "%bar") {
        out += "  --------\r\n";
        continue;
      }
      out += i == current ? "\x1b[7m> " : "  ";
      out += lower(e);
      out += i == current ? "\x1b[0m\r\n" : "\r\n";
    }
    // Back to the title line, so the next draw starts there.
    out += "\x1b[" + std::to_string(rows + 1) + "A";
    io.write(out);
  };
  io.write("\r\n");
  draw();
  int chosen = -1;
  for (;;) {
    int32_t code = 0;
    if (io.read_key(code) != 0) break;
    if (code == channels::kKeyUp || code == channels::kKeyDown) {
      const int step = code == channels::kKeyUp ? -1 : 1;
      int next = current + step;
      while (next >= 0 && next < count && entries[static_cast<size_t>(next)] == "%bar") next += step;
      if (next >= 0 && next < count) current = next;
      draw();
    } else if (code == channels::kKeyReturn || code == '\n') {
      chosen = current;
      break;
    } else if (code == channels::kKeyEscape || code == 3) {
      break;
    }
  }
  io.write("\r\x1b[J\x1b[A\r");
  return chosen;
}

}  // namespace

const std::vector<StatementGrammar>& complete_statements() { return tables().statements; }
const std::vector<GrammarRow>& complete_grammar() { return tables().grammar; }

std::vector<std::string> complete$candidates(const std::vector<std::string>& tokens) {
  if (tokens.empty()) return {};
  Walker w(tokens);
  if (tokens.size() == 1) w.offer_first_word();
  else w.walk_statement();
  return w.entries;
}

int complete$statement(const std::vector<std::string>& tokens, CompletionResult& out, LineEditIo& io) {
  out = CompletionResult{};
  if (tokens.empty()) return -1;
  Walker w(tokens);
  if (tokens.size() == 1) w.offer_first_word();
  else w.walk_statement();
  Candidate pick;
  if (w.words.empty()) {
    if (w.best.word.empty()) return -1;
    pick = w.best;
  } else if (w.words.size() == 1) {
    pick = w.words.front();
  } else {
    out.menu_shown = true;
    const int i = choices_menu(w.entries, io);
    if (i < 0) return 0;
    const std::string& chosen = w.entries[static_cast<size_t>(i)];
    for (const Candidate& c : w.words)
      if (upper(c.word) == upper(chosen)) pick = c;
  }
  out.prefix_length = static_cast<int32_t>(tokens.back().size());
  out.word = lower(pick.word);
  out.bits = 1u | (pick.flag ? 2u : 0u);
  return 0;
}

}  // namespace tv::console
