// EXPR_NODE operand access, making and freeing nodes in pool 4, the
// self-relative child lists and the tree dump.
#include "compiler/expr_tree.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "compiler/internal.h"
#include "compiler/reserved_words.h"
#include "compiler/symbol_table.h"

namespace tv::compiler {
namespace {

char* addr(void* p) { return static_cast<char*>(p); }
int64_t distance(void* from, void* to) { return addr(to) - addr(from); }

// The list element (or head, which plays an element's part) at a distance.
// The head's first/last sit where an element's next/prev do, invariant (2).
struct Links {
  int64_t next;
  int64_t prev;
};
Links* links_at(void* base, int64_t d) { return reinterpret_cast<Links*>(addr(base) + d); }

}  // namespace

// ---- operand ------------------------------------------------------------------

int32_t EXPR_NODE::od_int(int slot) const {
  int32_t v;
  std::memcpy(&v, od + 4 * slot, sizeof v);
  return v;
}
void EXPR_NODE::set_od_int(int32_t value, int slot) { std::memcpy(od + 4 * slot, &value, sizeof value); }

numeric::REAL EXPR_NODE::od_real() const {
  numeric::REAL r;
  std::memcpy(&r, od, sizeof r);
  return r;
}
void EXPR_NODE::set_od_real(const numeric::REAL& value) { std::memcpy(od, &value, sizeof value); }

const void* EXPR_NODE::od_pointer() const {
  const void* p;
  std::memcpy(&p, od, sizeof p);
  return p;
}
void EXPR_NODE::set_od_pointer(const void* p) { std::memcpy(od, &p, sizeof p); }

// ---- lists ----------------------------------------------------------------------

bool expr_list_empty(const ExprListHead* head) { return head->first == 0; }

void expr_list_insert_head(ExprListHead* head, EXPR_NODE* node) {
  if (expr_list_empty(head)) {
    head->first = head->last = distance(head, node);
    node->next = node->prev = distance(node, head);
    return;
  }
  Links* first = links_at(head, head->first);
  node->next = distance(node, first);
  node->prev = distance(node, head);
  first->prev = distance(first, node);
  head->first = distance(head, node);
}

void expr_list_append(ExprListHead* head, EXPR_NODE* node) {
  if (expr_list_empty(head)) {
    expr_list_insert_head(head, node);
    return;
  }
  Links* last = links_at(head, head->last);
  node->prev = distance(node, last);
  node->next = distance(node, head);
  last->next = distance(last, node);
  head->last = distance(head, node);
}

EXPR_NODE* expr_list_remove_first(ExprListHead* head) {
  if (expr_list_empty(head)) return nullptr;
  auto* node = reinterpret_cast<EXPR_NODE*>(addr(head) + head->first);
  Links* after = links_at(node, node->next);
  if (static_cast<void*>(after) == head) {
    head->first = head->last = 0;
  } else {
    head->first = distance(head, after);
    after->prev = distance(after, head);
  }
  node->next = node->prev = 0;
  return node;
}

EXPR_NODE* expr_list_remove_last(ExprListHead* head) {
  if (expr_list_empty(head)) return nullptr;
  auto* node = reinterpret_cast<EXPR_NODE*>(addr(head) + head->last);
  Links* before = links_at(node, node->prev);
  if (static_cast<void*>(before) == head) {
    head->first = head->last = 0;
  } else {
    head->last = distance(head, before);
    before->next = distance(before, head);
  }
  node->next = node->prev = 0;
  return node;
}

EXPR_NODE* expr_list_first(ExprListHead* head) {
  return expr_list_empty(head) ? nullptr : reinterpret_cast<EXPR_NODE*>(addr(head) + head->first);
}

EXPR_NODE* expr_list_last(ExprListHead* head) {
  return expr_list_empty(head) ? nullptr : reinterpret_cast<EXPR_NODE*>(addr(head) + head->last);
}

EXPR_NODE* expr_list_next(ExprListHead* head, EXPR_NODE* node) {
  void* after = addr(node) + node->next;
  return after == static_cast<void*>(head) ? nullptr : static_cast<EXPR_NODE*>(after);
}

int expr_child_count(EXPR_NODE* node) {
  int n = 0;
  for (EXPR_NODE* c = expr_first_child(node); c != nullptr; c = expr_next_child(node, c)) ++n;
  return n;
}

// ---- making and freeing --------------------------------------------------------------

EXPR_NODE* expr$new_node(size_t extra) {
  return static_cast<EXPR_NODE*>(block_get(kPoolTrees, sizeof(EXPR_NODE) + extra));
}

void expr$free_children(EXPR_NODE* node) {
  while (EXPR_NODE* child = expr_list_remove_first(&node->children)) {
    expr$free_children(child);
    block_free(child);
  }
}

void expr$free_tree(EXPR_NODE* node) {
  if (node == nullptr) return;
  if (node->next != 0) {
    // Out of its list first: its neighbours close up over it (invariant (2)).
    Links* after = links_at(node, node->next);
    Links* before = links_at(node, node->prev);
    if (after == before) {
      // The only element: `after` is the head.
      after->next = after->prev = 0;
    } else {
      before->next = addr(after) - addr(before);
      after->prev = addr(before) - addr(after);
    }
    node->next = node->prev = 0;
  }
  expr$free_children(node);
  block_free(node);
}

// ---- dump ----------------------------------------------------------------------------

const char* expr_operator_text(int code) {
  static const char* const kText[kExprOperatorCount] = {
      "+", "&", "pos", "neg", "-", "*", "/", "div0", "^", "=", "<", ">", "<=", ">=", "<>",
      "AND", "OR", "NOT", "XOR", "EQV", "IMP", "i2r", "r2i"};
  return code >= 0 && code < kExprOperatorCount ? kText[code] : "?op";
}

namespace {

std::string real_text(const numeric::REAL& r) {
  char buf[64];
  const bool negative = r.whole < 0 || r.fraction < 0;
  const uint64_t whole = r.whole < 0 ? uint64_t(0) - uint64_t(r.whole) : uint64_t(r.whole);
  const uint64_t frac = r.fraction < 0 ? uint64_t(0) - uint64_t(r.fraction) : uint64_t(r.fraction);
  if (frac == 0) {
    std::snprintf(buf, sizeof buf, "%s%" PRIu64, negative ? "-" : "", whole);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%s%" PRIu64 ".%016" PRIu64, negative ? "-" : "", whole, frac);
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  return s;
}

void dump(EXPR_NODE* node, std::string& out);

void dump_children(EXPR_NODE* node, std::string& out, const char* sep) {
  bool first = true;
  for (EXPR_NODE* c = expr_first_child(node); c != nullptr; c = expr_next_child(node, c)) {
    if (!first) out += sep;
    first = false;
    dump(c, out);
  }
}

void dump(EXPR_NODE* node, std::string& out) {
  switch (node->optype) {
    case kExprLiteral:
      if (node->gives == 1) {
        out += std::to_string(node->od_int()) + "%";
      } else if (node->gives == 3) {
        out += '"';
        out.append(node->text(), size_t(node->od_int()));
        out += '"';
      } else {
        out += real_text(node->od_real());
      }
      break;
    case kExprSymbol:
    case kExprArray:
    case kExprStructure:
    case kExprUserFunction: {
      SYMBOL_REC* rec = program$exists() ? symbol$record(node->symref) : nullptr;
      out += rec != nullptr ? std::string(rec->view()) : "#" + std::to_string(node->symref);
      if (!expr_list_empty(&node->children)) {
        out += '(';
        dump_children(node, out, ", ");
        out += ')';
      }
      break;
    }
    case kExprInfix:
    case kExprUnary:
      out += '(';
      out += expr_operator_text(node->od_int());
      out += ' ';
      dump_children(node, out, " ");
      out += ')';
      break;
    case kExprSubstring:
      out += "(sub ";
      dump_children(node, out, " ");
      out += ')';
      break;
    case kExprSpecialVar: {
      const auto* word = static_cast<const KEYWORD_REC*>(node->od_pointer());
      out += word != nullptr ? std::string(word->view()) : "?special";
      break;
    }
    case kExprInternalFunction:
      out += std::string("fn") + std::to_string(node->od_int()) + "(";
      dump_children(node, out, ", ");
      out += ')';
      break;
    default:
      out += "(?" + std::to_string(node->optype) + ")";
      break;
  }
  if (node->flags & kExprUminus) out += "!u";
  if (node->flags & kExprFieldExpr) out += "!f";
}

}  // namespace

std::string expr_dump(EXPR_NODE* node) {
  std::string out;
  if (node != nullptr) dump(node, out);
  return out;
}

}  // namespace tv::compiler
