// ASK TABLE [FIELD] and SET TABLE at run time: the interpreter's hooks that
// find the structure (by its symbol or by a name text) and run the option
// handlers of field_request.h, and the SET TABLE options.
#include <algorithm>
#include <cstring>

#include "builtins/program_state.h"
#include "compiler/symbol_table.h"
#include "interp/ask_set_hooks.h"
#include "interp/structure_set_handler.h"
#include "runtime/dynamic_value.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/collection.h"
#include "tables/extract_list.h"
#include "tables/field_request.h"
#include "tables/mongo_hooks.h"
#include "tables/record_ops.h"
#include "tables/structure_open.h"

namespace tv::tables {

namespace {

// The value of a symbol reference as a language value (texts copied).
struct OwnedValue {
  LanguageValue value;
  std::string text;
  int64_t sid = 0;
};

OwnedValue value_of(int32_t ref) {
  OwnedValue o;
  o.value.value_class = kClassString;
  if (ref < 0) return o;
  compiler::SYMBOL_REC* s = compiler::symbol$record(ref);
  if (s == nullptr || s->value == compiler::kNoStorage || s->value == nullptr) return o;
  int type = s->dtype;
  auto* d = static_cast<runtime::DESC_S*>(s->value);
  if (type == compiler::kDynamic) {
    type = d->dynamic_type == 0 ? int{runtime::kDtypeString} : int{d->dynamic_type};
    if (type == runtime::kDtypeInteger) {
      o.value = LanguageValue{kClassInteger, runtime::dynamic_integer(d), {}, {}};
      return o;
    }
    if (type == runtime::kDtypeReal) {
      o.value.value_class = kClassReal;
      std::memcpy(&o.value.real, &d->length, sizeof o.value.real);
      return o;
    }
  } else if (type == runtime::kDtypeInteger) {
    o.value.value_class = kClassInteger;
    std::memcpy(&o.value.integer, s->value, 4);
    return o;
  } else if (type == runtime::kDtypeReal) {
    o.value.value_class = kClassReal;
    std::memcpy(&o.value.real, s->value, sizeof o.value.real);
    return o;
  }
  int32_t n = 0;
  char* t = nullptr;
  runtime::str$text(d, &n, &t);
  o.text.assign(t ? t : "", size_t(n));
  o.sid = runtime::descriptor_serial(d);
  o.value.text = o.text;
  return o;
}

int32_t integer_of(int32_t ref) {
  const OwnedValue o = value_of(ref);
  switch (o.value.value_class) {
    case kClassInteger: return o.value.integer;
    case kClassReal: {
      int32_t n = 0;
      return numeric::real_to_integer(o.value.real, n) ? n : 0;
    }
    default: return std::atoi(o.text.c_str());
  }
}

// The slot of a structure operand: its symbol's slot, or the structure a
// STRING value names (cached per instruction).
int slot_of(int32_t structure, bool named, int32_t* cached_slot, int* slot_out) {
  if (structure == -1) {
    *slot_out = 0;
    return 0;
  }
  if (!named) {
    *slot_out = struct$slot_of_symbol(structure);
    return 0;
  }
  const OwnedValue name = value_of(structure);
  int32_t symref = -1;
  const int st = struct$lookup_name(name.text, -1, slot_out, &symref);
  if (st == 0 && cached_slot) *cached_slot = *slot_out;
  return st;
}

bool text_item(int item) { return item == 0 || item == 3 || item == 9 || item == 13 || item == 14 || item == 17 || item == 18; }
bool text_field_item(int item) {
  return (item >= 1 && item <= 9) || item == 17 || (item >= 20 && item <= 23);
}

void answer(bool is_text, const std::string& text, int32_t number, std::string* text_out, int32_t* number_out) {
  if (text_out) *text_out = is_text ? text : std::to_string(number);
  if (number_out) *number_out = is_text ? std::atoi(text.c_str()) : number;
}

int ask_structure(compiler::AskStructureOperands& ops, std::string* text, int32_t* number) {
  int slot = 0;
  int32_t cached = ops.cached_slot;
  if (int st = slot_of(ops.structure, ops.named, &cached, &slot); st != 0) return st;
  ops.cached_slot = cached;
  std::string t;
  int32_t n = 0;
  const bool is_text = text_item(ops.item);
  const int st = is_text ? struct$ask_attribute(&t, slot, ops.item) : struct$ask_channel(&n, ops.item, slot);
  if (st != 0) return st;
  answer(is_text, t, n, text, number);
  return 0;
}

int ask_field(compiler::AskFieldOperands& ops, std::string* text, int32_t* number) {
  int slot = 0;
  int32_t cached = ops.cached_slot;
  if (int st = slot_of(ops.structure, ops.flags & 1, &cached, &slot); st != 0) return st;
  ops.cached_slot = cached;
  const OwnedValue field = value_of(ops.field);
  FieldCache cache;
  std::memcpy(&cache, ops.lookup, sizeof cache);
  std::string t;
  int32_t n = 0;
  const bool is_text = text_field_item(ops.item);
  const int st = is_text ? struct$ask_field_attribute(&t, ops.item, slot, field.value, field.sid, &cache)
                         : struct$ask_field_number(&n, ops.item, slot, field.value, field.sid, &cache);
  std::memcpy(ops.lookup, &cache, sizeof cache);
  if (st != 0) return st;
  answer(is_text, t, n, text, number);
  return 0;
}

void set_extracted(int32_t n) { builtins::extract_counters().collected = n; }

// SET TABLE ..., DATA: the current record's bytes become the text (cut or
// zero-padded to the record size) and the record is marked changed.
int set_record_text(StructureBlock* b, std::string_view text) {
  if (!(b->state_flags & kStateCurrent) && !(b->table_flags & kTableDefinitionOnly)) return status::NOCURREC;
  if (b->write_level < b->security_level) return status::NOACCESS;
  if (b->table_flags & kTableDefinitionOnly) {
    b->state_flags = uint8_t((b->state_flags | kStateCurrent) & ~kStateChanged);
  } else if (b->access_mode == 3) {
    return status::NOTOUTPUT;
  }
  const size_t size = std::min(size_t(std::max(b->record_size, 0)), b->record_buffer.size());
  std::fill(b->record_buffer.begin(), b->record_buffer.begin() + ptrdiff_t(size), '\0');
  std::memcpy(b->record_buffer.data(), text.data(), std::min(size, text.size()));
  if (!(b->table_flags & kTableDefinitionOnly)) b->state_flags |= kStateChanged;
  return 0;
}

// SET TABLE ...[, FIELD f]: DATA [JSON] text on a MongoDB table: the text is
// kept for the next update or END ADD, as the whole document or as the
// field's value (other kinds: 270).
int struct$mongo_set_json(int slot, StructureBlock* b, const compiler::SetStructureOperands& ops) {
  if (b->engine_type != kEngineMongo || mongo_hooks().set_json == nullptr) return status::NOTYETSUP;
  if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
  if (b->write_level < b->security_level) return status::NOACCESS;
  if (b->access_mode == 3) return status::NOTOUTPUT;
  if (b->channel_link == nullptr) return status::FILENOTOPEN;
  std::string name;
  if (ops.field >= 0) {
    const OwnedValue field = value_of(ops.field);
    FieldDef* f = nullptr;
    if (int st = struct$resolve_field(b, field.value, field.sid, &f, nullptr); st != 0) return st;
    if (!(b->state_flags & (kStateLocked | kStateHeld)))
      if (int st = struct$lock_current(slot, 0); st != 0) return st;
    name = mongo_field_name(*f);
  }
  if (int st = mongo_hooks().set_json(b->channel_link, value_of(ops.value).text, name); st != 0) return st;
  b->state_flags |= kStateChanged;
  return 0;
}

// SET TABLE ...: POINTER n: the n-th entry of the collected list (sorted
// first when rows came since its last sort) positions the table on its
// record; _POINTER follows the list. Failures are not reported.
void set_pointer(int slot, StructureBlock* b, int32_t n) {
  auto* list = static_cast<CollectionBlock*>(b->collected_list);
  if (list == nullptr || n < 1) return;
  if (list->flags & kCollectionUnsorted) {
    const int st = (list->flags & kCollectionInMemory) ? collection$sort_memory(list) : collection$sort_spill(list);
    if (st != 0) return;
    list->flags = static_cast<uint8_t>(list->flags & ~kCollectionUnsorted);
  }
  std::string row;
  if (collection$seek(list, &row, n) != 0) return;
  builtins::extract_counters().pointer = list->current;
  // An entry: its position's length in byte 0, then the position.
  const size_t length = row.empty() ? 0 : static_cast<unsigned char>(row[0]);
  if (length == 0 || length + 1 > row.size()) return;
  if (struct$position_by_id(slot, std::string_view(row).substr(1, length)) == 0) set_extracted(1);
}

// SET TABLE ...: EXPRESSION text (10) or no option (11): the query (for the
// back ends that take one) is kept while the table is rewound and its first
// record read. The end of the data counts as success with _EXTRACTED 0.
int set_query(StructureBlock* b, const compiler::SetStructureOperands& ops, StructureBlock* second) {
  if (b->read_level < b->security_level) return status::NOACCESS;
  if (struct$write_back(b) != 0) return status::PUTFAILED;
  b->key_text = ops.set_value >= 0 ? value_of(ops.set_value).text : std::string();
  b->linked_structure = second;
  if (ops.option == 10) b->query_text = value_of(ops.value).text;
  int st = 0;
  if (b->channel >= 0) {
    channel_link::lun$clear_key(b->channel);
    st = channel_link::lun$rewind(b->channel);
  }
  b->table_flags |= kTableKeyedPositioning;
  if (st == 0) st = struct$read_current(b);
  if (st == 0 && (b->table_flags & kTableReleaseAfterRead)) st = struct$free_lock(b);
  b->key_text.clear();
  b->query_text.clear();
  b->linked_structure = nullptr;
  b->table_flags = static_cast<uint8_t>(b->table_flags & ~kTableKeyedPositioning);
  if (st == status::EOFINP) {
    set_extracted(0);
    return 0;
  }
  if (st == 0) set_extracted(1);
  return st;
}

int set_structure(compiler::SetStructureOperands& ops, std::string* error_text) {
  int slot = 0;
  if (int st = slot_of(ops.structure, ops.flags & compiler::kSetStrNamed, nullptr, &slot); st != 0) {
    *error_text = "";
    return st;
  }
  StructureBlock* b = struct$block(slot);
  StructureBlock* second = nullptr;
  int second_slot = 0;
  if (ops.second != -1) {
    if (int st = slot_of(ops.second, ops.flags & compiler::kSetStrUsingNamed, nullptr, &second_slot); st != 0) {
      *error_text = "";
      return st;
    }
    second = struct$block(second_slot);
    if (second == nullptr) {
      *error_text = "";
      return status::FILENOTOPEN;
    }
  }
  auto raised = [&](int st) {
    if (st != 0) *error_text = b ? struct$error_text().empty() ? b->structure_name : struct$error_text() : "";
    return st;
  };
  struct$set_error_text(b ? b->structure_name : "");
  switch (ops.option) {
    case 0: {  // CURRENT
      if (b == nullptr) return raised(status::FILENOTOPEN);
      if (b->read_level < b->security_level) return raised(status::NOACCESS);
      const OwnedValue v = value_of(ops.value);
      int st = struct$position_by_id(slot, v.text);
      if (st == 0 && !v.text.empty()) {
        set_extracted(1);
        if (b->table_flags & kTableReleaseAfterRead) st = struct$free_lock(b);
      }
      return raised(st);
    }
    case 2: {  // ID: the structure symbol is bound to the identifier's slot
      const OwnedValue v = value_of(ops.value);
      int to = 0;
      if (int st = struct$decode_id(v.text, &to); st != 0) {
        *error_text = b ? b->structure_name : "";
        return st;
      }
      if (ops.structure >= 0 && !(ops.flags & compiler::kSetStrNamed)) {
        if (compiler::SYMBOL_REC* s = compiler::symbol$record(ops.structure)) s->dimensions = uint16_t(to);
      }
      return 0;
    }
    case 3:  // POINTER n: failures are ignored
      if (b != nullptr) set_pointer(slot, b, integer_of(ops.value));
      return 0;
    case 4: {  // RECORD n: failures are ignored
      if (b == nullptr || b->channel < 0) return 0;
      if (struct$write_back(b) != 0) return 0;
      const int32_t n = integer_of(ops.value);
      if (n > 0 && channel_link::lun$seek_record(b->channel, n) == 0 && struct$read_current(b) == 0) {
        if (b->table_flags & kTableReleaseAfterRead) (void)struct$free_lock(b);
        set_extracted(1);
      }
      return 0;
    }
    case 5:
    case 6:
    case 9: {  // ROW, COLUMN, TIMEOUT: handed to the data channel; results ignored
      if (b == nullptr) return 0;
      const int32_t n = integer_of(ops.value);
      if (ops.option == 9) b->control_value = n;
      if (b->channel >= 0) {
        channel_link::ControlArgument arg;
        arg.value = n;
        (void)channel_link::channel_control(b->channel, ops.option == 5 ? 40 : ops.option == 6 ? 41 : 5, arg);
      }
      return 0;
    }
    case 7:  // OWNEROF: kept for the back end
      if (b != nullptr) b->option_text = value_of(ops.value).text;
      return 0;
    case 8: {  // DATA
      if (b == nullptr) return raised(status::FILENOTOPEN);
      // A MongoDB document is always a JSON text.
      if ((ops.flags & compiler::kSetStrJson) || b->engine_type == kEngineMongo)
        return raised(struct$mongo_set_json(slot, b, ops));
      return raised(set_record_text(b, value_of(ops.value).text));
    }
    case 1: {  // KEY, PARTIAL KEY: positions this table, or the USING one
      if (b == nullptr) return raised(status::FILENOTOPEN);
      StructureBlock* target = second ? second : b;
      const OwnedValue field = value_of(ops.field);
      FieldDef* f = nullptr;
      if (int st = struct$resolve_field(target, field.value, 0, &f, nullptr); st != 0) {
        *error_text = target->structure_name + " (" + field.text + ")";
        return st;
      }
      const OwnedValue key = value_of(ops.value);
      interp::KeyValue k;
      k.cls = key.value.value_class;
      k.integer = key.value.integer;
      k.real = key.value.real;
      k.text = key.text;
      const int st = struct$find_by_key(second ? second_slot : slot, f->view(), k, ops.flags & compiler::kSetStrPartial);
      if (st != 0) *error_text = struct$error_text().empty() ? target->structure_name : struct$error_text();
      return st;
    }
    case 10:
    case 11:  // EXPRESSION, no option
      if (b == nullptr) return raised(status::FILENOTOPEN);
      return raised(set_query(b, ops, second));
    case 12: {  // EXTRACTED 0: the extract is dropped
      if (integer_of(ops.value) != 0) return raised(status::NOTYETSUP);
      if (b == nullptr) return raised(status::FILENOTOPEN);
      return raised(struct$reset_access(slot));
    }
    default:
      return raised(status::NOTYETSUP);
  }
}

}  // namespace

void install_structure_ask_set() {
  interp::structure_ask_hooks().ask_structure = ask_structure;
  interp::structure_ask_hooks().ask_field = ask_field;
  interp::structure_set_hooks().set_structure = set_structure;
}

}  // namespace tv::tables
