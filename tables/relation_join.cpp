// Relations: the join of a relation's tables into a list of entries, and the
// steps through it.
//
// Invariants:
// (1) An entry is the members' positions in member order, member k at the sum
//     of the position lengths of members 1..k-1; the lengths are those of the
//     members' channels when the join ran and are kept with the entries.
// (2) The entries are kept in the order the join found them (the list has no
//     sort keys), so entry n is the n-th true combination of the walk.
// (3) After a join that failed or raised, the relation has no entries.
// (4) Each open structure is stepped by one member only: a member whose table
//     name was bound to the structure of an earlier member (SET TABLE ... ID)
//     is that member again, with no part of its own (length kSameTable).
//     Stepping one channel as two members would never end the walk.
#include "tables/relation_join.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "builtins/program_state.h"
#include "compiler/compile_options.h"
#include "compiler/eval_cache.h"
#include "compiler/relation_table.h"
#include "compiler/symbol_table.h"
#include "interp/eval_run.h"
#include "interp/relation_handlers.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/collection.h"
#include "tables/extract_list.h"
#include "tables/record_ops.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

// The run-time side of one relation.
struct RelationState {
  CollectionOwner owner;                 // no sort keys: invariant (2)
  CollectionBlock* entries = nullptr;    // the joined entries, null before a join
  std::vector<int32_t> lengths;          // each member's position length, invariant (1), or kSameTable
  int32_t count = 0;                     // entries of the last join
};

constexpr int32_t kSameTable = -1;   // invariant (4)

std::vector<std::unique_ptr<RelationState>> g_relations;  // relation n at index n - 1

RelationState* state_of(int32_t relation) {
  if (relation < 1 || relation > compiler::kRelationMax) return nullptr;
  if (g_relations.size() < static_cast<size_t>(relation)) g_relations.resize(static_cast<size_t>(relation));
  auto& p = g_relations[static_cast<size_t>(relation - 1)];
  if (!p) p = std::make_unique<RelationState>();
  return p.get();
}

void drop_entries(RelationState& r) {
  (void)collection$free(&r.entries);
  r.lengths.clear();
  r.count = 0;
}

void set_extracted(int32_t n) { builtins::extract_counters().collected = n; }

// One member table during a join.
struct Member {
  int32_t slot = 0;
  StructureBlock* block = nullptr;
  int32_t length = 0;       // bytes of its position in an entry
  bool read_once = false;   // a table without data has one record: its buffer
};

bool definition_only(const Member& m) { return (m.block->table_flags & kTableDefinitionOnly) != 0; }

// Back to the member's first record: its running extract's list, else its
// channel from the start (any key positioning dropped).
int rewind_member(Member& m) {
  m.read_once = false;
  if (auto* list = static_cast<CollectionBlock*>(m.block->active_list)) {
    list->current = 0;
    return 0;
  }
  if (definition_only(m)) return 0;
  if (m.block->channel < 0) return status::FILENOTOPEN;
  channel_link::lun$clear_key(m.block->channel);
  return channel_link::lun$rewind(m.block->channel);
}

// The member's next record (245 at its end), read as EXTRACT reads.
int next_member(Member& m) {
  if (definition_only(m) && m.block->active_list == nullptr) {
    if (m.read_once) return status::EOFINP;
    m.read_once = true;
  }
  return struct$extract_next(m.slot);
}

// The condition's truth for the members' current records.
int condition_holds(runtime::DESC_S* condition, bool* holds) {
  int64_t value = 0;
  if (interp::eval$condition(condition, &value) != 0) return status::NEEDOPND;
  if (value < -2 || value > 1) return status::NOT0OR1;
  *holds = value != 0;
  return 0;
}

// Leaves the members without a current record or lock, as after END EXTRACT.
void release_members(std::vector<Member>& members) {
  for (Member& m : members) {
    if (m.block == nullptr) continue;
    (void)struct$unlock(m.slot, 0, 0);
    m.block->state_flags = static_cast<uint8_t>(m.block->state_flags & ~kStateCurrent);
  }
}

// The walk over every combination, the last member advancing fastest: when a
// member passes its last record it starts again from its first and the
// member before it advances; the walk ends when the first member passes its
// last. Each true combination appends an entry.
int walk(RelationState& r, std::vector<Member>& members, runtime::DESC_S* condition) {
  const size_t n = members.size();
  if (n == 0) return 0;
  for (Member& m : members) {
    if (int st = rewind_member(m); st != 0) return st;
    const int st = next_member(m);
    if (st == status::EOFINP) return 0;   // an empty member: no combination at all
    if (st != 0) return st;
  }
  std::string entry;
  std::string position;
  for (;;) {
    bool holds = false;
    if (int st = condition_holds(condition, &holds); st != 0) return st;
    if (holds) {
      entry.clear();
      for (const Member& m : members) {
        if (int st = struct$current_position(m.slot, &position); st != 0) return st;
        if (position.size() != static_cast<size_t>(m.length)) return status::BADCURRENT;
        entry += position;
      }
      entry.resize(static_cast<size_t>(r.entries->recsize), '\0');
      if (int st = collection$put(r.entries, entry); st != 0) return st;
      ++r.count;
    }
    size_t k = n;
    for (;;) {
      --k;
      const int st = next_member(members[k]);
      if (st == 0) break;
      if (st != status::EOFINP) return st;
      if (k == 0) return 0;
      if (int rs = rewind_member(members[k]); rs != 0) return rs;
      const int first = next_member(members[k]);
      if (first == status::EOFINP) return 0;   // emptied since the walk began
      if (first != 0) return first;
    }
  }
}

}  // namespace

int relation$open(int32_t relation, runtime::DESC_S* condition) {
  struct$set_error_text("");
  set_extracted(0);
  RelationState* r = state_of(relation);
  const compiler::RelationInfo* info = compiler::relation$info(relation);
  if (r == nullptr || info == nullptr) return status::NEEDREL;
  drop_entries(*r);
  // (1) the members: open, with their position lengths; the walk steps each
  // structure once, invariant (4).
  std::vector<Member> members;
  int32_t entry_length = 0;
  for (const int32_t symbol : info->members) {
    Member m;
    m.slot = struct$slot_of_symbol(symbol);
    if (int st = struct$slot(m.slot, &m.block); st != 0) {
      if (const compiler::SYMBOL_REC* sym = compiler::symbol$record(symbol)) struct$set_error_text(sym->view());
      r->lengths.clear();
      return st;
    }
    bool same = false;
    for (const Member& earlier : members) same = same || earlier.slot == m.slot;
    if (same) {
      r->lengths.push_back(kSameTable);
      continue;
    }
    if (!definition_only(m)) {
      runtime::ChannelBlock* c = m.block->channel >= 0 ? runtime::valid_lun(m.block->channel) : nullptr;
      if (c == nullptr) {
        struct$set_error_text(m.block->structure_name);
        r->lengths.clear();
        return status::FILENOTOPEN;
      }
      m.length = c->cursize;
    }
    r->lengths.push_back(m.length);
    entry_length += m.length;
    members.push_back(m);
  }
  // (2) the condition compiles before any record is read.
  compiler::EvalEntry* compiled = nullptr;
  if (compiler::eval$cache_find(compiled, condition) != 0) {
    r->lengths.clear();
    return status::NEEDOPND;
  }
  // (3) the walk into a fresh list; invariant (3) on every way out.
  const int32_t row = std::max<int32_t>(entry_length, 1);
  if (row > kCollectionMaxRow) return status::INCONSORT;
  if (int st = collection$restart(&r->entries, &r->owner, row, row, true); st != 0) {
    drop_entries(*r);
    return st;
  }
  struct Cleanup {
    RelationState& r;
    std::vector<Member>& members;
    bool kept = false;
    ~Cleanup() {
      release_members(members);
      if (!kept) {
        drop_entries(r);
        set_extracted(0);
      }
    }
  } cleanup{*r, members};
  int st = walk(*r, members, condition);
  if (st == status::EOFINP) st = 0;
  if (st != 0) return st;
  cleanup.kept = true;
  r->entries->current = 0;   // before the first entry
  set_extracted(r->count);
  return 0;
}

int relation$next(int32_t relation, int32_t entry) {
  struct$set_error_text("");
  set_extracted(0);
  RelationState* r = state_of(relation);
  const compiler::RelationInfo* info = compiler::relation$info(relation);
  if (r == nullptr || info == nullptr) return status::NEEDREL;
  CollectionBlock* list = r->entries;
  if (list == nullptr || entry < 0) return 0;
  std::string row;
  const int read = entry > 0 ? collection$seek(list, &row, entry) : collection$get(list, &row);
  // A step past the last entry leaves the list at its end, so that the next
  // step finds nothing either (until one by number).
  if (read == status::EOFINP) list->current = list->maxcount;
  builtins::extract_counters().pointer = list->current;
  if (read != 0) return 0;   // past the last entry: the program sees _EXTRACTED 0
  size_t at = 0;
  for (size_t k = 0; k < info->members.size() && k < r->lengths.size(); ++k) {
    if (r->lengths[k] == kSameTable) continue;
    const auto length = static_cast<size_t>(r->lengths[k]);
    const int32_t slot = struct$slot_of_symbol(info->members[k]);
    StructureBlock* b = nullptr;
    if (int st = struct$slot(slot, &b); st != 0) {
      if (const compiler::SYMBOL_REC* sym = compiler::symbol$record(info->members[k]))
        struct$set_error_text(sym->view());
      return st;
    }
    if (int st = struct$position_by_id(slot, std::string_view(row).substr(at, length)); st != 0) {
      if (struct$error_text().empty()) struct$set_error_text(b->structure_name);
      return st;
    }
    at += length;
  }
  set_extracted(1);
  return 0;
}

int32_t relation$ask(int32_t relation, int selector) {
  if (relation < 1 || static_cast<size_t>(relation) > g_relations.size()) return 0;
  const RelationState* r = g_relations[static_cast<size_t>(relation - 1)].get();
  if (r == nullptr || r->entries == nullptr) return 0;
  if (selector == 0) return r->count;
  return std::max<int32_t>(r->entries->current, 0);
}

void relations$free() {
  for (auto& r : g_relations)
    if (r) drop_entries(*r);
  g_relations.clear();
}

const char* relation$error_text() { return struct$error_text().c_str(); }

void install_relations() {
  interp::RelationHooks& h = interp::relation_hooks();
  h.open = relation$open;
  h.next = relation$next;
  h.ask = relation$ask;
  h.error_text = relation$error_text;
  compiler::program$add_new_hook(relations$free);
}

}  // namespace tv::tables
