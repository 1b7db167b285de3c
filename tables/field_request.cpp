// Field requests (reading and storing structure fields), field lookup by
// number and by name, structure lookup by name and identifier, and the ASK
// STRUCTURE option handlers.
#include "tables/field_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler/expr_code.h"
#include "compiler/symbol_table.h"
#include "interp/evaluator.h"
#include "interp/print_handlers.h"
#include "numeric/real.h"
#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "runtime/dynamic_value.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
#include "tables/channel_link.h"
#include "tables/collection.h"
#include "tables/mongo_hooks.h"
#include "tables/record_ops.h"
#include "tables/structure_open.h"
#include "tables/table_definition.h"

namespace tv::tables {

namespace {

using numeric::REAL;
using runtime::DESC_S;

int32_t get_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool reaches(int32_t level, int32_t security) { return level >= security; }

// The value of a symbol (typed or dynamic) as a LanguageValue; *sid gets a
// string's SID (0 for numbers). The text stays valid while the variable is
// not changed.
LanguageValue symbol_operand(int32_t ref, int64_t* sid) {
  LanguageValue v;
  if (sid) *sid = 0;
  compiler::SYMBOL_REC* s = compiler::symbol_record_fast(ref);
  if (s == nullptr || s->value == compiler::kNoStorage || s->value == nullptr) {
    v.value_class = kClassString;
    return v;
  }
  int type = s->dtype;
  DESC_S* d = nullptr;
  if (type == compiler::kDynamic) {
    d = static_cast<DESC_S*>(s->value);
    type = d->dynamic_type == 0 ? int{runtime::kDtypeString} : int{d->dynamic_type};
    if (type == runtime::kDtypeInteger) {
      v.value_class = kClassInteger;
      v.integer = runtime::dynamic_integer(d);
      return v;
    }
    if (type == runtime::kDtypeReal) {
      v.value_class = kClassReal;
      std::memcpy(&v.real, &d->length, sizeof v.real);
      return v;
    }
  } else if (type == runtime::kDtypeInteger) {
    v.value_class = kClassInteger;
    std::memcpy(&v.integer, s->value, 4);
    return v;
  } else if (type == runtime::kDtypeReal) {
    v.value_class = kClassReal;
    std::memcpy(&v.real, s->value, sizeof v.real);
    return v;
  } else {
    d = static_cast<DESC_S*>(s->value);
  }
  v.value_class = kClassString;
  int32_t n = 0;
  char* t = nullptr;
  if (d->dynamic_type == 0 || d->dynamic_type == runtime::kDtypeString || s->dtype != compiler::kDynamic)
    runtime::str$text(d, &n, &t);
  v.text = std::string_view(t ? t : "", size_t(n));
  if (sid) *sid = runtime::descriptor_serial(d);
  return v;
}

// An occurrence index operand as an INTEGER (REALs rounded; texts must be
// decimal numbers). 0, 204 INTERR or 255 DYNDTPMISMATCH with its text.
int index_value(int32_t ref, int32_t* out) {
  const LanguageValue v = symbol_operand(ref, nullptr);
  switch (v.value_class) {
    case kClassInteger: *out = v.integer; return 0;
    case kClassReal: return numeric::real_to_integer(v.real, *out) ? 0 : status::INTERR;
    default: {
      std::string_view t = v.text;
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
      while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
      size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
      bool ok = i < t.size() && t.size() - i <= 9;
      for (size_t k = i; ok && k < t.size(); ++k) ok = t[k] >= '0' && t[k] <= '9';
      if (!ok) {
        struct$set_error_text("Numeric expected, got string \"" + std::string(v.text) + "\"");
        return status::DYNDTPMISMATCH;
      }
      *out = std::stoi(std::string(t));
      return 0;
    }
  }
}

// The error text "name(detail)" or "name (detail)".
void set_field_text(const StructureBlock* b, std::string_view detail, bool spaced) {
  struct$set_error_text(b->structure_name + (spaced ? " (" : "(") + std::string(detail) + ")");
}

std::string operand_text(const LanguageValue& v) {
  switch (v.value_class) {
    case kClassInteger: return std::to_string(v.integer);
    case kClassReal: {
      char buf[65];
      int width = 64;
      return numeric::real_to_text(width, buf, v.real, 16, 0) ? std::string(buf, size_t(width)) : "?";
    }
    default: return std::string(v.text);
  }
}

// Decodes the field designator of a request block: the operand value (its
// SID for the cache) and whether it is a name written into the block.
struct Designator {
  LanguageValue value;
  int64_t sid = 0;
  bool by_name = false;  // a name text in the block
};

Designator designator_of(const uint8_t* blk, int op) {
  Designator d;
  if (op == kFieldGetNumber) {
    d.value = LanguageValue{kClassInteger, get_i32(blk + compiler::kFieldBlockField), {}, {}};
  } else if (op == kFieldFetchName || op == kFieldStoreName || op == kFieldGetName) {
    d.by_name = true;
    d.value.value_class = kClassString;
    d.value.text = std::string_view(reinterpret_cast<const char*>(blk + compiler::kFieldBlockField + 1),
                                    blk[compiler::kFieldBlockField]);
    d.sid = -1;  // a name in the code never changes
  } else {
    d.value = symbol_operand(get_i32(blk + compiler::kFieldBlockField), &d.sid);
  }
  return d;
}

// Resolves a request's field with the block's cache (bytes 8..23 of the work
// area) and sets the error text of a failure.
int request_field(StructureBlock* b, uint8_t* blk, const Designator& d, FieldDef** f) {
  FieldCache cache;
  std::memcpy(&cache, blk + 8, sizeof cache);
  const int st = struct$resolve_field(b, d.value, d.sid, f, &cache);
  std::memcpy(blk + 8, &cache, sizeof cache);
  if (st == status::BADFIELD || d.by_name || d.value.value_class == kClassString) {
    if (st != 0) set_field_text(b, operand_text(d.value), d.by_name || d.value.value_class == kClassString);
  } else if (st != 0) {
    struct$set_error_text("");
  }
  return st;
}

int block_of_request(const uint8_t* blk, StructureBlock** b) {
  const int slot = struct$slot_of_symbol(get_i32(blk + compiler::kFieldBlockStructure));
  const int st = struct$slot(slot, b);
  if (st != 0) struct$set_error_text("");
  return st;
}

// Stores the register into a variable: a dynamic one takes the register's
// class, a typed one is converted to its own type first.
int store_result(int32_t ref, int32_t* type_out) {
  compiler::SYMBOL_REC* s = compiler::symbol_record_fast(ref);
  if (s == nullptr || s->value == compiler::kNoStorage) return status::BUGCHECK;
  if (s->dtype != compiler::kDynamic) {
    const int st = field$to_class(s->dtype);
    if (st != 0) return st;
    const FieldValue& r = field$register();
    *type_out = s->dtype;
    switch (s->dtype) {
      case runtime::kDtypeInteger: std::memcpy(s->value, &r.integer, 4); return 0;
      case runtime::kDtypeReal: std::memcpy(s->value, &r.real, sizeof r.real); return 0;
      default:
        return runtime::str$copy_text(static_cast<DESC_S*>(s->value), int32_t(r.text.size()), r.text.data());
    }
  }
  *type_out = field$register().value_class;
  return field$get_result(static_cast<DESC_S*>(s->value));
}

}  // namespace

// ============================================================ lookups

int struct$field_by_index(StructureBlock* b, int32_t n, FieldDef** out) {
  if (n < 1 || n > b->field_count()) return status::BADFIELD;
  *out = b->fields[size_t(n - 1)].get();
  return 0;
}

int32_t struct$field_number(const StructureBlock* b, const FieldDef* f) {
  for (size_t i = 0; i < b->fields.size(); ++i)
    if (b->fields[i].get() == f) return int32_t(i + 1);
  return 0;
}

// struct$add_field_by_name: a name the MongoDB table's default document holds
// becomes a text field of the structure from now on. 0, or 266.
int struct$add_field_by_name(StructureBlock* b, std::string_view name, FieldDef** out) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  if (name.empty() || b->channel_link == nullptr || mongo_hooks().field_value_by_name == nullptr ||
      b->field_count() >= kMaxFields)
    return status::BADFIELD;
  auto f = std::make_unique<FieldDef>();
  const size_t n = std::min<size_t>(name.size(), 253);
  for (size_t i = 0; i < n; ++i) f->name[i] = fold(name[i]);
  f->name_length = uint8_t(n);
  f->data_type = 3;
  f->value_class = kClassString;
  f->value_buffer_class = kClassString;
  f->read_level = f->write_level = 'N';
  f->key_number = -1;
  f->connector_flags |= 2;
  if (mongo_hooks().field_value_by_name(b->channel_link, f.get()) != 0) return status::BADFIELD;
  *out = f.get();
  b->fields.push_back(std::move(f));
  return 0;
}

int struct$find_field(StructureBlock* b, std::string_view name, FieldDef** out) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\0'))
    name.remove_suffix(1);
  if (const size_t dollar = name.find('$'); dollar != std::string_view::npos && dollar + 1 < name.size())
    name.remove_prefix(dollar + 1);
  if (name.size() > 254) return status::BADFIELD;  // no field name is that long
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  for (const std::unique_ptr<FieldDef>& f : b->fields) {
    const std::string_view n = f->view();
    if (n.size() != name.size()) continue;
    bool equal = true;
    for (size_t i = 0; equal && i < n.size(); ++i) equal = n[i] == name[i] || fold(n[i]) == fold(name[i]);
    if (equal) {
      *out = f.get();
      return 0;
    }
  }
  // A MongoDB table also has the fields of its default document.
  if (b->engine_type == kEngineMongo) return struct$add_field_by_name(b, name, out);
  return status::BADFIELD;
}

int struct$resolve_field(StructureBlock* b, const LanguageValue& operand, int64_t sid, FieldDef** out,
                         FieldCache* cache) {
  switch (operand.value_class) {
    case kClassInteger: return struct$field_by_index(b, operand.integer, out);
    case kClassReal: {
      int32_t n = 0;
      if (!numeric::real_to_integer(operand.real, n)) return status::BADFIELD;
      return struct$field_by_index(b, n, out);
    }
    case kClassString: {
      if (cache && sid != 0 && cache->sid == sid && cache->stamp == b->definition_stamp && cache->index > 0 &&
          cache->index <= b->field_count()) {
        *out = b->fields[size_t(cache->index - 1)].get();
        return 0;
      }
      const int st = struct$find_field(b, operand.text, out);
      if (cache) {
        *cache = FieldCache{};
        if (st == 0) *cache = FieldCache{sid, b->definition_stamp, struct$field_number(b, *out)};
      }
      return st;
    }
    default:
      return status::DYNDTPMISMATCH;
  }
}

int struct$lookup_name(std::string_view name, int32_t hint, int* slot_out, int32_t* symref_out) {
  std::string upper(name);
  while (!upper.empty() && upper.back() == ' ') upper.pop_back();
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (hint >= 0) {
    if (const compiler::SYMBOL_REC* s = compiler::symbol$record(hint); s && s->view() == upper) {
      *symref_out = hint;
      *slot_out = s->dimensions;
      return 0;
    }
  }
  if (!compiler::program$exists()) return status::NOSUCHSTR;
  compiler::NameTable& table = compiler::current_program().symbols;
  int32_t index = 0;
  if (!compiler::symtab$search(table, upper, index)) return status::NOSUCHSTR;
  const int32_t ref = table.index[size_t(index)];
  const compiler::SYMBOL_REC* s = table.symbol(ref);
  if (s->storage_kind != compiler::kStorageTable) return status::NOSUCHSTR;
  *symref_out = ref;
  *slot_out = s->dimensions;
  return 0;
}

std::string struct$encode_id(int slot) {
  std::string id(8, '\0');
  const uint32_t words[2] = {kStructureIdMagic, static_cast<uint32_t>(slot)};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) id[size_t(4 * w + i)] = char(words[w] >> (8 * i));
  return id;
}

int struct$decode_id(std::string_view id, int* slot_out) {
  if (id.empty()) return status::FILENOTOPEN;
  auto word = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(id[at + size_t(i)]);
    return v;
  };
  if (id.size() != 8 || word(0) != kStructureIdMagic) return status::STRIDCORRUPT;
  const uint32_t slot = word(4);
  if (slot > uint32_t(kSlotMax)) return status::STRIDCORRUPT;
  *slot_out = int(slot);
  return 0;
}

// ============================================================ field requests

namespace {

// A MongoDB field not stored since the last read takes its value from the
// current document first (not while a record is being added: it has none yet).
int mongo_fetch(StructureBlock* b, FieldDef* f) {
  if (b->engine_type != kEngineMongo || (f->key_flags & kKeyFlagStored) || (b->table_flags & kTableAdding)) return 0;
  if (b->channel_link == nullptr || mongo_hooks().field_value == nullptr) return 0;
  return mongo_hooks().field_value(b->channel_link, f);
}

}  // namespace

int struct$field_request(uint8_t* blk, int32_t* type_out) {
  int16_t op;
  std::memcpy(&op, blk, 2);
  if (op != kFieldFetchRef && op != kFieldFetchName && op != kFieldGetRef && op != kFieldGetName &&
      op != kFieldGetNumber) {
    struct$set_error_text("Invalid structure field request block expcode:" + std::to_string(op & 0xFF));
    return status::BUGCHECK;
  }
  StructureBlock* b = nullptr;
  if (int st = block_of_request(blk, &b); st != 0) return st;
  const Designator d = designator_of(blk, op);
  FieldDef* f = nullptr;
  if (int st = request_field(b, blk, d, &f); st != 0) return st;
  const bool definition_only = b->table_flags & kTableDefinitionOnly;
  int32_t length = definition_only ? b->record_size : b->current_record_length;
  if (!definition_only && !(b->state_flags & kStateCurrent)) {
    struct$set_error_text(b->structure_name);
    return status::NOCURREC;
  }
  if (!reaches(b->read_level, b->security_level) || !reaches(f->read_level, b->security_level)) {
    struct$set_error_text(b->structure_name);
    return status::NOACCESS;
  }
  const bool buffered = b->engine_type == kEngineMongo || b->engine_type == kEngineCsv;
  if (int st = mongo_fetch(b, f); st != 0) {
    set_field_text(b, f->view(), true);
    return st;
  }
  if (!buffered && length < f->position) {
    char text[64];
    std::snprintf(text, sizeof text, "Position: %d, Readlen: %d", f->position + 1, length);
    set_field_text(b, text, true);
    return status::BADFIELD_OUTSIDE;
  }
  length = std::min<int32_t>(length, int32_t(b->record_buffer.size()));
  int32_t wanted = get_i32(blk + compiler::kFieldBlockType);
  if (wanted == -1) wanted = kClassString;
  else if (wanted < 1 || wanted > 3) wanted = f->value_class != 0 ? f->value_class : field$value_class(*f);
  int32_t occurrence = 0;
  const int32_t first_index = get_i32(blk + compiler::kFieldBlockOption1);
  if (first_index != -1) {
    if (int st = index_value(first_index, &occurrence); st != 0) return st;
    if (occurrence < 0) {
      set_field_text(b, f->view(), true);
      return status::BADOCCUR;
    }
  }
  std::string detail;
  int st = field$to_value(b, length, b->record_buffer.data(), *f, occurrence, wanted == kClassString ? 1 : 0,
                          &detail);
  if (st == 0) st = field$to_class(wanted);
  if (st == 0) st = store_result(get_i32(blk + compiler::kFieldBlockResult), type_out);
  if (st != 0) set_field_text(b, detail.empty() ? std::string(f->view()) : detail, true);
  return st;
}

int struct_sort_field_text(uint8_t* blk, std::string* text) {
  // Only what struct$field_request would answer with the field's own bytes:
  // a request by reference without an occurrence, a current record of a
  // record file read by this program, a character field without number or
  // date attributes, read as text. Anything else, error or not, declines.
  int16_t op;
  std::memcpy(&op, blk, 2);
  if (op != kFieldGetRef || get_i32(blk + compiler::kFieldBlockOption1) != -1) return 0;
  StructureBlock* b = struct$block(struct$slot_of_symbol(get_i32(blk + compiler::kFieldBlockStructure)));
  if (b == nullptr || b->engine_type == kEngineMongo || b->engine_type == kEngineCsv ||
      (b->table_flags & kTableDefinitionOnly) || !(b->state_flags & kStateCurrent) ||
      !reaches(b->read_level, b->security_level))
    return 0;
  const Designator d = designator_of(blk, op);
  FieldCache cache;
  std::memcpy(&cache, blk + 8, sizeof cache);
  FieldDef* f = nullptr;
  const int st = struct$resolve_field(b, d.value, d.sid, &f, &cache);
  std::memcpy(blk + 8, &cache, sizeof cache);
  if (st != 0 || !reaches(f->read_level, b->security_level)) return 0;
  if ((f->data_type != kTypeCH && f->data_type != kTypeUN) || (f->attributes & (kAttrNum | kAttrDate))) return 0;
  int32_t wanted = get_i32(blk + compiler::kFieldBlockType);
  if (wanted == -1) wanted = kClassString;
  else if (wanted < 1 || wanted > 3) wanted = f->value_class != 0 ? f->value_class : field$value_class(*f);
  if (wanted != kClassString) return 0;
  int32_t length = b->current_record_length;
  if (length < f->position) return 0;
  length = std::min<int32_t>(length, int32_t(b->record_buffer.size()));
  // As field$to_value: the field's bytes inside the record; a character
  // field's text ends at its first NUL.
  int64_t n = std::min<int64_t>(std::max(f->length, 0), int64_t(length) - f->position);
  if (n < 0 || f->position < 0) n = 0;
  const char* bytes = b->record_buffer.data() + (n > 0 ? f->position : 0);
  if (f->data_type == kTypeCH && n > 0)
    if (const void* nul = std::memchr(bytes, 0, size_t(n))) n = static_cast<const char*>(nul) - bytes;
  text->assign(bytes, size_t(n));
  return 1;
}

int struct$field_access(uint8_t* blk) {
  int16_t op;
  std::memcpy(&op, blk, 2);
  if (op != kFieldStoreRef && op != kFieldStoreName) {
    struct$set_error_text("Invalid structure field request block expcode:" + std::to_string(op & 0xFF));
    return status::BUGCHECK;
  }
  StructureBlock* b = nullptr;
  if (int st = block_of_request(blk, &b); st != 0) return st;
  const int slot = struct$slot_of_symbol(get_i32(blk + compiler::kFieldBlockStructure));
  const bool definition_only = b->table_flags & kTableDefinitionOnly;
  if (definition_only) b->state_flags |= kStateCurrent;
  struct$set_error_text(b->structure_name);
  if (!reaches(b->update_level, b->security_level)) return status::NOACCESS;
  if (b->access_mode == 3) return status::NOTOUTPUT;
  if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
  if (!(b->state_flags & (kStateLocked | kStateHeld)) && !definition_only) {
    if (int st = struct$lock_current(slot, 0); st != 0) return st;
  }
  const Designator d = designator_of(blk, op);
  FieldDef* f = nullptr;
  if (int st = request_field(b, blk, d, &f); st != 0) return st;
  struct$set_error_text(b->structure_name);
  if (!reaches(f->write_level, b->security_level)) return status::NOACCESS;
  int64_t value_sid = 0;
  const LanguageValue value = symbol_operand(get_i32(blk + compiler::kFieldBlockResult), &value_sid);
  if (b->engine_type == kEngineCsv) return 0;
  std::string detail;
  if (b->engine_type == kEngineMongo) {
    // The value waits in the field's buffer, in the buffer's class, for the next update.
    if (int st = mongo_fetch(b, f); st != 0) return st;
    std::vector<char>& buf = f->value_buffer;
    if (f->value_buffer_class == 0) f->value_buffer_class = f->value_class;
    switch (f->value_buffer_class) {
      case kClassInteger:
      case kClassReal: {
        REAL r{};
        if (value.value_class == kClassString) {
          if (!numeric::val_to_real(r, int(value.text.size()), value.text.data())) return status::CVTERROR;
        } else {
          r = value.value_class == kClassInteger ? REAL{value.integer, 0} : value.real;
        }
        if (f->value_buffer_class == kClassInteger) {
          int32_t n = 0;
          if (!numeric::real_to_integer(r, n)) return status::CVTERROR;
          buf.assign(4, 0);
          std::memcpy(buf.data(), &n, 4);
          f->value_length = 4;
        } else {
          buf.assign(16, 0);
          std::memcpy(buf.data(), &r, 16);
          f->value_length = 16;
        }
        break;
      }
      default: {
        std::string t;
        if (value.value_class == kClassString) {
          t = std::string(value.text);
        } else if (value.value_class == kClassInteger) {
          t = std::to_string(value.integer);
        } else {
          char buf[65];
          int width = 64;
          if (!numeric::real_to_text(width, buf, value.real, 16, 0)) return status::CVTERROR;
          t.assign(buf, size_t(width));
        }
        buf.assign(t.begin(), t.end());
        f->value_length = int32_t(t.size());
        break;
      }
    }
    f->key_flags = uint8_t((f->key_flags | kKeyFlagStored) & ~kKeyFlagStoredClear);
    b->state_flags |= kStateChanged;
    return 0;
  }
  int64_t position = f->position;
  const int32_t first_index = get_i32(blk + compiler::kFieldBlockOption1);
  int32_t n = 0;
  if (first_index != -1) {
    if (int st = index_value(first_index, &n); st != 0) return st;
    if (n < 0) return status::BADOCCUR;
    if (n > 0) position += int64_t(n - 1) * f->length;
  }
  const int64_t room = std::min<int64_t>(b->record_size, int64_t(b->record_buffer.size()));
  if (position < 0 || position + f->length > room) {
    char text[64];
    std::snprintf(text, sizeof text, "Position: %lld, Readlen: %d", static_cast<long long>(position + 1),
                  b->record_size);
    set_field_text(b, text, true);
    return status::BADFIELD_OUTSIDE;
  }
  const int st = field$from_value(b->record_buffer.data() + position, *f, value, &detail);
  if (st != 0) {
    struct$set_error_text(detail.empty() ? std::string(f->view()) : detail);
    return st;
  }
  b->state_flags |= kStateChanged;
  f->key_flags = uint8_t((f->key_flags | kKeyFlagStored) & ~kKeyFlagStoredClear);
  return 0;
}

// ============================================================ ASK STRUCTURE

std::string field$attribute_text(const FieldDef& f) {
  static constexpr const char* kOrders[] = {"YMD", "MDY", "DMY", "D-Y", "M-Y"};
  std::string t;
  auto add = [&](const std::string& part) { t += part + ", "; };
  if (f.attributes & kAttrNum) add(f.scale != 0 ? "NUM:" + std::to_string(f.scale) : "NUM");
  if (f.attributes & kAttrDate) add(std::string("DATE:") + kOrders[f.date_order >= 1 && f.date_order <= 5 ? f.date_order - 1 : 0]);
  if (f.attributes & kAttrRj) add("RJ");
  if (f.attributes & kAttrZf) add("ZF");
  if (f.attributes & kAttrZs) add("ZS");
  if (f.attributes & kAttrUc) add("UC");
  if (f.full_time_flag != 0) add("FULLTIME");
  if (t.empty()) return "NONE";
  t.resize(t.size() - 2);
  return t;
}

int struct$ask_channel(int32_t* out, int option, int slot) {
  *out = 0;
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  auto item = [&](int number) {
    channel_link::ControlArgument arg;
    if (b->channel >= 0 && channel_link::channel_control(b->channel, number, arg) == 0)
      return number == 32 ? static_cast<int32_t>(arg.wide) : arg.value;
    return int32_t{0};
  };
  switch (option) {
    case 1: *out = b->field_count(); break;
    case 2: *out = b->key_field_count; break;
    case 4: *out = b->record_size; break;
    case 5: {
      const auto* list = static_cast<const CollectionBlock*>(b->collected_list);
      *out = list != nullptr && list->current > 0 ? list->current : 0;
      break;
    }
    case 6: *out = b->extracted_count; break;
    case 7: *out = item(78); break;
    case 8: *out = item(29); break;
    case 9: *out = b->channel >= 0 ? item(30) : b->engine_type; break;
    case 10: *out = item(31); break;
    case 11: *out = item(32); break;
    case 12: *out = item(33); break;
    case 19: *out = item(54); break;
    default: break;
  }
  return 0;
}

int struct$ask_attribute(std::string* out, int slot, int option) {
  out->clear();
  StructureBlock* b = struct$block(slot);
  if (option == 3) {
    if (b != nullptr) *out = struct$encode_id(slot);
    return 0;
  }
  if (b == nullptr) return struct$slot(slot, &b);
  auto text_item = [&](int number) {
    channel_link::ControlArgument arg;
    if (b->channel >= 0 && channel_link::channel_control(b->channel, number, arg) == 0) return arg.text;
    return std::string();
  };
  static constexpr const char* kEngines[] = {"ZERO", "RMS",    "USER11", "FASTFILE", "MONGODB", "CSV",  "INGRES",
                                             "RDB",  "DBASE3", "DBMS",   "ADABAS",   "ORACLE",  "KDX",  "ODBC"};
  switch (option) {
    case 0: return struct$current_position(slot, out);
    case 9: {
      const int kind = b->channel_link ? b->channel_link->kind : b->engine_type;
      if (kind >= 0 && kind < 14) *out = kEngines[kind];
      return 0;
    }
    case 13: *out = text_item(35).substr(0, 99); return 0;
    case 14:
      *out = text_item(20);
      if (out->size() > 99) out->resize(99);
      return 0;
    case 17: {
      auto ch = [](int32_t c) { return std::string(1, char(c)); };
      *out = "SECURITY:" + ch(b->security_level) + ", READ:" + ch(b->read_level) + ", WRITE:" + ch(b->write_level) +
             ", UPDATE:" + ch(b->update_level) + ", DELETE:" + ch(b->delete_level);
      return 0;
    }
    case 18:
      struct$set_error_text(b->structure_name);
      if (!reaches(b->write_level, b->security_level)) return status::NOACCESS;
      if (!(b->state_flags & kStateCurrent) && !(b->table_flags & kTableDefinitionOnly)) return status::NOCURREC;
      if (b->engine_type == kEngineMongo && b->channel_link != nullptr && mongo_hooks().json_text != nullptr) {
        if (int st = mongo_hooks().json_text(b->channel_link, {}); st != 0) return st;
        *out = b->json_text;
      } else if (b->engine_type == kEngineMongo || b->engine_type == kEngineCsv) {
        *out = b->json_text;
      } else {
        const int32_t n = std::clamp<int32_t>((b->table_flags & kTableDefinitionOnly) ? b->record_size
                                                                                       : b->current_record_length,
                                              0, int32_t(b->record_buffer.size()));
        out->assign(b->record_buffer.data(), size_t(n));
      }
      return 0;
    default:
      return 0;
  }
}

int struct$ask_field_attribute(std::string* out, int option, int slot, const LanguageValue& field, int64_t sid,
                               FieldCache* cache) {
  out->clear();
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  FieldDef* f = nullptr;
  if (int st = struct$resolve_field(b, field, sid, &f, cache); st != 0) {
    set_field_text(b, operand_text(field), true);
    return st;
  }
  auto counted = [](const char* text, int32_t length, size_t capacity) {
    const size_t n = std::min(size_t(std::max(length, 0)), capacity);
    return std::string(text, strnlen(text, n));
  };
  switch (option) {
    case 1: *out = std::string(f->view()); break;
    case 2: *out = counted(f->description, f->text_lengths[1], sizeof f->description); break;
    case 3: *out = std::string(field$type_code(f->data_type)); break;
    case 4: *out = field$attribute_text(*f); break;
    case 5: *out = counted(f->prompt, f->text_lengths[0], sizeof f->prompt); break;
    case 6: *out = counted(f->heading, f->text_lengths[2], sizeof f->heading); break;
    case 7: *out = counted(f->print_mask, f->text_lengths[3], sizeof f->print_mask); break;
    case 8: *out = counted(f->screen_mask, f->text_lengths[4], sizeof f->screen_mask); break;
    case 9: *out = counted(f->help, f->text_lengths[5], sizeof f->help); break;
    case 17:
      *out = std::string("READ:") + char(f->read_level) + ", WRITE:" + char(f->write_level);
      break;
    case 20: *out = counted(f->validation_rules, f->validation_rules_length, sizeof f->validation_rules); break;
    case 21: *out = counted(f->application, f->application_length, sizeof f->application); break;
    case 22: *out = counted(f->classification, f->classification_length, sizeof f->classification); break;
    case 23:
      // The field's value as JSON text belongs to the MongoDB back end, not built here.
      if (b->engine_type != kEngineMongo) return 0;
      if (!(b->state_flags & kStateCurrent)) return status::NOCURREC;
      if (b->channel_link == nullptr || mongo_hooks().json_text == nullptr) return status::NOTYETSUP;
      if (int st = mongo_hooks().json_text(b->channel_link, mongo_field_name(*f)); st != 0) return st;
      *out = b->json_text;
      return 0;
    default: break;
  }
  return 0;
}

int struct$ask_field_number(int32_t* out, int option, int slot, const LanguageValue& field, int64_t sid,
                            FieldCache* cache) {
  *out = 0;
  StructureBlock* b = nullptr;
  if (int st = struct$slot(slot, &b); st != 0) return st;
  FieldDef* f = nullptr;
  if (int st = struct$resolve_field(b, field, sid, &f, cache); st != 0) {
    if (option == 0) return 0;
    set_field_text(b, operand_text(field), true);
    return st;
  }
  auto bit = [&](int n) { return (f->key_flags >> n) & 1; };
  switch (option) {
    case 0: *out = struct$field_number(b, f); break;
    case 10: *out = f->position + 1; break;
    case 11: *out = f->length; break;
    case 12: *out = f->key_number >= 0 ? 1 : 0; break;
    case 13: *out = bit(3) ? 0 : 1; break;
    case 14: *out = bit(5); break;
    case 15: *out = bit(6); break;
    case 16: *out = bit(7); break;
    case 18: *out = bit(1); break;
    case 19: *out = bit(4); break;
    case 24: *out = f->connector_flags & 1; break;
    default: break;
  }
  return 0;
}

// ============================================================ install

namespace {

int request_hook(uint8_t* blk, int32_t* type_out) {
  const int st = struct$field_request(blk, type_out);
  if (st != 0 && !struct$error_text().empty()) runtime::signal_error_text(st, struct$error_text());
  return st;
}

int access_hook(uint8_t* blk) {
  const int st = struct$field_access(blk);
  if (st != 0 && !struct$error_text().empty()) runtime::signal_error_text(st, struct$error_text());
  return st;
}

}  // namespace

int struct$format_field(DESC_S* out) {
  FieldValue& r = field$register();
  if (r.value_class == 0) return status::BADFIELD;
  const FieldDef* f = r.field;
  const interp::PrintHooks& print = interp::print_hooks();
  std::string_view mask = f != nullptr ? std::string_view(f->print_mask_text) : std::string_view();
  while (!mask.empty() && (mask.back() == ' ' || mask.back() == '\0')) mask.remove_suffix(1);
  if (!mask.empty() && print.mask_lookup && print.mask_format) {
    DESC_S mask_text;
    runtime::desc$init_text(&mask_text, mask.data(), int32_t(mask.size()));
    void* compiled = nullptr;
    int32_t elements = 0;
    if (print.mask_lookup(&mask_text, &compiled, &elements) != 0 || elements <= 0) return status::BADFORMAT;
    int done;
    if (r.value_class == kClassString) {
      DESC_S value;
      runtime::desc$init_text(&value, r.text.data(), int32_t(r.text.size()));
      done = print.mask_format(compiled, 0, runtime::kDtypeString, &value, out);
    } else {
      const REAL v = r.value_class == kClassInteger ? REAL{r.integer, 0} : r.real;
      done = print.mask_format(compiled, 0, runtime::kDtypeReal, &v, out);
    }
    return done == 1 ? 0 : status::BADFORMAT;
  }
  if (int st = field$to_class(kClassString); st != 0) return st;
  return runtime::str$copy_text(out, int32_t(r.text.size()), r.text.data());
}

void install_field_requests() {
  interp::print_hooks().struct_format_field = struct$format_field;
  interp::evaluator_hooks().field_request = request_hook;
  interp::evaluator_hooks().field_access = access_hook;
  install_structure_ask_set();
}

}  // namespace tv::tables
