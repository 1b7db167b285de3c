// The slot table of structures and the life of a structure block.
#include "tables/structure_block.h"

#include "compiler/symbol_table.h"
#include "runtime/status_codes.h"

namespace tv::tables {

namespace {

std::array<std::unique_ptr<StructureBlock>, kSlotCount> g_slots;
StructureHooks g_hooks;

}  // namespace

StructureHooks& structure_hooks() { return g_hooks; }

int struct$alloc_slot(int* slot_out) {
  for (int slot = 1; slot <= kSlotMax; ++slot) {
    if (g_slots[slot]) continue;
    g_slots[slot] = std::make_unique<StructureBlock>();
    *slot_out = slot;
    return 0;
  }
  return status::TOOMANYFILES;
}

int struct$name_in_use(std::string_view name) {
  for (const auto& block : g_slots)
    if (block && block->structure_name == name) return status::ALREADYOPEN;
  return 0;
}

int struct$slot(int slot, StructureBlock** block_out) {
  *block_out = nullptr;
  if (static_cast<unsigned>(slot) > static_cast<unsigned>(kSlotMax)) return status::BUGCHECK;
  if (!g_slots[slot]) return status::FILENOTOPEN;
  *block_out = g_slots[slot].get();
  return 0;
}

StructureBlock* struct$block(int slot) {
  if (static_cast<unsigned>(slot) > static_cast<unsigned>(kSlotMax)) return nullptr;
  return g_slots[slot].get();
}

void struct$free_slot(int slot) {
  if (static_cast<unsigned>(slot) > static_cast<unsigned>(kSlotMax)) return;
  // Every part the block owns (fields with their repeat tables, buffers,
  // texts) is released with it.
  g_slots[slot].reset();
}

int struct$slot_of_symbol(int32_t symref) {
  const compiler::SYMBOL_REC* sym = compiler::symbol$record(symref);
  return sym ? sym->dimensions : 0;
}

int struct$open_count() {
  int n = 0;
  for (const auto& block : g_slots) n += block ? 1 : 0;
  return n;
}

}  // namespace tv::tables
