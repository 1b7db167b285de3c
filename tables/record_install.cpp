// Start-up wiring of the record statements and extract lists: the
// interpreter's record hooks, the run loop's ADD hook and the structure
// layer's write-back and list hooks.
#include "interp/ask_set_hooks.h"
#include "interp/record_handlers.h"
#include "interp/run_loop.h"
#include "tables/extract_list.h"
#include "tables/field_request.h"
#include "tables/record_ops.h"
#include "tables/structure_open.h"

namespace tv::tables {

void install_record_statements() {
  interp::RecordHooks& h = interp::record_hooks();
  h.cancel_add = struct$cancel_add;
  h.end_add = struct$end_add;
  h.delete_record = struct$delete_record;
  h.lock_current = struct$lock_current;
  h.unlock = struct$unlock;
  h.unlock_all = unlock_all_structures_opt;
  h.extract_start = struct$extract_start;
  h.extract_next = struct$extract_next;
  h.extract_sort_by = struct$extract_sort_by;
  h.sort_field_text = struct_sort_field_text;
  h.extract_collect = struct$extract_collect;
  h.extract_end = struct$extract_end;
  h.reset_access = struct$reset_access;
  h.for_each_begin = struct$for_each_begin;
  h.for_each_next = struct$for_each_next;
  h.error_text = [] { return std::string_view(struct$error_text()); };
  interp::run_loop_hooks().struct_begin_add = [](int32_t structure) {
    return struct$begin_add(interp::structure_slot(structure));
  };
  // A long DELAY releases the record locks first, as every wait does.
  interp::structure_ask_hooks().unlock_all_structures = [] { (void)unlock_all_structures(); };
  StructureHooks& s = structure_hooks();
  s.write_back = struct$write_back;
  s.free_lists = struct$free_lists;
}

}  // namespace tv::tables
