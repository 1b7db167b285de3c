// The relation table of the program being compiled and DECLARE RELATION.
#include "compiler/relation_table.h"

#include <algorithm>

#include "compiler/compile_error.h"
#include "compiler/compile_options.h"
#include "compiler/internal.h"
#include "compiler/next_token.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

std::vector<RelationInfo>& table() {
  static std::vector<RelationInfo> t;  // number n at index n - 1
  return t;
}

}  // namespace

int relation$count() { return static_cast<int>(table().size()); }

const RelationInfo* relation$info(int number) {
  if (number < 1 || number > relation$count()) return nullptr;
  return &table()[static_cast<size_t>(number - 1)];
}

int relation$find(std::string_view name) {
  const std::string want = upper_copy(name);
  const auto& t = table();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].name == want) return static_cast<int>(i) + 1;
  return 0;
}

int relation$new(std::string_view name, int& number) {
  auto& t = table();
  if (t.size() >= static_cast<size_t>(kRelationMax)) return status::TOOMANYRELS;
  t.push_back(RelationInfo{upper_copy(name), {}});
  number = static_cast<int>(t.size());
  return 0;
}

int relation$add_member(int number, int32_t table_symbol) {
  RelationInfo& r = table()[static_cast<size_t>(number - 1)];
  // One table stands once in a relation: the join steps each member through
  // its own table, so a second place for the same table could never differ.
  if (std::find(r.members.begin(), r.members.end(), table_symbol) != r.members.end()) return 0;
  if (r.members.size() >= static_cast<size_t>(kRelationMembersMax)) return status::TOOMANYSTRS;
  r.members.push_back(table_symbol);
  return 0;
}

int relation$declare() {
  TOKEN_REC& t = current_token();
  if (!token$is_name(t)) return compile_error_here(status::NEEDREL);
  const std::string name(t.view());
  const int column = t.column;
  next_token();
  if (!colon$accept()) return compile_error_here(status::EXPCOLON);
  int number = relation$find(name);
  for (;;) {
    const int at = current_token().column;
    int32_t ref = 0;
    if (!token$is_name(current_token()) || table$declare_name(ref) != 0) return compile_error_here(status::NEEDTABLE);
    // Made with its first table, so that no relation is ever without one.
    if (number == 0) {
      if (const int st = relation$new(name, number); st != 0) return compile$error(st, column);
    }
    if (const int st = relation$add_member(number, ref); st != 0) return compile$error(st, at);
    if (stmt$is_end(current_token()) || token$is_else(current_token())) return 1;
    if (!comma$accept()) return compile_error_here(status::EXPCOMMA);
  }
}

int relation$name_operand(int32_t& number) {
  TOKEN_REC& t = current_token();
  const int n = token$is_name(t) ? relation$find(t.view()) : 0;
  if (n == 0) return compile_error_here(status::NEEDREL);
  next_token();
  number = n;
  return 1;
}

void install_relation_parsers() {
  program$add_new_hook([] { table().clear(); });
}

}  // namespace tv::compiler
