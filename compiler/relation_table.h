// Relations at compile time: the program's relation table (up to 100
// relations of up to 16 tables each, numbered 1.. in declaration order) and
// the DECLARE RELATION parser that fills it. SET RELATION and ASK RELATION
// name a relation by its number; the table layer (tables/relation_join) reads
// the members through relation$info when it joins. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::compiler {

inline constexpr int kRelationMax = 100;        // relations per program
inline constexpr int kRelationMembersMax = 16;  // tables per relation

struct RelationInfo {
  std::string name;              // upper case
  std::vector<int32_t> members;  // table symbols in join order (outermost first)
};

// The number of relations of the program (numbers 1..count).
int relation$count();
// The relation numbered `number`, or null outside 1..count.
const RelationInfo* relation$info(int number);
// The number of the relation called `name` (any case), 0 when none.
int relation$find(std::string_view name);
// relation$new: a new relation called `name` with no members, numbered after
// the last. 0, or 182 TOOMANYRELS when 100 are declared.
int relation$new(std::string_view name, int& number);
// relation$add_member: appends the table symbol to the relation's members; a
// table that is a member already stays where it is. 0, or 183 TOOMANYSTRS
// when the relation has 16 members. REQUIRES: 1 <= number <= relation$count().
int relation$add_member(int number, int32_t table_symbol);

// DECLARE RELATION name: table, table, ... (the words DECLARE RELATION
// consumed). A name declared before gets the new tables added. 1, or 0 after
// a reported compile error (185 without a name, 151 for a name that is not a
// table, 182, 183).
int relation$declare();
// The relation named by the current token (consumed) for SET/ASK RELATION:
// 1 and its number, or 0 after compile error 185 NEEDREL.
int relation$name_operand(int32_t& number);

// Registers the new-program reset of the relation table.
void install_relation_parsers();

}  // namespace tv::compiler
