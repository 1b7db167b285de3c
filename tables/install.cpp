// The table layer's start-up: the interpreter's hooks for OPEN STRUCTURE,
// CLOSE TABLE, relations, and closing every structure (and dropping the
// relations' entries) at END and at a run's reset; the open tables for the
// debug dump.
#include <string>

#include "interp/debug_dump.h"
#include "interp/dispatch.h"
#include "interp/open_handlers.h"
#include "interp/run_prepare.h"
#include "runtime/program_exit.h"
#include "tables/cluster_store.h"
#include "tables/relation_join.h"
#include "tables/structure_block.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

int open_hook(int* slot, const interp::StructureOpenArgs& a, std::string* error_text) {
  StructureOpenOptions options;
  options.lock = a.lock;
  options.optimize = a.optimize;
  const int st = struct$open(slot, a.name, a.data_file, a.access, a.structure_name, options);
  if (st != 0) *error_text = struct$error_text();
  return st;
}

int close_hook(int slot, std::string* error_text) {
  const int st = struct$close(slot);
  if (st != 0) *error_text = struct$error_text();
  return st;
}

// The debug dump's "tables" section: each open structure with its data file,
// back end, extract count and the state of its current record.
std::string open_tables_text() {
  std::string out;
  for (int slot = 1; slot <= kSlotMax; ++slot) {
    const StructureBlock* b = struct$block(slot);
    if (b == nullptr) continue;
    auto yes = [](bool v) { return v ? "yes" : "no"; };
    out += "Table " + b->structure_name + " (slot " + std::to_string(slot) + "): " + b->data_name + ", kind " +
           std::to_string(b->engine_type) + "\n";
    out += "  extracted: " + std::to_string(b->extracted_count) +
           "  current record: " + yes((b->state_flags & kStateCurrent) != 0) +
           "  changed: " + yes((b->state_flags & kStateChanged) != 0) +
           "  locked: " + yes((b->state_flags & kStateLocked) != 0) + "\n";
  }
  return out;
}

}  // namespace

void install_structures() {
  install_clusters();
  interp::structure_open_hooks().open = open_hook;
  interp::structure_open_hooks().close = close_hook;
  interp::end_hooks().close_all_structures = [] { (void)close_all_structures(); };
  interp::dump_hooks().data_files = open_tables_text;
  install_relations();
  // A new run starts without joined entries: they name records of the
  // structures closed here.
  interp::run_reset_hooks().close_all_structures = [] {
    relations$free();
    (void)close_all_structures();
  };
  // A run that ends by an error or EXIT still closes its record files.
  (void)runtime::add_shutdown_step(runtime::ShutdownStage::kCloseStructures, [] { (void)close_all_structures(); });
}

}  // namespace tv::tables
