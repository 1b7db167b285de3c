// Field values between connector entries and field value buffers: name
// matching, reading an entry into a field, writing a field into an entry, and
// the collection of the stored fields for an insert or update.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/timestamps.h"
#include "numeric/real.h"
#include "numeric/real_format.h"
#include "numeric/real_parse.h"
#include "tables/mongo/mongo.h"
#include "tables/mongo_hooks.h"

namespace tv::mongo {

using tables::FieldDef;

namespace {

bool same_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The name with every array position (a part after the first dot made of
// digits only) written as 0; false when it has none.
bool element_name(std::string_view name, std::string* out) {
  if (name.size() > 2047) return false;
  out->clear();
  bool any = false;
  size_t start = 0;
  int part = 0;
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) dot = name.size();
    const std::string_view piece = name.substr(start, dot - start);
    if (part > 0) *out += '.';
    const bool digits = !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (part > 0 && digits) {
      *out += '0';
      any = true;
    } else {
      out->append(piece);
    }
    ++part;
    start = dot + 1;
  }
  return any;
}

void set_string(FieldDef* f, std::string_view text) {
  f->value_buffer.assign(text.begin(), text.end());
  f->value_buffer.push_back('\0');
  f->value_length = static_cast<int32_t>(text.size());
  f->value_buffer_class = tables::kClassString;
}

void set_integer(FieldDef* f, int32_t n) {
  f->value_buffer.assign(4, 0);
  std::memcpy(f->value_buffer.data(), &n, 4);
  f->value_length = 4;
  f->value_buffer_class = tables::kClassInteger;
}

void set_real(FieldDef* f, const numeric::REAL& r) {
  f->value_buffer.assign(16, 0);
  std::memcpy(f->value_buffer.data(), &r, 16);
  f->value_length = 16;
  f->value_buffer_class = tables::kClassReal;
}

constexpr uint8_t kPresent = 1 << 7;

bool byte_type(int32_t t) { return t == kMongoString || t == kMongoObjectId || t == kMongoBinary || t == kMongoOther; }

// Replaces an entry's byte value by a connector buffer holding `bytes`.
void set_entry_bytes(mongo_field_t* e, const void* bytes, size_t n) {
  const MongoApi* api = mongo$api();
  if (byte_type(e->type) && e->value.bytes != nullptr) api->MongoConnector_Query_DestroyJson(e->value.bytes);
  e->value.bytes = nullptr;
  api->MongoConnector_AllocateFieldStringBuffer(&e->value, static_cast<int32_t>(n));
  if (n > 0 && e->value.bytes != nullptr) std::memcpy(e->value.bytes, bytes, n);
}

std::string real_text(const numeric::REAL& r) {
  char buffer[64] = {};
  int width = 44;
  if (!numeric::real_to_text(width, buffer, r, 16, 0)) return "0";
  return std::string(buffer, static_cast<size_t>(width));
}

}  // namespace

mongo_field_t* mongo$find_entry(mongo_field_t* const* entries, int32_t count, std::string_view name) {
  if (entries == nullptr) return nullptr;
  bool elements = false;
  for (int32_t i = 0; i < count; ++i) {
    mongo_field_t* e = entries[i];
    if (e == nullptr || e->name == nullptr) continue;
    if (same_nocase(e->name, name)) return e;
    if ((e->flags & (kMongoFlagState | kMongoFlagElements)) == (kMongoFlagState | kMongoFlagElements)) elements = true;
  }
  std::string normal;
  if (!elements || !element_name(name, &normal)) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    mongo_field_t* e = entries[i];
    if (e == nullptr || e->name == nullptr) continue;
    if ((e->flags & (kMongoFlagState | kMongoFlagElements)) != (kMongoFlagState | kMongoFlagElements)) continue;
    if (same_nocase(e->name, normal)) return e;
  }
  return nullptr;
}

void mongo$value_from_entry(FieldDef* f, const mongo_field_t* e) {
  if (e == nullptr) {
    // An empty text; a numeric field reads as 0 (an empty text is no number).
    if (f->value_class == tables::kClassInteger) set_integer(f, 0);
    else if (f->value_class == tables::kClassReal) set_real(f, numeric::REAL{0, 0});
    else set_string(f, "");
    f->key_flags = static_cast<uint8_t>(f->key_flags & ~kPresent);
    return;
  }
  f->key_flags |= kPresent;
  const MongoApi* api = mongo$api();
  switch (e->type) {
    case kMongoInt32: set_integer(f, e->value.i32); break;
    case kMongoInt64: set_real(f, numeric::REAL{e->value.i64, 0}); break;
    case kMongoDouble: {
      numeric::REAL r{};
      numeric::double_to_real_12(e->value.d, r);
      set_real(f, r);
      break;
    }
    case kMongoDecimal: {
      char text[48] = {};
      numeric::REAL r{};
      if (api->Mongo_ConvertDecimalToString(e->value.dec, text, 44) &&
          numeric::val_to_real(r, static_cast<int>(std::strlen(text)), text))
        set_real(f, r);
      break;
    }
    case kMongoString:
    case kMongoBinary:
    case kMongoOther:
      set_string(f, std::string_view(e->value.bytes ? e->value.bytes : "",
                                     e->value.bytes ? static_cast<size_t>(std::max(mongo_field_length(e), 0)) : 0));
      break;
    case kMongoDocument: set_string(f, "[document]"); break;
    case kMongoArray: set_string(f, "[array]"); break;
    case kMongoBool: set_integer(f, e->value.boolean ? 1 : 0); break;
    case kMongoDateTime: {
      // Milliseconds since 1970 (truncated to seconds toward zero) as seconds since 1600.
      const numeric::REAL seconds{e->value.i64 / 1000 + kEpochSeconds1600, 0};
      std::string text;
      if (builtins::time$to_text(seconds, 0, text) == 0) set_string(f, text);
      break;
    }
    case kMongoObjectId: {
      char text[32] = {};
      if (e->value.bytes != nullptr && api->Mongo_ConvertOIDToString(reinterpret_cast<const uint8_t*>(e->value.bytes), text, 25))
        set_string(f, text);
      break;
    }
    default: break;
  }
}

void mongo$value_to_entry(const FieldDef* f, mongo_field_t* e) {
  const MongoApi* api = mongo$api();
  const int32_t cls = f->value_buffer_class != 0 ? f->value_buffer_class : f->value_class;
  const std::vector<char>& buf = f->value_buffer;
  if (e->type == kMongoUntyped) {
    e->type = cls == tables::kClassInteger ? kMongoInt32 : cls == tables::kClassReal ? kMongoDecimal : kMongoString;
    if (e->type == kMongoString) e->value.bytes = nullptr;
  }
  switch (cls) {
    case tables::kClassInteger: {
      int32_t n = 0;
      if (buf.size() >= 4) std::memcpy(&n, buf.data(), 4);
      switch (e->type) {
        case kMongoInt32: e->value.i32 = n; break;
        case kMongoInt64: e->value.i64 = n; break;
        case kMongoDouble: e->value.d = n; break;
        case kMongoDecimal: (void)api->Mongo_ConvertStringToDecimal(std::to_string(n).c_str(), e->value.dec); break;
        case kMongoBool: e->value.boolean = n != 0 ? 1 : 0; break;
        default: break;
      }
      break;
    }
    case tables::kClassReal: {
      numeric::REAL r{};
      if (buf.size() >= 16) std::memcpy(&r, buf.data(), 16);
      switch (e->type) {
        case kMongoInt32: e->value.i32 = static_cast<int32_t>(static_cast<uint32_t>(r.whole)); break;
        case kMongoInt64: e->value.i64 = r.whole; break;
        case kMongoDouble: e->value.d = static_cast<double>(r.whole) + static_cast<double>(r.fraction) * 1e-16; break;
        case kMongoDecimal: (void)api->Mongo_ConvertStringToDecimal(real_text(r).c_str(), e->value.dec); break;
        default: break;
      }
      break;
    }
    default: {
      const std::string text(buf.data(), std::min(buf.size(), static_cast<size_t>(std::max(f->value_length, 0))));
      switch (e->type) {
        case kMongoInt32: e->value.i32 = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); break;
        case kMongoInt64: e->value.i64 = std::strtoll(text.c_str(), nullptr, 10); break;
        case kMongoDouble: e->value.d = std::strtod(text.c_str(), nullptr); break;
        case kMongoDecimal: (void)api->Mongo_ConvertStringToDecimal(text.c_str(), e->value.dec); break;
        case kMongoString:
        case kMongoBinary:
        case kMongoOther: set_entry_bytes(e, text.data(), text.size()); break;
        case kMongoDocument:
          // An empty text makes the document null; any other text leaves it.
          if (text.empty()) {
            e->type = kMongoOther;
            e->value.bytes = nullptr;
            set_entry_bytes(e, "", 0);
          }
          break;
        case kMongoDateTime: {
          numeric::REAL seconds{};
          if (builtins::timestamp$from_text(text, seconds) == 0) e->value.i64 = (seconds.whole - kEpochSeconds1600) * 1000;
          break;
        }
        case kMongoObjectId: {
          uint8_t oid[12];
          if (api->Mongo_ConvertStringToOID(text.c_str(), oid, 12)) set_entry_bytes(e, oid, 12);
          break;
        }
        default: break;
      }
    }
  }
}

EntryList::~EntryList() {
  const MongoApi* api = mongo$api();
  for (mongo_field_t* e : made) {
    if (api != nullptr) {
      api->MongoConnector_Query_DestroyJson(e->name);
      if (byte_type(e->type)) api->MongoConnector_Query_DestroyJson(e->value.bytes);
    }
    delete e;
  }
}

std::vector<mongo_field_t*> mongo$collect_fields(tables::StructureBlock* block, mongo_field_t* const* reference,
                                                 int32_t count, EntryList* made) {
  const MongoApi* api = mongo$api();
  std::vector<mongo_field_t*> entries;
  for (auto& f : block->fields) {
    if (!(f->key_flags & tables::kKeyFlagStored)) continue;
    const std::string name = tables::mongo_field_name(*f);
    mongo_field_t* e = mongo$find_entry(reference, count, name);
    if (e == nullptr || !same_nocase(e->name, name)) {
      // A new entry of the field's own name, typed like the element entry it matched.
      auto* fresh = new mongo_field_t{};
      api->MongoConnector_AllocateFieldStringBuffer(&fresh->name, static_cast<int32_t>(name.size()));
      std::memcpy(fresh->name, name.data(), name.size());
      std::memset(reinterpret_cast<char*>(fresh) + 8, 0, 4);   // the buffer's length word fell on the type
      fresh->type = (e != nullptr && !byte_type(e->type) && e->type != kMongoDocument && e->type != kMongoArray) ? e->type
                    : (e != nullptr && e->type == kMongoString) ? kMongoString
                                                                : kMongoUntyped;
      if (fresh->type == kMongoString) fresh->value.bytes = nullptr;
      made->made.push_back(fresh);
      e = fresh;
    }
    mongo$value_to_entry(f.get(), e);
    entries.push_back(e);
  }
  return entries;
}

}  // namespace tv::mongo
