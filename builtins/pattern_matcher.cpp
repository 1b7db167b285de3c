// The pattern notation's compiler, matcher, caches and rule replacement.
//
// Divisions: character sets and tokens; the compiler (items, repetitions,
// alternatives, the lazy/greedy pass); the matcher (explicit choice-point
// stack with an undo log for captures); replacement; the two caches.
//
// Invariants:
//  (1) Node 0 is the end node; every link is -1 or a valid node index.
//  (2) The matcher never recurses: a branch pushes its other way as a choice
//      point (node, position, undo mark) on a heap vector; failing pops one
//      and rolls the capture records back to its undo mark.
//  (3) A repeated item that may match empty text is entered through a repeat
//      mark; the branch after it never repeats a pass that consumed nothing,
//      so no walk can loop without moving on.
#include "builtins/pattern_matcher.h"

#include <array>
#include <cstring>

#include "builtins/internal.h"
#include "builtins/side_result.h"
#include "builtins/string_search.h"
#include "runtime/status_codes.h"

namespace tv::builtins {
namespace {

using Set = std::array<uint64_t, 4>;

inline void set_add(Set& s, unsigned c) { s[c >> 6] |= uint64_t(1) << (c & 63); }
inline bool set_has(const Set& s, unsigned c) { return (s[c >> 6] >> (c & 63)) & 1; }

constexpr Set make_word_set() {
  Set s{};
  for (unsigned c = 0; c < 256; ++c) {
    const bool w = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (w) s[c >> 6] |= uint64_t(1) << (c & 63);
  }
  return s;
}
constexpr Set kWordSet = make_word_set();

inline bool is_word(unsigned char c) { return set_has(kWordSet, c); }
inline unsigned char upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

constexpr int kMaxGroups = 255;       // group numbers live in the argument byte
constexpr int kMaxNesting = 200;      // "{<" groups inside each other
constexpr int kMaxRules = 64;

// ---------------------------------------------------------------- compiler

struct Hole {
  int32_t node;
  bool alt;  // the alternative link, else the next link
};

struct Frag {
  int32_t entry = -1;
  std::vector<Hole> holes;
};

class PatternCompiler {
 public:
  PatternCompiler(const char* p, int32_t n, CompiledPattern& out) : p_(p), n_(n), out_(out) {}

  bool compile() {
    out_.nodes.clear();
    out_.nodes.push_back(PatternNode{});  // invariant (1): the end node
    Frag f;
    if (!alternatives(0, f)) return false;
    // The top level ends like a group: a closing ">}" as the last characters
    // is taken, anything after one is text left over.
    if (at(">}") && i_ + 2 == n_) i_ += 2;
    if (i_ < n_) return false;
    patch(f.holes, 0);
    out_.entry = f.entry;
    out_.groups = groups_;
    out_.repeat_slots = slots_;
    for (int32_t r : repeats_) decide_greed(r);
    first_set();
    required_byte();
    return true;
  }

 private:
  const char* p_;
  int32_t n_;
  int32_t i_ = 0;
  CompiledPattern& out_;
  bool nocase_ = false;
  int groups_ = 0;
  int slots_ = 0;
  std::vector<int> open_captures_;
  std::vector<bool> closed_;
  std::vector<int32_t> repeats_;

  int32_t add(uint8_t op, uint8_t arg = 0) {
    PatternNode node;
    node.op = op;
    node.arg = arg;
    out_.nodes.push_back(node);
    return int32_t(out_.nodes.size() - 1);
  }
  void patch(const std::vector<Hole>& holes, int32_t target) {
    for (const Hole& h : holes) (h.alt ? out_.nodes[size_t(h.node)].alt : out_.nodes[size_t(h.node)].next) = target;
  }
  bool at(const char* s) const {
    const int32_t k = int32_t(std::strlen(s));
    return i_ + k <= n_ && std::memcmp(p_ + i_, s, size_t(k)) == 0;
  }
  unsigned char ch(int32_t k) const { return static_cast<unsigned char>(p_[k]); }

  Frag single(int32_t node) {
    Frag f;
    f.entry = node;
    f.holes.push_back({node, false});
    return f;
  }

  // Alternatives separated by "|": branch nodes whose next link is the
  // earlier alternative and whose alternative link is the rest, so the
  // matcher tries them from the last to the first.
  bool alternatives(int depth, Frag& out) {
    std::vector<Frag> alts;
    while (true) {
      Frag seq;
      if (!sequence(depth, seq)) return false;
      alts.push_back(std::move(seq));
      if (i_ < n_ && p_[i_] == '|') {
        ++i_;
        continue;
      }
      break;
    }
    Frag rest = std::move(alts.back());
    for (size_t k = alts.size() - 1; k-- > 0;) {
      const int32_t b = add(kPatBranch);
      out_.nodes[size_t(b)].next = alts[k].entry;
      out_.nodes[size_t(b)].alt = rest.entry;
      Frag joined;
      joined.entry = b;
      joined.holes = std::move(alts[k].holes);
      joined.holes.insert(joined.holes.end(), rest.holes.begin(), rest.holes.end());
      rest = std::move(joined);
    }
    out = std::move(rest);
    return true;
  }

  enum class ItemKind { kNone, kConsuming, kMayBeEmpty, kMark };

  bool sequence(int depth, Frag& out) {
    std::vector<Frag> parts;
    while (i_ < n_) {
      const char c = p_[i_];
      if (c == '|' || at(">}")) break;
      if (c == '*') return false;  // a "*" with no item before it
      std::vector<Frag> before;  // code lists: all but the last literal
      Frag item;
      ItemKind kind = ItemKind::kNone;
      if (!item_at(depth, item, kind, before)) return false;
      for (Frag& b : before) parts.push_back(std::move(b));
      if (kind == ItemKind::kNone) continue;  // a case switch
      if (i_ < n_ && p_[i_] == '*') {
        if (kind == ItemKind::kMark) return false;
        const bool zero = i_ + 1 < n_ && p_[i_ + 1] == '*';
        i_ += zero ? 2 : 1;
        item = repetition(std::move(item), kind == ItemKind::kMayBeEmpty, zero);
      }
      parts.push_back(std::move(item));
    }
    if (parts.empty()) {
      out = single(add(kPatBranch));
      return true;
    }
    for (size_t k = 0; k + 1 < parts.size(); ++k) patch(parts[k].holes, parts[k + 1].entry);
    out.entry = parts.front().entry;
    out.holes = std::move(parts.back().holes);
    return true;
  }

  // One-or-more: the item, then a branch whose alternative leaves and whose
  // next link repeats (lazy until decide_greed swaps them). Zero-or-more
  // adds an entry branch whose alternative is the item and next skips it.
  Frag repetition(Frag item, bool may_be_empty, bool zero) {
    int32_t entry = item.entry;
    int32_t slot = -1;
    if (may_be_empty) {
      slot = slots_++;
      const int32_t mark = add(kPatRepeatMark);
      out_.nodes[size_t(mark)].extra = slot;
      out_.nodes[size_t(mark)].next = item.entry;
      entry = mark;
    }
    const int32_t r = add(kPatRepeatBranch);
    out_.nodes[size_t(r)].extra = slot;
    out_.nodes[size_t(r)].next = entry;
    patch(item.holes, r);
    repeats_.push_back(r);
    Frag f;
    f.holes.push_back({r, true});
    if (zero) {
      const int32_t e = add(kPatBranch);
      out_.nodes[size_t(e)].alt = entry;
      f.entry = e;
      f.holes.push_back({e, false});
    } else {
      f.entry = entry;
    }
    return f;
  }

  Frag literal(unsigned char c) {
    if (nocase_) return single(add(kPatLiteralAnyCase, upper(c)));
    return single(add(kPatLiteral, c));
  }

  // "n" or "n,n,..." up to "|}" (i_ after "{|"); false when malformed.
  bool code_list(std::vector<unsigned char>& codes) {
    while (true) {
      int v = 0, digits = 0;
      while (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9' && digits < 4) v = v * 10 + (p_[i_++] - '0'), ++digits;
      if (digits == 0 || v > 255) return false;
      codes.push_back(static_cast<unsigned char>(v));
      if (i_ < n_ && p_[i_] == ',') {
        ++i_;
        continue;
      }
      if (!at("|}")) return false;
      i_ += 2;
      return true;
    }
  }

  bool item_at(int depth, Frag& item, ItemKind& kind, std::vector<Frag>& before) {
    const char c = p_[i_];
    if (c == '~') {
      ++i_;
      const unsigned char x = i_ < n_ ? ch(i_++) : '~';
      item = literal(x);
      kind = ItemKind::kConsuming;
      return true;
    }
    if (c == '?') {
      ++i_;
      item = single(add(kPatAny));
      kind = ItemKind::kConsuming;
      return true;
    }
    if (c == '{' && i_ + 1 < n_) {
      const char d = p_[i_ + 1];
      if (d == '<') {
        if (depth >= kMaxNesting) return false;
        i_ += 2;
        if (!alternatives(depth + 1, item)) return false;
        if (!at(">}")) return false;  // unclosed group
        i_ += 2;
        kind = group_consumes(item) ? ItemKind::kMayBeEmpty : ItemKind::kMark;
        return true;
      }
      if (d == '[') {
        i_ += 2;
        if (i_ + 2 < n_ && p_[i_] >= '1' && p_[i_] <= '9' && p_[i_ + 1] == ']' && p_[i_ + 2] == '}') {
          const int g = p_[i_] - '0';
          if (g > groups_ || !closed_[size_t(g)]) return false;  // not yet opened and closed
          i_ += 3;
          item = single(add(kPatBackReference, uint8_t(g)));
          kind = ItemKind::kMayBeEmpty;
          return true;
        }
        if (groups_ >= kMaxGroups) return false;
        ++groups_;
        closed_.resize(size_t(groups_) + 1, false);
        open_captures_.push_back(groups_);
        item = single(add(kPatCaptureStart, uint8_t(groups_)));
        kind = ItemKind::kMark;
        return true;
      }
      if (d == '(') {
        i_ += 2;
        item = single(add(kPatWordStart));
        kind = ItemKind::kMark;
        return true;
      }
      if (d == '|') {
        i_ += 2;
        if (i_ < n_ && p_[i_] >= '0' && p_[i_] <= '9') {
          std::vector<unsigned char> codes;
          if (!code_list(codes)) return false;
          for (size_t k = 0; k + 1 < codes.size(); ++k) before.push_back(literal(codes[k]));
          item = literal(codes.back());
          kind = ItemKind::kConsuming;
          return true;
        }
        char word[7] = {};
        int k = 0;
        while (k < 6 && i_ < n_ && !at("|}")) word[k++] = char(upper(ch(i_++)));
        if (!at("|}")) return false;
        i_ += 2;
        if (std::strcmp(word, "NOCASE") == 0) nocase_ = true;
        else if (std::strcmp(word, "CASE") == 0) nocase_ = false;
        else if (std::strcmp(word, "BOL") == 0) {
          item = single(add(kPatLineStart));
          kind = ItemKind::kMark;
        } else if (std::strcmp(word, "EOL") == 0) {
          item = single(add(kPatLineEnd));
          kind = ItemKind::kMark;
        } else {
          return false;
        }
        return true;
      }
    }
    if (c == '{') return char_class(item, kind);
    if ((c == ')' || c == '>' || c == ']') && i_ + 1 < n_ && p_[i_ + 1] == '}') {
      i_ += 2;
      if (c == ')') {
        item = single(add(kPatWordEnd));
      } else if (c == ']') {
        if (open_captures_.empty()) return true;  // ignored: kind stays none
        const int g = open_captures_.back();
        open_captures_.pop_back();
        closed_[size_t(g)] = true;
        item = single(add(kPatCaptureEnd, uint8_t(g)));
      } else {
        return false;  // ">}" outside a group
      }
      kind = ItemKind::kMark;
      return true;
    }
    ++i_;
    item = literal(static_cast<unsigned char>(c));
    kind = ItemKind::kConsuming;
    return true;
  }

  // One class member character at i_ ("~x", "{|n,..|}" codes handled by the caller).
  bool char_class(Frag& item, ItemKind& kind) {
    ++i_;  // the "{"
    Set s{};
    bool negate = false;
    if (i_ < n_ && p_[i_] == '^') negate = true, ++i_;
    bool have_prev = false;
    unsigned char prev = 0;
    while (true) {
      if (i_ >= n_) return false;  // unterminated
      const char c = p_[i_];
      if (c == '}') {
        ++i_;
        break;
      }
      if (c == '-') {
        if (!have_prev || i_ + 1 >= n_ || p_[i_ + 1] == '}') return false;
        ++i_;
        unsigned char end;
        if (p_[i_] == '~') {
          ++i_;
          end = i_ < n_ ? ch(i_++) : '~';
        } else {
          end = ch(i_++);
        }
        for (unsigned x = prev; x <= end && end >= prev; ++x) set_add(s, x);
        set_add(s, end);
        have_prev = false;
        continue;
      }
      if (c == '{' && i_ + 1 < n_ && p_[i_ + 1] == '|') {
        i_ += 2;
        std::vector<unsigned char> codes;
        if (!code_list(codes)) return false;
        for (unsigned char x : codes) set_add(s, x);
        prev = codes.back();
        have_prev = true;
        continue;
      }
      unsigned char x;
      if (c == '~') {
        ++i_;
        x = i_ < n_ ? ch(i_++) : '~';
      } else {
        x = ch(i_++);
      }
      set_add(s, x);
      prev = x;
      have_prev = true;
    }
    if (nocase_) {
      for (unsigned x = 'a'; x <= 'z'; ++x) {
        if (set_has(s, x) || set_has(s, x - 32)) set_add(s, x), set_add(s, x - 32);
      }
    }
    if (negate)
      for (auto& w : s) w = ~w;
    out_.sets.push_back(s);
    const int32_t node = add(kPatClass);
    out_.nodes[size_t(node)].extra = int32_t(out_.sets.size() - 1);
    item = single(node);
    kind = ItemKind::kConsuming;
    return true;
  }

  static bool consuming(uint8_t op) {
    return op == kPatLiteral || op == kPatAny || op == kPatClass || op == kPatBackReference ||
           op == kPatLiteralAnyCase || op == kPatLineStart || op == kPatLineEnd;
  }

  // Whether some node reachable from `from` (by next and alt links)
  // consumes text; line anchors and back-references count as consuming.
  bool reaches_consuming(int32_t from) {
    std::vector<int32_t> todo{from};
    std::vector<int32_t> seen;
    bool consumes = false;
    while (!todo.empty() && !consumes) {
      const int32_t k = todo.back();
      todo.pop_back();
      if (k < 0) continue;
      PatternNode& node = out_.nodes[size_t(k)];
      if (node.work) continue;
      node.work = 1;
      seen.push_back(k);
      if (consuming(node.op)) consumes = true;
      todo.push_back(node.next);
      todo.push_back(node.alt);
    }
    for (int32_t k : seen) out_.nodes[size_t(k)].work = 0;
    return consumes;
  }

  // Whether some node of a just-built group consumes text (the group's
  // nodes are the ones added since its entry; its holes are still open).
  bool group_consumes(const Frag& f) { return reaches_consuming(f.entry); }

  // A repetition is greedy when no way from where it is left to the end of
  // the pattern consumes text: its branch then tries another pass first.
  void decide_greed(int32_t r) {
    if (!reaches_consuming(out_.nodes[size_t(r)].alt)) out_.nodes[size_t(r)].greedy = 1;
  }

  // A case-sensitive literal that every way from the entry to the end goes
  // through: a text without that byte cannot match (a search then ends at
  // once instead of trying every start). Small patterns only.
  void required_byte() {
    if (out_.nodes.size() > 256) return;
    for (size_t l = 1; l < out_.nodes.size(); ++l) {
      if (out_.nodes[l].op != kPatLiteral) continue;
      std::vector<char> seen(out_.nodes.size(), 0);
      std::vector<int32_t> todo{out_.entry};
      bool reached = false;
      while (!todo.empty() && !reached) {
        const int32_t k = todo.back();
        todo.pop_back();
        if (k < 0 || size_t(k) == l || seen[size_t(k)]) continue;
        seen[size_t(k)] = 1;
        if (out_.nodes[size_t(k)].op == kPatEnd) reached = true;
        todo.push_back(out_.nodes[size_t(k)].next);
        todo.push_back(out_.nodes[size_t(k)].alt);
      }
      if (!reached) {
        out_.required = out_.nodes[l].arg;
        return;
      }
    }
  }

  // The bytes a match can begin with; can_be_empty when the end (or a
  // back-reference, which may be empty) is reachable without consuming.
  void first_set() {
    Set first{};
    bool empty = false;
    std::vector<int32_t> todo{out_.entry};
    std::vector<int32_t> seen;
    while (!todo.empty()) {
      const int32_t k = todo.back();
      todo.pop_back();
      if (k < 0) continue;
      PatternNode& node = out_.nodes[size_t(k)];
      if (node.work) continue;
      node.work = 1;
      seen.push_back(k);
      switch (node.op) {
        case kPatEnd:
        case kPatBackReference:
        case kPatLineEnd:
          empty = true;
          break;
        case kPatLiteral:
          set_add(first, node.arg);
          break;
        case kPatLiteralAnyCase:
          set_add(first, node.arg);
          if (node.arg >= 'A' && node.arg <= 'Z') set_add(first, node.arg + 32u);
          break;
        case kPatAny:
          for (auto& w : first) w = ~uint64_t(0);
          break;
        case kPatClass: {
          const Set& s = out_.sets[size_t(node.extra)];
          for (int w = 0; w < 4; ++w) first[size_t(w)] |= s[size_t(w)];
          break;
        }
        case kPatLineStart:  // consumes nothing; what follows decides
        default:
          todo.push_back(node.next);
          todo.push_back(node.alt);
          break;
      }
    }
    for (int32_t k : seen) out_.nodes[size_t(k)].work = 0;
    out_.can_be_empty = empty;
    out_.first = first;
  }
};

bool literal_kind(const char* p, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (std::strchr(")*>?]{|", p[i]) != nullptr && p[i] != '\0') return false;
  return true;
}

// ---------------------------------------------------------------- matcher

struct Choice {
  int32_t node;
  int32_t pos;
  uint32_t undo;
};
struct Undo {
  int32_t* where;
  int32_t old;
};

struct MatchWork {
  std::vector<Choice> choices;
  std::vector<Undo> undo;
  std::array<int32_t, kMaxGroups + 1> cap_start{};
  std::array<int32_t, kMaxGroups + 1> cap_len{};
  int32_t last_cap_end = -1;
  std::vector<int32_t> rep_pos;
  int32_t groups = 0;
  const char* subject = nullptr;  // the s of the last successful search
};
MatchWork& work() {
  static MatchWork w;
  return w;
}

inline void set_undoable(MatchWork& w, int32_t* where, int32_t value) {
  w.undo.push_back({where, *where});
  *where = value;
}

class Matcher {
 public:
  Matcher(const CompiledPattern& p, const PatternSubject& subj, MatchWork& w)
      : p_(p), s_(reinterpret_cast<const unsigned char*>(subj.s)), n_(subj.n),
        pre_(reinterpret_cast<const unsigned char*>(subj.before)), pre_n_(subj.before_n), w_(w) {}

  // Walks the chain from `pos` (0-based); true with end_out at the end node.
  bool run(int32_t pos, int32_t* end_out) {
    w_.choices.clear();
    w_.undo.clear();
    int32_t node = p_.entry;
    const PatternNode* nodes = p_.nodes.data();
    while (true) {
      const PatternNode& nd = nodes[node];
      bool ok = true;
      switch (nd.op) {
        case kPatEnd:
          *end_out = pos;
          return true;
        case kPatLiteral:
          ok = pos < n_ && s_[pos] == nd.arg;
          if (ok) ++pos, node = nd.next;
          break;
        case kPatLiteralAnyCase:
          ok = pos < n_ && upper(s_[pos]) == nd.arg;
          if (ok) ++pos, node = nd.next;
          break;
        case kPatAny:
          ok = pos < n_;
          if (ok) ++pos, node = nd.next;
          break;
        case kPatClass:
          ok = pos < n_ && set_has(p_.sets[size_t(nd.extra)], s_[pos]);
          if (ok) ++pos, node = nd.next;
          break;
        case kPatBranch:
          if (nd.alt >= 0) {
            if (nd.next >= 0) w_.choices.push_back({nd.next, pos, uint32_t(w_.undo.size())});
            node = nd.alt;
          } else {
            node = nd.next;
          }
          break;
        case kPatRepeatMark:
          set_undoable(w_, &w_.rep_pos[size_t(nd.extra)], pos);
          node = nd.next;
          break;
        case kPatRepeatBranch: {
          const int32_t leave = nd.alt, again = nd.next;
          if (nd.extra >= 0 && w_.rep_pos[size_t(nd.extra)] == pos) {
            node = leave;  // invariant (3): a pass that consumed nothing is not repeated
          } else if (nd.greedy) {
            w_.choices.push_back({leave, pos, uint32_t(w_.undo.size())});
            node = again;
          } else {
            w_.choices.push_back({again, pos, uint32_t(w_.undo.size())});
            node = leave;
          }
          break;
        }
        case kPatCaptureStart:
          set_undoable(w_, &w_.cap_start[nd.arg], pos);
          set_undoable(w_, &w_.cap_len[nd.arg], 0);
          node = nd.next;
          break;
        case kPatCaptureEnd: {
          const int32_t start = w_.cap_start[nd.arg];
          set_undoable(w_, &w_.cap_len[nd.arg], start >= 0 ? pos - start : 0);
          set_undoable(w_, &w_.last_cap_end, pos);
          node = nd.next;
          break;
        }
        case kPatBackReference: {
          const int32_t start = w_.cap_start[nd.arg];
          const int32_t len = start >= 0 ? w_.cap_len[nd.arg] : 0;
          ok = len <= n_ - pos && (len == 0 || std::memcmp(s_ + start, s_ + pos, size_t(len)) == 0);
          if (ok) pos += len, node = nd.next;
          break;
        }
        case kPatWordStart:
          ok = at_text_start(pos) || (pos < n_ && is_word(s_[pos]) && !is_word(before(pos)));
          if (ok) node = nd.next;
          break;
        case kPatWordEnd:
          ok = pos >= n_ || (!at_text_start(pos) && !is_word(s_[pos]) && is_word(before(pos)));
          if (ok) node = nd.next;
          break;
        case kPatLineStart:
          ok = line_start(pos);
          if (ok) node = nd.next;
          break;
        case kPatLineEnd: {
          int32_t k = pos;
          while (k < n_ && s_[k] == 0) ++k;
          ok = k >= n_ || s_[k] == '\r' || s_[k] == '\n';
          if (ok) node = nd.next;
          break;
        }
        default:
          ok = false;
          break;
      }
      if (ok && node >= 0) continue;
      // invariant (2): back to the latest choice point
      if (w_.choices.empty()) return false;
      const Choice c = w_.choices.back();
      w_.choices.pop_back();
      while (w_.undo.size() > c.undo) {
        *w_.undo.back().where = w_.undo.back().old;
        w_.undo.pop_back();
      }
      node = c.node;
      pos = c.pos;
    }
  }

 private:
  const CompiledPattern& p_;
  const unsigned char* s_;
  int32_t n_;
  const unsigned char* pre_;
  int32_t pre_n_;
  MatchWork& w_;

  bool at_text_start(int32_t pos) const { return pos == 0 && pre_n_ == 0; }
  unsigned char before(int32_t pos) const { return pos > 0 ? s_[pos - 1] : pre_[pre_n_ - 1]; }
  bool line_start(int32_t pos) const {
    for (int32_t k = pos - 1; k >= -pre_n_; --k) {
      const unsigned char c = k >= 0 ? s_[k] : pre_[pre_n_ + k];
      if (c == 0) continue;
      return c == '\r' || c == '\n';
    }
    return true;
  }
};

// ---------------------------------------------------------------- caches

struct PatternSlot {
  bool used = false;
  int64_t sid = 0;
  std::unique_ptr<CompiledPattern> compiled;
};
struct PatternCache {
  std::array<PatternSlot, 100> slots;
  int current = 0;
};
PatternCache& pattern_cache() {
  static PatternCache c;
  return c;
}

struct RuleSlot {
  bool used = false;
  int64_t rules = 0, delimiter = 0, separator = 0;
  std::unique_ptr<RuleList> list;
};
struct RuleCache {
  std::array<RuleSlot, 10> slots;
  int current = 0;
};
RuleCache& rule_cache() {
  static RuleCache c;
  return c;
}

std::string_view view_of(runtime::DESC_S* d) {
  const ArgText t = arg_text(d);
  return {t.p, size_t(t.n)};
}

}  // namespace

std::unique_ptr<CompiledPattern> pattern$compile(const char* text, int32_t length) {
  auto p = std::make_unique<CompiledPattern>();
  if (literal_kind(text, length)) {
    p->literal = true;
    for (int32_t i = 0; i < length; ++i) {
      if (text[i] == '~' && i + 1 < length) ++i;
      p->text += text[i];
    }
    return p;
  }
  PatternCompiler c(text, length, *p);
  if (!c.compile()) return nullptr;
  return p;
}

int32_t pattern$search(const CompiledPattern& p, const PatternSubject& subject, int32_t start, bool report_marked,
                       int32_t* end_out) {
  const int32_t n = subject.n;
  if (start < 1) start = 1;
  if (start > n + 1) return 0;
  MatchWork& w = work();
  if (p.literal) {
    w.groups = 0;
    const int32_t m = int32_t(p.text.size());
    if (m == 0 || m > n - start + 1) return 0;
    const void* hit = memmem(subject.s + start - 1, size_t(n - start + 1), p.text.data(), size_t(m));
    if (hit == nullptr) return 0;
    const int32_t at = int32_t(static_cast<const char*>(hit) - subject.s) + 1;
    *end_out = at + m - 1;
    return at;
  }
  if (p.required >= 0 && std::memchr(subject.s + start - 1, p.required, size_t(n - start + 1)) == nullptr) return 0;
  w.rep_pos.assign(size_t(p.repeat_slots), -1);
  w.groups = p.groups;
  Matcher m(p, subject, w);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(subject.s);
  for (int32_t pos = start - 1; pos <= n; ++pos) {
    if (!p.can_be_empty) {
      while (pos < n && !set_has(p.first, s[pos])) ++pos;
      if (pos >= n) return 0;
    }
    for (int g = 1; g <= p.groups; ++g) w.cap_start[size_t(g)] = -1, w.cap_len[size_t(g)] = 0;
    w.last_cap_end = -1;
    int32_t end = 0;
    if (m.run(pos, &end)) {
      w.subject = subject.s;
      if (report_marked && p.groups >= 1 && w.cap_start[1] >= 0) {
        *end_out = w.last_cap_end >= 0 ? w.last_cap_end : end;  // 0-based end = 1-based last character
        return w.cap_start[1] + 1;
      }
      *end_out = end;
      return pos + 1;
    }
  }
  return 0;
}

bool pattern_group(int g, int32_t* start_out, int32_t* length_out) {
  MatchWork& w = work();
  if (g < 1 || g > w.groups || w.cap_start[size_t(g)] < 0) return false;
  *start_out = w.cap_start[size_t(g)] + 1;
  *length_out = w.cap_len[size_t(g)];
  return true;
}

const CompiledPattern* pattern$cache_lookup(runtime::DESC_S* pattern) {
  PatternCache& c = pattern_cache();
  const int64_t sid = runtime::descriptor_serial(pattern);
  PatternSlot& cur = c.slots[size_t(c.current)];
  if (cur.used && cur.sid == sid) return cur.compiled.get();
  for (PatternSlot& slot : c.slots)
    if (slot.used && slot.sid == sid) return slot.compiled.get();
  c.current = (c.current + 1) % int(c.slots.size());
  PatternSlot& slot = c.slots[size_t(c.current)];
  const std::string_view text = view_of(pattern);
  slot.compiled = pattern$compile(text.data(), int32_t(text.size()));
  slot.sid = sid;
  slot.used = true;
  return slot.compiled.get();
}

int32_t pattern$match(runtime::DESC_S* s, runtime::DESC_S* pattern, int32_t start) {
  const CompiledPattern* p = pattern$cache_lookup(pattern);
  if (p == nullptr) runtime::signal_error(status::ILLPATTERN);
  const ArgText t = arg_text(s);
  PatternSubject subj{t.p, t.n, nullptr, 0};
  int32_t end = 0;
  const int32_t at = pattern$search(*p, subj, start, true, &end);
  if (at != 0) side_result() = end;
  return at;
}

namespace {

// The replacement with "~x" and "{[N]}" expanded for the last match.
void expand(std::string& out, std::string_view r, const char* subject) {
  for (size_t i = 0; i < r.size(); ++i) {
    const char c = r[i];
    if (c == '~' && i + 1 < r.size()) {
      out += r[++i];
      continue;
    }
    if (c == '{' && i + 4 < r.size() + 0 && r[i + 1] == '[' && r[i + 2] >= '1' && r[i + 2] <= '9' && r[i + 3] == ']' &&
        r[i + 4] == '}') {
      int32_t gs = 0, gl = 0;
      if (pattern_group(r[i + 2] - '0', &gs, &gl) && gl > 0) out.append(subject + gs - 1, size_t(gl));
      i += 4;
      continue;
    }
    out += c;
  }
}

}  // namespace

std::string pattern$replace_all(std::string_view target, const CompiledPattern& p, std::string_view replacement) {
  // out holds what is final (earlier text and inserted replacements); the
  // search runs over the rest with out in front of it for the anchors.
  std::string out;
  out.reserve(target.size());
  size_t rest = 0;
  while (rest <= target.size()) {
    PatternSubject subj{target.data() + rest, int32_t(target.size() - rest), out.data(), int32_t(out.size())};
    int32_t end = 0;
    const int32_t b = pattern$search(p, subj, 1, false, &end);
    if (b == 0) break;
    if (end < b) {  // an empty match: nothing replaced, search on after b
      if (b > subj.n) break;
      out.append(target.data() + rest, size_t(b));
      rest += size_t(b);
      continue;
    }
    out.append(target.data() + rest, size_t(b - 1));
    expand(out, replacement, subj.s);
    rest += size_t(end);
  }
  if (rest < target.size()) out.append(target.data() + rest, target.size() - rest);
  return out;
}

std::unique_ptr<RuleList> replace$compile_rules(std::string_view rules, std::string_view delimiter,
                                                std::string_view separator) {
  if (rules.empty() || delimiter.empty() || separator.empty()) return nullptr;
  auto list = std::make_unique<RuleList>();
  size_t at = 0;
  while (int(list->patterns.size()) < kMaxRules) {
    const size_t sep = rules.find(separator, at);
    if (sep == std::string_view::npos) return nullptr;  // a rule without separator
    auto p = pattern$compile(rules.data() + at, int32_t(sep - at));
    if (p == nullptr) return nullptr;
    const size_t r = sep + separator.size();
    const size_t del = rules.find(delimiter, r);
    list->patterns.push_back(std::move(p));
    if (del == std::string_view::npos) {
      list->replacements.emplace_back(rules.substr(r));
      break;
    }
    list->replacements.emplace_back(rules.substr(r, del - r));
    at = del + delimiter.size();
  }
  return list;
}

std::string replace$apply_rules(std::string_view s, const RuleList& rules) {
  std::string result(s);
  for (size_t k = 0; k < rules.patterns.size(); ++k)
    result = pattern$replace_all(result, *rules.patterns[k], rules.replacements[k]);
  return result;
}

const RuleList* replace$rules_lookup(runtime::DESC_S* rules, runtime::DESC_S* delimiter, runtime::DESC_S* separator) {
  // The defaults have no descriptor; keys below 0 stand for them.
  const int64_t kr = runtime::descriptor_serial(rules);
  const int64_t kd = delimiter ? runtime::descriptor_serial(delimiter) : -1;
  const int64_t ks = separator ? runtime::descriptor_serial(separator) : -2;
  RuleCache& c = rule_cache();
  auto hit = [&](const RuleSlot& s) { return s.used && s.rules == kr && s.delimiter == kd && s.separator == ks; };
  if (hit(c.slots[size_t(c.current)])) return c.slots[size_t(c.current)].list.get();
  for (RuleSlot& s : c.slots)
    if (hit(s)) return s.list.get();
  c.current = (c.current + 1) % int(c.slots.size());
  RuleSlot& slot = c.slots[size_t(c.current)];
  slot.list = replace$compile_rules(view_of(rules), delimiter ? view_of(delimiter) : ",",
                                    separator ? view_of(separator) : "=");
  slot.used = true;
  slot.rules = kr;
  slot.delimiter = kd;
  slot.separator = ks;
  return slot.list.get();
}

void pattern_caches_reset() {
  pattern_cache() = PatternCache{};
  rule_cache() = RuleCache{};
}

}  // namespace tv::builtins
