// Clusters at compile time: the program's cluster table (names, numbers,
// column variables, layouts) and the parsers of CLUSTER, SET CLUSTER, RESET
// CLUSTER, DELETE FROM CLUSTER, ADD CLUSTER, COPY CLUSTER and the cluster
// forms of FOR EACH and EXTRACT/COLLECT. The run-time layer (tables/) reads
// the table through cluster$info. Interpreter thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/pcode.h"

namespace tv::compiler {

inline constexpr int kClusterMax = 512;          // cluster numbers 1..512
inline constexpr size_t kClusterColumnsMax = 255;  // columns per cluster

struct ClusterInfo {
  std::string name;             // qualified name, upper case
  int32_t symbol = -1;          // the cluster-name symbol (storage kind 12)
  bool defined = false;         // declared by CLUSTER (or made by ADD/COLLECT)
  int layout = 0;               // COPY CLUSTER needs equal layouts
  std::vector<int32_t> fields;  // column variables, column i at index i - 1
  CompilePlace first_named;     // the statement that first named it
};

// The number of clusters of the program (numbers 1..count).
int cluster$count();
// The cluster numbered `number`, or null outside 1..count.
const ClusterInfo* cluster$info(int number);
// cluster$define_name: the number of the cluster called `name`, made when
// new. Returns 0, or 152 (the name is another kind of symbol), 52 (too many
// clusters), 54 (the names' text is full).
int cluster$define_name(std::string_view name, int& number);
// The cluster and 1-based column of a column variable; false when the
// symbol is none.
bool cluster$column_of(int32_t symbol_ref, int& cluster, int& column);

// Parsers called by other statement parsers, each with the words before the
// cluster's name consumed; 1, or 0 after a reported compile error.
int cluster$set_statement();     // SET CLUSTER
int cluster$delete_statement();  // DELETE FROM CLUSTER
int cluster$add_statement();     // ADD CLUSTER
int cluster$for_each();          // FOR EACH name when the name is a cluster
int cluster$collect(int opcode); // EXTRACT/COLLECT CLUSTER (122), RECOLLECT/REEXTRACT CLUSTER (125)
// True when the current token names an existing cluster.
bool cluster$at_cluster_name();
// CLUSTER name [, PREALLOCATE n] : fields, or CLUSTER name USING other (the
// CLUSTER statement, and DECLARE CLUSTER with a field list or USING).
int cluster$declare_statement();
// DECLARE CLUSTER name: plain variables named as the cluster's fields; with
// ": fields" or "USING other" after the name, the cluster's declaration.
int cluster$declare_fields();
// A ROUTINE header's parameter that names a cluster (the current token):
// the routine's own cluster of that name, with the named cluster's columns,
// which the routine's body reaches by the bare name. 1, or 0 after a
// reported error.
int cluster$declare_parameter();
// A call's whole-cluster argument: the current token names the caller's
// cluster (consumed); `formal_name` is the routine's cluster, qualified.
// Gives both numbers; 1, or 0 after a reported error (48 when their columns
// differ; a routine whose header comes later is checked after the compile).
int cluster$call_argument(std::string_view formal_name, int& formal, int& caller);
// The cluster being declared (0 none) and the add of one field to it.
int cluster$add_field(int cluster, int32_t ref, int column);

// The cluster named by the current token (consumed), made when new: its
// number, or 0 after a reported compile error.
int parse_cluster_name();

// Registers CLUSTER INPUT (and INPUT CLUSTER), WRITE CLUSTER and PRINT
// CLUSTER (compiler/cluster_io_parser.cpp).
void install_cluster_io_parsers();

// Registers CLUSTER, COPY CLUSTER and RESET CLUSTER, the post-compile report
// of clusters named but never declared, and the new-program reset.
void install_cluster_parsers();

}  // namespace tv::compiler
