// Extract lists over structures: EXTRACT, SORT, END EXTRACT, CANCEL EXTRACT
// and FOR EACH on the structure's collected and active collections.
#include "tables/extract_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/program_state.h"
#include "kdx/change_count.h"
#include "kdx/key_compare.h"
#include "runtime/status_codes.h"
#include "numeric/real_format.h"
#include "tables/channel_link.h"
#include "tables/collection.h"
#include "tables/field_convert.h"
#include "tables/record_ops.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

constexpr size_t kPositionMax = 100;  // bytes of a record position in an entry
constexpr int kPartialMatch = 99;

// The sort specification and entry buffer of one structure's extract.
//
// Record images (record files whose reads take no record lock): each row of
// the collected list may carry, after the extract entry, the record as the
// pass read it (a u32 length, 0 for none, then record_size bytes). FOR EACH
// offers it to the channel, which answers the read with it only while the
// file's write counts still equal `counts`, taken before the pass read any
// record (kdxchan$offer_record, tables/channel_link.h): then no process has
// written the file since, and the image is the record on file. A record is imaged only while the
// counts have not moved and the program has not changed its buffer, so what
// FOR EACH shows is what a read of the file would show.
struct ExtractState {
  CollectionOwner owner;
  std::vector<CollectionSortKey> keys;
  int32_t total_length = 0;   // position length + 1 + every key's length
  int32_t keys_given = 0;     // SORT keys given for the current record
  bool fixed = false;         // a record was collected: the key list may not grow
  std::string entry;          // the entry being built
  bool counts_known = false;  // counts were taken at the start of the first pass
  kdx::KdxWriteCounts counts{};
  const CollectionBlock* imaged_list = nullptr;  // the list whose rows carry images
  int32_t image_offset = 0;   // where a row's image area begins (the entry length)
  std::string row;            // the row being built: entry and image area
};

constexpr int32_t kImageRecordMax = static_cast<int32_t>(channel_link::kOfferRecordMax);

std::unordered_map<const StructureBlock*, std::unique_ptr<ExtractState>> g_states;

// The last structure looked up and its state (SORT BY and the collect of
// every record ask for the same one): cleared wherever a state is replaced
// or erased.
const StructureBlock* g_last_block = nullptr;
ExtractState* g_last_state = nullptr;

ExtractState& state_of(StructureBlock* b) {
  if (b == g_last_block) return *g_last_state;
  auto& p = g_states[b];
  if (!p) p = std::make_unique<ExtractState>();
  g_last_block = b;
  g_last_state = p.get();
  return *p;
}

void forget_last_state() {
  g_last_block = nullptr;
  g_last_state = nullptr;
}

void fresh_state(StructureBlock* b) {
  forget_last_state();
  auto& p = g_states[b];
  p = std::make_unique<ExtractState>();
}

CollectionBlock*& collected(StructureBlock* b) { return reinterpret_cast<CollectionBlock*&>(b->collected_list); }
CollectionBlock*& active(StructureBlock* b) { return reinterpret_cast<CollectionBlock*&>(b->active_list); }

void set_extracted(int32_t n) { builtins::extract_counters().collected = n; }
void set_pointer(const CollectionBlock* c) { builtins::extract_counters().pointer = c ? c->current : 0; }

int with_name(const StructureBlock* b, int st) {
  if (st != 0) struct$set_error_text(b->structure_name);
  return st;
}

runtime::ChannelBlock* channel_block(const StructureBlock* b) {
  return b->channel >= 0 ? runtime::valid_lun(b->channel) : nullptr;
}


void free_active(StructureBlock* b) {
  (void)collection$free(&active(b));
  b->state_flags = static_cast<uint8_t>(b->state_flags & ~kStateReextract);
}

// Sorts a list whose rows were added since its last sort.
int sort_pending(CollectionBlock* c) {
  if (!(c->flags & kCollectionUnsorted)) return 0;
  const int st = (c->flags & kCollectionInMemory) ? collection$sort_memory(c) : collection$sort_spill(c);
  if (st == 0) c->flags = static_cast<uint8_t>(c->flags & ~kCollectionUnsorted);
  return st;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const FieldDef* find_field(const StructureBlock* b, std::string_view name) {
  const std::string want = upper(name);
  for (const auto& f : b->fields)
    if (f->view() == want) return f.get();
  return nullptr;
}

LanguageValue language_value(const interp::KeyValue& k) {
  LanguageValue v;
  v.value_class = k.cls == 0 ? kClassString : k.cls;
  v.integer = k.integer;
  v.real = k.real;
  v.text = k.text;
  return v;
}

// A key value as the text a MongoDB search takes.
std::string key_value_text(const interp::KeyValue& k) {
  if (k.cls == kClassInteger) return std::to_string(k.integer);
  if (k.cls == kClassReal) {
    char buffer[64] = {};
    int width = 44;
    if (!numeric::real_to_text(width, buffer, k.real, 16, 0)) return "0";
    return std::string(buffer, static_cast<size_t>(width));
  }
  return std::string(k.text);
}

// Keyed positioning: the channel's key set from a field and its values.
int find_key(StructureBlock* b, const interp::ExtractRequest& r) {
  const FieldDef* f = find_field(b, r.key_field);
  if (f == nullptr) {
    struct$set_error_text(r.key_field);
    return status::BADFIELD;
  }
  if (f->key_number < 0) return status::NOTAKEY;
  const bool partial = r.key_kind == kPartialMatch;
  if (partial && f->data_type != kTypeCH && f->data_type != kTypeUN) return status::PARTONLYCH;
  runtime::ChannelBlock* c = b->channel >= 0 ? runtime::valid_lun(b->channel) : nullptr;
  if (c == nullptr) return (b->table_flags & kTableDefinitionOnly) ? 0 : status::FILENOTOPEN;
  c->key_flags = static_cast<uint8_t>(c->key_flags & ~2u);
  c->partial_key_length = 9999;
  if (r.key.cls == kClassString && (f->data_type == kTypeCH || f->data_type == kTypeUN) &&
      !(f->attributes & (kAttrRj | kAttrZf))) {
    size_t n = r.key.text.size();
    if (f->data_type == kTypeCH) n = std::min(n, r.key.text.find('\0'));
    c->partial_key_length = static_cast<int16_t>(std::min<size_t>(n, static_cast<size_t>(f->length)));
    c->key_flags |= 2;
  }
  const size_t len = static_cast<size_t>(std::max(f->length, 0));
  std::string key(len, ' '), end(len, ' ');
  int st = 0;
  if (b->engine_type == kEngineMongo) {
    // A collection is searched by the values as texts, not as record bytes.
    key = key_value_text(r.key);
    end = key_value_text(r.range_end);
  } else {
    st = field$from_value(key.data(), *f, language_value(r.key));
    if (st == 0) st = field$from_value(end.data(), *f, language_value(r.range_end));
  }
  if (st != 0) return st;
  runtime::ChannelBlock* cb = nullptr;
  st = channel_link::lun$set_key(&cb, b->channel, f->key_number, key, end, partial ? kPartialMatch : 0,
                             r.equality ? 1 : 0);
  if (st != 0) return st;
  return channel_link::lun$find(cb);
}

// The current record's position behind its length byte; 315 without one.
int position_part(int32_t slot, std::string* out) {
  std::string pos;
  if (int st = struct$current_position(slot, &pos); st != 0) return st;
  if (pos.empty() || pos.size() > kPositionMax) return status::NOCURREC;
  out->assign(1, static_cast<char>(pos.size()));
  out->append(pos);
  return 0;
}

// The entry's position part, as position_part gives it, written at the start
// of s.entry (at least total_length bytes, NULs after it) without copies:
// the same checks as struct$current_position, 315 for no position.
int entry_position(StructureBlock* b, ExtractState& s) {
  struct$set_error_text("");
  if (b->table_flags & kTableDefinitionOnly) {
    b->state_flags |= kStateCurrent;
    return status::NOCURREC;
  }
  if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
  const runtime::ChannelBlock* c = channel_block(b);
  if (c == nullptr || c->current_address == nullptr || c->cursize <= 0 ||
      static_cast<size_t>(c->cursize) > kPositionMax)
    return status::NOCURREC;
  const auto n = static_cast<int32_t>(c->cursize) + 1;
  if (s.total_length == 0) s.total_length = n;
  s.entry.assign(static_cast<size_t>(std::max(s.total_length, n)), '\0');
  s.entry[0] = static_cast<char>(n - 1);
  std::memcpy(s.entry.data() + 1, c->current_address, static_cast<size_t>(n - 1));
  return 0;
}

// Reads the next entry of a list and positions the structure on its record.
int step_list(int32_t slot, CollectionBlock* list) {
  if (int st = sort_pending(list); st != 0) return st;
  std::string row;
  if (int st = collection$get(list, &row); st != 0) return st;
  set_pointer(list);
  const size_t n = row.empty() ? 0 : static_cast<unsigned char>(row[0]);
  if (n + 1 > row.size()) return status::BUGCHECK;
  return struct$position_by_id(slot, std::string_view(row).substr(1, n));
}

// FOR EACH's step: as step_list, offering the row's record image (when the
// list carries them) to the channel for the read that positions on it.
int step_for_each(int32_t slot, StructureBlock* b, CollectionBlock* list) {
  const ExtractState* s = nullptr;
  if (b == g_last_block) {
    s = g_last_state;
  } else if (auto it = g_states.find(b); it != g_states.end()) {
    s = it->second.get();
  }
  if (s == nullptr || s->imaged_list != list || list->recsize != s->image_offset + 4 + b->record_size ||
      !(list->flags & kCollectionInMemory)) {
    return step_list(slot, list);
  }
  if (int st = sort_pending(list); st != 0) return st;
  std::string_view row;
  if (int st = collection$get_row(list, &row); st != 0) return st;
  set_pointer(list);
  const size_t n = row.empty() ? 0 : static_cast<unsigned char>(row[0]);
  if (n + 1 > row.size()) return status::BUGCHECK;
  uint32_t length = 0;
  std::memcpy(&length, row.data() + s->image_offset, 4);
  runtime::ChannelBlock* c = channel_block(b);
  if (length != 0 && length <= static_cast<uint32_t>(b->record_size))
    channel_link::kdxchan$offer_record(c, s->counts, row.substr(static_cast<size_t>(s->image_offset) + 4, length));
  const int st = struct$position_by_id(slot, row.substr(1, n));
  channel_link::kdxchan$offer_record(c, s->counts, {});   // withdrawn if no read took it
  return st;
}

}  // namespace

int struct$extract_start(int32_t slot, const interp::ExtractRequest& r) {
  StructureBlock* b = nullptr;
  struct$set_error_text("");
  if (int st = struct$slot(slot, &b); st != 0) return st;
  if (b->read_level < b->security_level) return with_name(b, status::NOACCESS);
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableKeyedPositioning);
  b->extract_size = r.size;
  b->query_text = r.query;
  b->field_list_text.clear();
  for (char ch : r.field_list)
    if (ch != ' ' && ch != '\t') b->field_list_text += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  b->key_text = r.set_text;
  b->linked_structure = r.linked_slot > 0 ? struct$block(r.linked_slot) : nullptr;
  // (1) keep the collected list and append, or start counting afresh.
  if (r.keep_collected && collected(b) != nullptr) {
    if (int st = collection$seek_end(collected(b)); st != 0) return st;
  } else if (!r.keep_collected) {
    b->extracted_count = 0;
  }
  set_extracted(b->extracted_count);
  // (2) the previous pass's list goes.
  free_active(b);
  if (r.reextract) b->state_flags |= kStateReextract;
  // (3) REEXTRACT steps through the previous extract's records.
  if (r.reextract) {
    CollectionBlock* list = collected(b);
    if (list == nullptr) return status::NOEXTRACT;
    if (int st = sort_pending(list); st != 0) return st;
    list->current = 0;
    active(b) = list;
    collected(b) = nullptr;
    b->extracted_count = 0;
  }
  // (4) a fresh sort specification unless the keys are kept.
  const bool fresh = !r.keep_collected || g_states.find(b) == g_states.end();
  if (fresh) fresh_state(b);
  ExtractState& s = state_of(b);
  s.keys_given = 0;
  // (6) a changed record is written before the pass.
  if (struct$write_back(b) != 0) return with_name(b, status::PUTFAILED);
  if (fresh && b->record_size > 0 && b->record_size <= kImageRecordMax)
    s.counts_known = channel_link::kdxchan$write_counts(channel_block(b), &s.counts);
  if (b->table_flags & kTableDefinitionOnly) return 0;
  if (b->channel < 0) return status::FILENOTOPEN;
  if (!r.query.empty()) return channel_link::lun$find(runtime::valid_lun(b->channel));
  if (r.key_kind != 0) {
    b->table_flags |= kTableKeyedPositioning;
    return find_key(b, r);
  }
  channel_link::lun$clear_key(b->channel);
  return channel_link::lun$rewind(b->channel);
}

int struct$extract_next(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  int st = 0;
  if (active(b) != nullptr) {
    for (;;) {
      st = step_list(slot, active(b));
      // A record deleted since the previous extract is passed over.
      if (st == status::NORECORD || st == status::FILENOTFOUND) continue;
      break;
    }
  } else {
    st = struct$read_current(b);
  }
  if (st != 0) return st;
  if (b->table_flags & kTableReleaseAfterRead) (void)struct$free_lock(b);
  return 0;
}

int struct$extract_sort_by(int32_t slot, bool ascending, const interp::KeyValue& key) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  ExtractState& s = state_of(b);
  uint16_t type = kdx::KDX_DT_CHAR;
  std::string_view bytes = key.text;   // the key's bytes, read before the call returns
  if (key.cls == kClassInteger) {
    type = kdx::KDX_DT_LONGWORD;
    bytes = std::string_view(reinterpret_cast<const char*>(&key.integer), 4);
  } else if (key.cls == kClassReal) {
    type = kdx::KDX_DT_R128;
    bytes = std::string_view(reinterpret_cast<const char*>(&key.real), 16);
  }
  if (bytes.size() > static_cast<size_t>(kCollectionMaxRow)) return status::INCONSORT;
  const auto length = static_cast<uint16_t>(bytes.size());
  if (s.keys_given == 0)
    if (int st = entry_position(b, s); st != 0) return st;
  const uint16_t descending = ascending ? 0 : 1;
  if (s.fixed) {
    if (static_cast<size_t>(s.keys_given) >= s.keys.size()) return status::INCONSORT;
    const CollectionSortKey& k = s.keys[static_cast<size_t>(s.keys_given)];
    if (k.data_type != type || k.descending != descending || k.length != length) return status::INCONSORT;
  } else if (static_cast<size_t>(s.keys_given) >= s.keys.size()) {
    s.keys.push_back({type, descending, static_cast<uint16_t>(s.total_length), length});
    s.total_length += length;
  } else {
    // A later record of the first pass before any was collected: the same key again.
    const CollectionSortKey& k = s.keys[static_cast<size_t>(s.keys_given)];
    if (k.data_type != type || k.descending != descending || k.length != length) return status::INCONSORT;
  }
  const CollectionSortKey& k = s.keys[static_cast<size_t>(s.keys_given)];
  if (s.entry.size() < static_cast<size_t>(s.total_length)) s.entry.resize(static_cast<size_t>(s.total_length), '\0');
  std::memcpy(s.entry.data() + k.offset, bytes.data(), bytes.size());
  ++s.keys_given;
  return 0;
}

int struct$extract_collect(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  ExtractState& s = state_of(b);
  if (s.keys_given != static_cast<int32_t>(s.keys.size())) return status::BADSORT;
  const bool has_keys = !s.keys.empty();
  if (has_keys) s.fixed = true;
  s.keys_given = 0;
  if (!(b->state_flags & kStateCurrent)) return 0;
  if (!has_keys) {
    if (int st = position_part(slot, &s.entry); st != 0) return st;
    s.total_length = static_cast<int32_t>(s.entry.size());
  }
  const auto cursize = static_cast<int32_t>(static_cast<unsigned char>(s.entry[0]) + 1);
  if (b->extracted_count == 0) {
    s.owner.memory_setting = b->extract_size;
    s.owner.sort_keys = s.keys.empty() ? nullptr : s.keys.data();
    s.owner.sort_key_count = static_cast<int32_t>(s.keys.size());
    const bool images = s.counts_known && b->record_size <= kImageRecordMax;
    const int32_t recsize = s.total_length + (images ? 4 + b->record_size : 0);
    s.imaged_list = nullptr;
    if (int st = collection$restart(&collected(b), &s.owner, cursize, recsize, false); st != 0) {
      (void)struct$close(slot);
      return st;
    }
    if (images) {
      s.imaged_list = collected(b);
      s.image_offset = s.total_length;
    }
  }
  CollectionBlock* list = collected(b);
  std::string_view row(s.entry.data(), static_cast<size_t>(s.total_length));
  if (s.imaged_list == list && list->recsize == s.image_offset + 4 + b->record_size &&
      s.total_length == s.image_offset) {
    // The image: the record as read, unless the counts moved since the pass
    // began or the program changed the buffer (length 0: read it again).
    // Every byte is written below: the entry, the length, the record's bytes
    // and NULs after them (the buffer is only sized here, not cleared).
    s.row.resize(static_cast<size_t>(list->recsize));
    std::memcpy(s.row.data(), s.entry.data(), static_cast<size_t>(s.total_length));
    kdx::KdxWriteCounts now;
    uint32_t length = 0;
    if (!(b->state_flags & (kStateChanged | kStateGroupChanged)) &&
        channel_link::kdxchan$write_counts(channel_block(b), &now) && now == s.counts) {
      length = static_cast<uint32_t>(std::clamp(b->current_record_length, 0, b->record_size));
      std::memcpy(s.row.data() + s.image_offset + 4, b->record_buffer.data(), length);
    }
    std::memcpy(s.row.data() + s.image_offset, &length, 4);
    const size_t used = static_cast<size_t>(s.image_offset) + 4 + length;
    std::memset(s.row.data() + used, 0, s.row.size() - used);
    row = s.row;
  }
  if (int st = collection$put(list, row); st != 0) return st;
  ++b->extracted_count;
  return 0;
}

int struct$extract_end(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  if (int st = struct$unlock(slot, 0, 0); st != 0) return st;
  b->state_flags = static_cast<uint8_t>(b->state_flags & ~kStateCurrent);
  b->query_text.clear();
  b->field_list_text.clear();
  b->key_text.clear();
  b->linked_structure = nullptr;
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableKeyedPositioning);
  if (b->channel >= 0) channel_link::lun$clear_key(b->channel);
  free_active(b);
  ExtractState& s = state_of(b);
  if (b->extracted_count == 0 || collected(b) == nullptr) {
    s.owner.memory_setting = b->extract_size;
    const int32_t size = std::max<int32_t>(s.total_length, 1);
    if (int st = collection$restart(&collected(b), &s.owner, size, size, false); st != 0) return st;
  }
  CollectionBlock* list = collected(b);
  list->flags = static_cast<uint8_t>(list->flags & ~kCollectionOpen);
  list->current = -99;
  set_extracted(b->extracted_count);
  return 0;
}

int struct$reset_access(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  if (int st = struct$unlock(slot, 0, 0); st != 0) return st;
  if (b->channel >= 0) channel_link::lun$clear_key(b->channel);
  free_active(b);
  if (CollectionBlock* list = collected(b)) list->current = -99;
  b->extracted_count = 0;
  set_extracted(0);
  ExtractState& s = state_of(b);
  s.fixed = false;
  s.keys.clear();
  s.total_length = 0;
  s.keys_given = 0;
  return 0;
}

int struct$for_each_begin(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  CollectionBlock* list = collected(b);
  if (list == nullptr) return status::NEVER_EXTRACTED;
  list->current = 0;
  return 0;
}

int struct$for_each_next(int32_t slot) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  CollectionBlock* list = collected(b);
  if (b->extracted_count == 0 || list == nullptr) return status::EOFINP;
  if (struct$write_back(b) != 0) return with_name(b, status::PUTFAILED);
  for (;;) {
    b->state_flags = static_cast<uint8_t>(b->state_flags & ~kStateCurrent);
    const int st = step_for_each(slot, b, list);
    if (st == status::EOFINP || (st != 0 && st != status::NORECORD && st != status::FILENOTFOUND)) {
      list->current = -99;
      return st;
    }
    if (st == 0 && (b->state_flags & kStateCurrent)) break;
  }
  if (b->table_flags & kTableReleaseAfterRead) (void)struct$free_lock(b);
  return 0;
}

int struct$find_by_key(int32_t slot, std::string_view field, const interp::KeyValue& value, bool partial) {
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  if (int st = struct$unlock(slot, 0, 0); st != 0) return st;
  const FieldDef* f = find_field(b, field);
  if (f == nullptr) {
    struct$set_error_text(field);
    return status::BADFIELD;
  }
  if (f->read_level < b->security_level) return with_name(b, status::NOACCESS);
  if (struct$write_back(b) != 0) return with_name(b, status::PUTFAILED);
  b->table_flags |= kTableKeyedPositioning;
  b->linked_structure = nullptr;
  b->extract_flags = static_cast<uint8_t>(b->extract_flags & ~2u);
  interp::ExtractRequest r;
  r.key_kind = partial ? kPartialMatch : 1;
  r.key_field.assign(field);
  r.key = value;
  r.range_end = value;
  r.equality = !partial;
  int st = find_key(b, r);
  auto done = [&] {
    b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableKeyedPositioning);
    b->extract_flags = static_cast<uint8_t>(b->extract_flags & ~2u);
    b->key_text.clear();
    if (b->channel >= 0) channel_link::lun$clear_key(b->channel);
  };
  if (st == status::NOTAKEY) {
    done();
    return st;
  }
  if (st == 0) st = struct$read_current(b);
  if (st == 0) {
    if (b->table_flags & kTableReleaseAfterRead) (void)struct$free_lock(b);
    set_extracted(1);
    done();
    return 0;
  }
  (void)struct$unlock(slot, 0, 0);
  set_extracted(0);
  b->state_flags = static_cast<uint8_t>(b->state_flags & ~kStateCurrent);
  done();
  return st == status::FILETMO || st == status::PARTONLYCH || st == status::FILEERROR ? st : 0;
}

void struct$free_lists(StructureBlock* b) {
  (void)collection$free(&active(b));
  (void)collection$free(&collected(b));
  forget_last_state();
  g_states.erase(b);
}

}  // namespace tv::tables
