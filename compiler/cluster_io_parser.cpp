// The statements that move a cluster's rows in and out of text: CLUSTER INPUT
// (also written INPUT CLUSTER), WRITE CLUSTER and PRINT CLUSTER. Each emits
// one instruction (204, 205, 206) whose operands are value references of the
// options given, -1 for the ones left out.
#include <cstring>
#include <string>

#include "compiler/cluster_operands.h"
#include "compiler/cluster_parser.h"
#include "compiler/compile_error.h"
#include "compiler/next_token.h"
#include "compiler/pcode.h"
#include "compiler/statement_dispatch.h"
#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

constexpr int kWordAll = 1, kWordField = 69, kWordHeaders = 78, kWordJson = 89, kWordName = 107,
              kWordRecord = 147, kWordRow = 159, kWordUnquoted = 193, kWordCluster = 221, kWordData = 228,
              kWordExclude = 243, kWordInclude = 264, kWordInput = 265, kWordList = 272, kWordPrint = 292,
              kWordWrite = 339, kWordMatch = 423, kWordTab = 518;
constexpr int16_t kOpClusterInput = 204, kOpWriteCluster = 205, kOpPrintCluster = 206;

// An option's value: the expression's reference stored by `set`. 0 after an
// error. (The operand structs are packed: no references to their members.)
template <class Set>
int option_value(int dtype, Set set) {
  int32_t ref = -1;
  if (!compile$expression(dtype, ref)) return 0;
  set(ref);
  return 1;
}

// CLUSTER INPUT / INPUT CLUSTER / WRITE CLUSTER source {, option} : name
int input_or_write(bool write) {
  const char* statement = write ? "WRITE CLUSTER" : "CLUSTER INPUT";
  ClusterInputOperands ops{};
  ops.channel = ops.include = ops.exclude = ops.match = ops.field = ops.record = ops.data = ops.name = ops.headers = -1;
  if (keyword$accept(kWordName)) {
    if (!option_value(kString, [&](int32_t r) { ops.name = r; })) return 0;
  } else if (!write && keyword$accept(kWordData)) {
    if (!option_value(kString, [&](int32_t r) { ops.data = r; })) return 0;
  } else if (token$accept_class(TK_HASH)) {
    if (!option_value(kInteger, [&](int32_t r) { ops.channel = r; })) return 0;
  } else {
    return compile_error_here(status::SYNERR,
                              write ? "WRITE CLUSTER expects NAME or '#'" : "CLUSTER INPUT expects NAME, DATA or '#'");
  }
  while (comma$accept()) {
    TOKEN_REC& t = current_token();
    if (keyword$accept(kWordTab)) ops.flags |= kClusterTab;
    else if (keyword$accept(kWordJson)) ops.flags |= kClusterJson;
    else if (keyword$accept(kWordInclude)) { if (!option_value(kString, [&](int32_t r) { ops.include = r; })) return 0; }
    else if (keyword$accept(kWordExclude)) { if (!option_value(kString, [&](int32_t r) { ops.exclude = r; })) return 0; }
    else if (keyword$accept(kWordMatch)) { if (!option_value(kString, [&](int32_t r) { ops.match = r; })) return 0; }
    else if (keyword$accept(kWordField)) { if (!option_value(kString, [&](int32_t r) { ops.field = r; })) return 0; }
    else if (keyword$accept(kWordRecord)) { if (!option_value(kString, [&](int32_t r) { ops.record = r; })) return 0; }
    else if (keyword$accept(kWordHeaders)) { if (!option_value(kInteger, [&](int32_t r) { ops.headers = r; })) return 0; }
    else
      return compile_error_here(status::SYNERR,
                                std::string(statement) + " has an unknown option: " + std::string(t.view()));
  }
  if (ops.include >= 0 && ops.exclude >= 0) return compile_error_here(status::BAD_INCLUDE_EXCLUDE);
  if (!token$accept_class(TK_COLON)) return compile_error_here(status::EXPCOMMACOLON);
  const int n = parse_cluster_name();
  if (n == 0) return 0;
  ops.cluster = n;
  if (!stmt$is_end()) return compile_error_here(status::SYNERR);
  return emit$operands(write ? kOpWriteCluster : kOpClusterInput, ops);
}

int cluster_input() { return input_or_write(false); }
int write_cluster() { return input_or_write(true); }

// PRINT CLUSTER name [NAME file | # channel] {, option} [: ALL | ROW n | LIST]
int print_cluster() {
  const int n = parse_cluster_name();
  if (n == 0) return 0;
  PrintClusterOperands ops{};
  ops.cluster = n;
  ops.channel = ops.include = ops.exclude = ops.field = ops.record = ops.name = ops.headers = ops.row = -1;
  auto target = [&ops]() -> int {
    if (keyword$accept(kWordName)) return option_value(kString, [&](int32_t r) { ops.name = r; });
    if (token$accept_class(TK_HASH)) return option_value(kInteger, [&](int32_t r) { ops.channel = r; });
    return -1;
  };
  if (target() == 0) return 0;
  while (comma$accept()) {
    TOKEN_REC& t = current_token();
    const int to = target();
    if (to == 0) return 0;
    if (to == 1) continue;
    if (keyword$accept(kWordTab)) ops.tab = 1;
    else if (keyword$accept(kWordList)) ops.list = 1;
    else if (keyword$accept(kWordUnquoted)) ops.unquoted = 1;
    else if (keyword$accept(kWordInclude)) { if (!option_value(kString, [&](int32_t r) { ops.include = r; })) return 0; }
    else if (keyword$accept(kWordExclude)) { if (!option_value(kString, [&](int32_t r) { ops.exclude = r; })) return 0; }
    else if (keyword$accept(kWordField)) { if (!option_value(kString, [&](int32_t r) { ops.field = r; })) return 0; }
    else if (keyword$accept(kWordRecord)) { if (!option_value(kString, [&](int32_t r) { ops.record = r; })) return 0; }
    else if (keyword$accept(kWordHeaders)) { if (!option_value(kString, [&](int32_t r) { ops.headers = r; })) return 0; }
    else return compile_error_here(status::SYNERR, "PRINT CLUSTER has an unknown option: " + std::string(t.view()));
  }
  if (ops.include >= 0 && ops.exclude >= 0) return compile_error_here(status::BAD_INCLUDE_EXCLUDE);
  if (token$accept_class(TK_COLON)) {
    TOKEN_REC& t = current_token();
    if (keyword$accept(kWordAll)) {
      ops.all = 1;
    } else if (keyword$accept(kWordRow)) {
      if (!option_value(kInteger, [&](int32_t r) { ops.row = r; })) return 0;
    } else if (keyword$accept(kWordList)) {
      // ": LIST" is the readable dump of every row.
      ops.list = 1;
      ops.all = 1;
    } else {
      return compile_error_here(status::SYNERR, "PRINT CLUSTER has an unknown option: " + std::string(t.view()));
    }
  }
  if (!stmt$is_end()) return compile_error_here(status::SYNERR);
  return emit$operands(kOpPrintCluster, ops);
}

}  // namespace

void install_cluster_io_parsers() {
  register_statement_form(kWordCluster, kWordInput, &cluster_input);
  register_statement_form(kWordInput, kWordCluster, &cluster_input);
  register_statement_form(kWordWrite, kWordCluster, &write_cluster);
  register_statement_form(kWordPrint, kWordCluster, &print_cluster);
}

}  // namespace tv::compiler
