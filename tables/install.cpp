// The table layer's start-up: the interpreter's hooks for OPEN STRUCTURE,
// CLOSE TABLE, relations, and closing every structure (and dropping the
// relations' entries) at END and at a run's reset.
#include <string>

#include "interp/dispatch.h"
#include "interp/open_handlers.h"
#include "interp/run_prepare.h"
#include "runtime/program_exit.h"
#include "tables/cluster_store.h"
#include "tables/relation_join.h"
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

}  // namespace

void install_structures() {
  install_clusters();
  interp::structure_open_hooks().open = open_hook;
  interp::structure_open_hooks().close = close_hook;
  interp::end_hooks().close_all_structures = [] { (void)close_all_structures(); };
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
