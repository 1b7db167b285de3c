// Extract lists: EXTRACT reads a structure's records (all, a key range, a
// back-end query or the previous extract's records), the program's block
// decides per record, and END EXTRACT collects each chosen record's position,
// with its SORT keys, into a collection (tables/collection.h); FOR EACH then
// steps through it (sorted when keys were given), positioning the structure on
// each record in turn; records deleted since the extract are skipped.
// Extract entry: byte 0 the position length n (at most 100), bytes 1..n the
// position, then each sort key's bytes at its offset. Over a record file whose
// reads take no record lock, a row also carries the record as the pass read it,
// which FOR EACH offers to the channel in place of a read while no process has
// written the file since (extract_list.cpp, ExtractState).
// Callers: the extract statement handlers through interp::record_hooks().
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/record_handlers.h"
#include "tables/structure_block.h"

namespace tv::tables {

// struct$extract_start: EXTRACT (or REEXTRACT) begins: lists readied, a
// changed record written back (247), the channel positioned by the key, the
// query or a rewind. 334, 317 NOEXTRACT, 316 NOTAKEY, 76 PARTONLYCH, the
// channel's statuses.
[[nodiscard]] int struct$extract_start(int32_t slot, const interp::ExtractRequest& request);
// struct$extract_next: the next record of the pass; 245 ends it.
[[nodiscard]] int struct$extract_next(int32_t slot);
// struct$extract_sort_by: one SORT key of the current record. 315, 338 INCONSORT.
[[nodiscard]] int struct$extract_sort_by(int32_t slot, bool ascending, const interp::KeyValue& key);
// struct$extract_collect: collects the current record (END EXTRACT). 337 BADSORT.
[[nodiscard]] int struct$extract_collect(int32_t slot);
// struct$extract_end: readies the collected list; _EXTRACTED = its count.
[[nodiscard]] int struct$extract_end(int32_t slot);
// struct$reset_access: CANCEL EXTRACT: the extract is dropped.
[[nodiscard]] int struct$reset_access(int32_t slot);
// struct$for_each_begin / struct$for_each_next: FOR EACH over the collected
// list. 318 NEVER_EXTRACTED before any EXTRACT; 245 ends the loop.
[[nodiscard]] int struct$for_each_begin(int32_t slot);
[[nodiscard]] int struct$for_each_next(int32_t slot);
// struct$find_by_key: SET STRUCTURE ... KEY: the record whose key field holds
// the value (PARTIAL: begins with it) becomes current. 316 NOTAKEY, 334, 247,
// 76, 324, 301; a key that is not found answers 0 with _EXTRACTED 0 and no
// current record.
[[nodiscard]] int struct$find_by_key(int32_t slot, std::string_view field, const interp::KeyValue& value,
                                     bool partial);
// Frees a block's lists and sort state (CLOSE, program end).
void struct$free_lists(StructureBlock* block);

}  // namespace tv::tables
