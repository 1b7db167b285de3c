// The kind-4 channel routines, the loading of the connector, its errors, and
// the structure services of the table layer's MongoDB hooks.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/filespec.h"
#include "runtime/kind_backend.h"
#include "runtime/logical_names.h"
#include "runtime/pool.h"
#include "runtime/program_exit.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"
#include "tables/mongo/mongo.h"
#include "tables/mongo_hooks.h"

namespace tv::mongo {

using runtime::ChannelBlock;
using tables::FieldDef;
using tables::StructureBlock;

namespace {

constexpr const char* kLibrary = "libtv_mongo_connector.so";
constexpr size_t kNameMax = 1023;
constexpr size_t kKeyTextMax = 4095;

MongoApi g_api;
bool g_loaded = false;
bool g_started = false;
std::string g_load_error;

std::string translate(const char* name) {
  char buffer[1024] = {};
  int32_t length = 0;
  if (runtime::lnm$translate(&length, sizeof buffer - 1, buffer, static_cast<int32_t>(std::strlen(name)), name) != 0)
    return {};
  return std::string(buffer, static_cast<size_t>(std::clamp<int32_t>(length, 0, sizeof buffer - 1)));
}

std::string program_folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

bool load() {
  std::vector<std::string> candidates;
  if (std::string named = translate("TARVEX_MONGO_CONNECTOR"); !named.empty()) {
    candidates.push_back(named);
  } else {
    if (std::string folder = program_folder(); !folder.empty()) candidates.push_back(folder + kLibrary);
#ifdef TV_MONGO_CONNECTOR_BUILT
    candidates.emplace_back(TV_MONGO_CONNECTOR_BUILT);
#endif
    candidates.emplace_back(kLibrary);
  }
  void* handle = nullptr;
  for (const std::string& c : candidates) {
    if (c.find('/') != std::string::npos && ::access(c.c_str(), R_OK) != 0) continue;
    handle = ::dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) break;
    const char* why = ::dlerror();
    g_load_error = why ? why : "the MongoDB connector could not be loaded";
  }
  if (handle == nullptr) {
    if (g_load_error.empty()) g_load_error = std::string("The MongoDB connector ") + kLibrary + " was not found";
    return false;
  }
  MongoApi api;
#define TV_MONGO_RESOLVE(name)                                                            \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(handle, #name));                \
  if (api.name == nullptr) {                                                              \
    g_load_error = "The MongoDB connector lacks " #name;                                  \
    ::dlclose(handle);                                                                    \
    return false;                                                                         \
  }
  TV_MONGO_FUNCTIONS(TV_MONGO_RESOLVE)
#undef TV_MONGO_RESOLVE
  g_api = api;
  return true;
}

// The channel's structure; the structure layer unlinks it just before the close.
StructureBlock* structure_of(ChannelBlock* b) {
  auto* s = static_cast<StructureBlock*>(b->structure);
  auto* t = static_cast<MongoTable*>(b->kind_block);
  if (t == nullptr || b->kind != runtime::kKindMongo) return s;
  if (s != nullptr) t->structure = s;
  return t->structure;
}

// The structure's connector field list (the current document's entries).
void drop_fields(ChannelBlock* b) {
  StructureBlock* s = structure_of(b);
  if (s == nullptr || s->connector_fields == nullptr) return;
  g_api.MongoConnector_Query_DestroyFields(static_cast<mongo_field_t**>(s->connector_fields), s->connector_field_count);
  s->connector_fields = nullptr;
  s->connector_field_count = 0;
}

void drop_items(MongoTable* t) {
  t->field_items.clear();
  t->document_item.reset();
}

const char* text_or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// A key text as the connector takes it: at most 4,095 characters, up to any NUL.
std::string key_text(const char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return {};
  std::string s(bytes, std::min<size_t>(static_cast<size_t>(length), kKeyTextMax));
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string trim_blanks(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

const MongoApi* mongo$api() {
  if (!g_loaded) g_loaded = load();
  return g_loaded ? &g_api : nullptr;
}

const std::string& mongo$load_error() { return g_load_error; }

MongoTable* mongo$table(ChannelBlock* b) {
  return (b != nullptr && b->kind == runtime::kKindMongo) ? static_cast<MongoTable*>(b->kind_block) : nullptr;
}

int mongo$error_number(int32_t type) {
  switch (type) {
    case 0: return 0;
    case 2: return status::BADEXPR;
    case 3: return status::NOACCESSDB;
    case 4: return status::BADFORMAT;
    case 5: return status::NOACCESS;
    case 6: return 368;
    case 7: return status::BADATTR;
    case 8: return status::NORECORD;
    case 9: return 374;
    // Any other failure is a failed table operation, never a success or a
    // negative number the run-time would not know.
    default: return status::FILEERROR;
  }
}

int mongo$error(ChannelBlock* b, int32_t preset) {
  MongoTable* t = mongo$table(b);
  int32_t type = preset;
  char* text = nullptr;
  if (t != nullptr && t->connection != nullptr) g_api.MongoConnector_ErrorDetails(t->connection, &type, &text);
  if (text != nullptr) {
    t->message.assign(text);
    runtime::string_result() = t->message;
    g_api.MongoConnector_Query_DestroyJson(text);
  }
  int st = mongo$error_number(type);
  if (st == 0) st = status::FILEERROR;   // a call that failed is never a success
  b->last_status = st;
  return st;
}

int mongo$open(ChannelBlock* b) {
  if (mongo$api() == nullptr) {
    runtime::string_result() = g_load_error;
    b->last_status = status::NOACCESSDB;
    return status::NOACCESSDB;
  }
  if (!g_started) {
    g_started = g_api.MongoConnector_Startup() != 0;
    // At program end, after the structures are closed, the connector is shut down.
    static bool registered = false;
    if (!registered)
      registered = runtime::add_shutdown_step(runtime::ShutdownStage::kStopMongo, [] {
        if (g_started) g_api.MongoConnector_Shutdown();
        g_started = false;
      });
  }
  const std::string_view name(b->file_name ? b->file_name : "", b->file_name ? static_cast<size_t>(b->name_length) : 0);
  if (name.size() > kNameMax) return status::BADFILENAME;
  auto* t = new MongoTable;
  b->kind_block = t;
  std::string text(name);
  std::string password(b->open_password ? b->open_password : "",
                             b->open_password ? static_cast<size_t>(std::max(b->open_password_length, 0)) : 0);
  int64_t size = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(b->open_value) * 1048576u));
  t->connection = g_api.MongoConnector_OpenConnection(text.c_str(), password.empty() ? nullptr : password.c_str(), &size);
  // The channel keeps its name without a password the URI held (ASK, the status dump).
  if (const std::string shown = tables::mongo_name_shown(text); shown.size() != text.size() && b->file_name) {
    ::explicit_bzero(b->file_name, static_cast<size_t>(b->name_length));
    std::memcpy(b->file_name, shown.data(), shown.size());
    b->name_length = static_cast<int32_t>(shown.size());
  }
  ::explicit_bzero(text.data(), text.size());
  if (!password.empty()) ::explicit_bzero(password.data(), password.size());
  if (t->connection != nullptr && !g_api.MongoConnector_Success(t->connection)) {
    (void)mongo$error(b, 1);
    g_api.MongoConnector_CloseConnection(t->connection);
    t->connection = nullptr;
  }
  if (t->connection == nullptr) {
    delete t;
    b->kind_block = nullptr;
    b->last_status = status::NOACCESSDB;
    return status::NOACCESSDB;
  }
  b->cursize = 12;
  void* p = nullptr;
  if (int st = runtime::pool$get(&p, runtime::kPoolData, 12); st != 0) return st;
  std::memset(p, 0, 12);
  b->current_address = static_cast<uint8_t*>(p);
  b->record_flags &= static_cast<uint8_t>(~runtime::kOrgRelative);
  b->reclen = b->margin = 0;
  b->last_status = 0;
  return 0;
}

int mongo$close(ChannelBlock* b, bool) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return 0;
  drop_fields(b);
  if (t->default_fields) g_api.MongoConnector_Query_DestroyFields(t->default_fields, t->default_count);
  drop_items(t);
  if (t->connection) g_api.MongoConnector_CloseConnection(t->connection);
  delete t;
  b->kind_block = nullptr;
  return 0;
}

int mongo$load_default_document(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr || s == nullptr) return 0;
  // The definition's name with ".schema" in place of its extension.
  std::string name(s->definition_name, strnlen(s->definition_name, sizeof s->definition_name));
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return b->last_status = 0;
  name = name.substr(0, dot) + ".schema";
  (void)runtime::logical$expand_path(&name);
  std::ifstream in(name, std::ios::binary);
  if (!in) return b->last_status = 0;
  std::ostringstream text;
  text << in.rdbuf();
  if (g_api.MongoConnector_SetDefaultDocument(t->connection, text.str().c_str()) != 1) return mongo$error(b);
  if (!g_api.MongoConnector_Query_GetFields(t->connection, nullptr, nullptr, kMongoDefaultDocument, &t->default_fields,
                                            &t->default_count))
    return mongo$error(b);
  t->default_loaded = true;
  return b->last_status = 0;
}

int mongo$key_fields(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr || s == nullptr) return 0;
  drop_fields(b);
  mongo_field_t** entries = nullptr;
  int32_t count = 0;
  if (!g_api.MongoConnector_GetIndexedFields(t->connection, &entries, &count)) return mongo$error(b);
  b->keys = static_cast<int16_t>(count);
  if (count > 0) b->access_flags |= runtime::kOptIndexed;
  for (auto& f : s->fields) {
    f->key_number = -1;
    f->key_flags = static_cast<uint8_t>(f->key_flags & ~tables::kKeyFlagIsKey);
  }
  s->key_field_count = 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string_view name(entries[i]->name ? entries[i]->name : "");
    for (auto& f : s->fields) {
      if (f->view().size() != name.size() || !std::equal(name.begin(), name.end(), f->view().begin(), [](char a, char c) {
            return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(c));
          }))
        continue;
      f->key_number = i + 1;
      f->key_flags |= tables::kKeyFlagIsKey;
      ++s->key_field_count;
    }
  }
  g_api.MongoConnector_Query_DestroyFields(entries, count);
  return b->last_status = 0;
}

int mongo$find(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr) return status::FILENOTOPEN;
  drop_fields(b);
  b->last_status = 0;
  int ok = 0;
  if (s != nullptr && !s->query_text.empty()) {
    ok = g_api.MongoConnector_Query(t->connection, s->query_text.c_str());
  } else {
    const std::string list = s != nullptr ? s->field_list_text : std::string();
    const char* fields = text_or_null(list);
    if (b->key_number > 0 && !(b->access_flags & runtime::kOptIndexed)) return b->last_status = status::FILEERROR;
    const char* name = nullptr;
    std::string key, end;
    if (b->key_number > 0) {
      if (!g_api.MongoConnector_GetFieldNameByIndex(t->connection, b->key_number - 1, &name))
        return b->last_status = status::NOTAKEY;
      key = key_text(b->key_value, b->key_value_length);
      end = key_text(b->range_end, b->range_end_length);
      if (b->match_mode == 99) {
        key = trim_blanks(key);
        end = trim_blanks(end);
      }
    }
    // An equality FIND, a range (KEY ... TO, or an EXTRACT's range flag), or
    // a leading part (PARTIAL KEY). A range is never widened to every document.
    const bool range = (s != nullptr && (s->extract_flags & 2)) || (!end.empty() && end != key);
    if (name == nullptr) ok = g_api.MongoConnector_QueryAll(t->connection, fields);
    else if (b->key_flags & 1) ok = g_api.MongoConnector_QuerySimple(t->connection, name, key.c_str(), fields);
    else if (b->match_mode == 99 && !(s != nullptr && (s->extract_flags & 2)))
      ok = g_api.MongoConnector_QueryStartsWith(t->connection, name, key.c_str(), fields);
    else if (range) ok = g_api.MongoConnector_QueryRange(t->connection, name, key.c_str(), end.c_str(), fields);
    else ok = g_api.MongoConnector_QuerySimple(t->connection, name, key.c_str(), fields);
  }
  if (!ok) return mongo$error(b);
  return 0;
}

int mongo$seek(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  drop_fields(b);
  void* doc = t->document;
  int ok = g_api.MongoConnector_Query_Seek(t->connection, &doc, b->current_address, 1);
  if (!ok && g_api.MongoConnector_Success(t->connection)) ok = g_api.MongoConnector_Query_Seek(t->connection, &doc, b->current_address, 1);
  if (!ok) {
    const int st = mongo$error(b);
    return st == status::NORECORD ? (b->last_status = status::EOFINP) : st;
  }
  t->document = doc;
  if (StructureBlock* s = structure_of(b)) s->state_flags |= tables::kStateCurrent;
  return b->last_status = 0;
}

int mongo$get_next(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return status::FILENOTOPEN;
  drop_fields(b);
  if (b->record_flags & runtime::kOrgSeekPending) {
    b->record_flags &= static_cast<uint8_t>(~runtime::kOrgSeekPending);
    return mongo$seek(b);
  }
  void* doc = nullptr;
  uint8_t* oid = nullptr;
  if (g_api.MongoConnector_Query_Next(t->connection, &doc, &oid)) {
    std::memcpy(b->current_address, oid, 12);
    t->document = doc;
    b->record_length = 0;
    return b->last_status = 0;
  }
  if (g_api.MongoConnector_Success(t->connection)) return b->last_status = status::EOFINP;
  return mongo$error(b);
}

namespace {

// The connector's view of the pending JSON items.
std::vector<mongo_json_item_t*> item_array(MongoTable* t) {
  std::vector<mongo_json_item_t*> items;
  for (auto& i : t->field_items) items.push_back(&i->item);
  return items;
}

}  // namespace

int mongo$insert(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr || s == nullptr) return status::FILENOTOPEN;
  drop_fields(b);
  int st = 0;
  mongo_field_t** reference = nullptr;
  int32_t count = 0;
  EntryList made;
  if (!g_api.MongoConnector_Query_GetFields(t->connection, nullptr, nullptr, kMongoDefaultDocument, &reference, &count)) {
    st = mongo$error(b);
  } else {
    s->connector_fields = reference;
    s->connector_field_count = count;
    std::vector<mongo_field_t*> entries = mongo$collect_fields(s, reference, count, &made);
    std::vector<mongo_json_item_t*> items = item_array(t);
    void* doc = nullptr;
    uint8_t* oid = nullptr;
    const JsonItem* whole = t->document_item.get();
    if (g_api.MongoConnector_Insert(t->connection, entries.data(), static_cast<int32_t>(entries.size()),
                                    whole ? whole->text.c_str() : nullptr, whole ? static_cast<int64_t>(whole->text.size()) : 0,
                                    items.data(), static_cast<int32_t>(items.size()), &doc, &oid)) {
      std::memcpy(b->current_address, oid, 12);
      t->document = doc;
      s->state_flags |= tables::kStateCurrent;
      b->last_status = 0;
    } else {
      st = mongo$error(b);
    }
  }
  drop_items(t);
  drop_fields(b);
  return st;
}

int mongo$update(ChannelBlock* b) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr) return status::FILENOTOPEN;
  if (t->document == nullptr || s == nullptr || !(s->state_flags & tables::kStateCurrent))
    return b->last_status = status::BADCURRENT;
  int st = 0;
  int32_t applied = 0;
  EntryList made;
  if (t->document_item) {
    const std::string text = t->document_item->text;
    t->document_item.reset();
    if (!g_api.MongoConnector_Query_SetJson(t->connection, t->document, b->current_address, text.c_str(),
                                            static_cast<int64_t>(text.size())))
      st = mongo$error(b);
    else applied = 1;
    drop_fields(b);   // the document changed
  }
  if (st == 0 && s->connector_fields == nullptr) st = mongo$field_value(b, nullptr);
  if (st == 0) {
    std::vector<mongo_field_t*> entries = mongo$collect_fields(s, static_cast<mongo_field_t**>(s->connector_fields),
                                                               s->connector_field_count, &made);
    std::vector<mongo_json_item_t*> items = item_array(t);
    if (!g_api.MongoConnector_Update(t->connection, t->document, b->current_address, applied, items.data(),
                                     static_cast<int32_t>(items.size()), entries.data(),
                                     static_cast<int32_t>(entries.size())))
      st = mongo$error(b);
    else b->last_status = 0;
  }
  t->field_items.clear();
  drop_fields(b);
  return st;
}

int mongo$delete(ChannelBlock* b, const runtime::DESC_S*) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return status::FILENOTOPEN;
  drop_fields(b);
  b->last_status = 0;
  if (!g_api.MongoConnector_Delete(t->connection, t->document, b->current_address)) return mongo$error(b);
  t->document = nullptr;
  return 0;
}

int mongo$release(ChannelBlock* b) {
  if (MongoTable* t = mongo$table(b)) drop_items(t);
  return 0;
}

int mongo$record_count(ChannelBlock* b, int64_t* count) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return status::FILENOTOPEN;
  if (!g_api.MongoConnector_RecordCount(t->connection, count)) return status::NOACCESSDB;
  return 0;
}

int mongo$field_value(ChannelBlock* b, FieldDef* field) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr || s == nullptr) return status::FILENOTOPEN;
  if (s->connector_fields == nullptr) {
    if (t->document == nullptr) {
      if (field != nullptr) mongo$value_from_entry(field, nullptr);
      return 0;
    }
    mongo_field_t** entries = nullptr;
    int32_t count = 0;
    if (!g_api.MongoConnector_Query_GetFields(t->connection, t->document, b->current_address, kMongoGivenDocument,
                                              &entries, &count))
      return mongo$error(b);
    s->connector_fields = entries;
    s->connector_field_count = count;
  }
  if (field == nullptr) return 0;
  const mongo_field_t* e = mongo$find_entry(static_cast<mongo_field_t**>(s->connector_fields), s->connector_field_count,
                                            tables::mongo_field_name(*field));
  mongo$value_from_entry(field, e);
  if (e != nullptr)
    field->connector_flags = static_cast<uint8_t>((field->connector_flags & ~1u) | (e->flags & 1));
  return 0;
}

int mongo$field_value_by_name(ChannelBlock* b, FieldDef* field) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return -1;
  if (!t->default_loaded) {
    if (!g_api.MongoConnector_Query_GetFields(t->connection, nullptr, nullptr, kMongoDefaultDocument, &t->default_fields,
                                              &t->default_count))
      return -1;
    t->default_loaded = true;
  }
  const mongo_field_t* e = mongo$find_entry(t->default_fields, t->default_count, tables::mongo_field_name(*field));
  if (e == nullptr) return -1;
  mongo$value_from_entry(field, e);
  return 0;
}

int mongo$json_text(ChannelBlock* b, std::string_view field_name) {
  MongoTable* t = mongo$table(b);
  StructureBlock* s = structure_of(b);
  if (t == nullptr || s == nullptr) return status::FILENOTOPEN;
  if (t->document == nullptr) return status::BADCURRENT;
  if (int st = mongo$field_value(b, nullptr); st != 0) return st;
  char* text = nullptr;
  int64_t length = 0;
  int ok = 0;
  if (!field_name.empty()) {
    mongo_field_t* e = mongo$find_entry(static_cast<mongo_field_t**>(s->connector_fields), s->connector_field_count, field_name);
    if (e == nullptr) return status::BADFIELD;
    ok = g_api.MongoConnector_QueryField_GetJson(t->connection, t->document, b->current_address, e, &text, &length);
  } else {
    ok = g_api.MongoConnector_Query_GetJson(t->connection, t->document, b->current_address, &text, &length);
  }
  if (!ok || text == nullptr) {
    if (text) g_api.MongoConnector_Query_DestroyJson(text);
    return status::BADBUFFER;
  }
  s->json_text.assign(text, static_cast<size_t>(std::max<int64_t>(length, 0)));
  g_api.MongoConnector_Query_DestroyJson(text);
  return 0;
}

int mongo$set_json(ChannelBlock* b, std::string_view text, std::string_view field_name) {
  MongoTable* t = mongo$table(b);
  if (t == nullptr) return status::FILENOTOPEN;
  auto item = std::make_unique<JsonItem>();
  item->name.assign(field_name);
  item->text.assign(text);
  if (!g_api.MongoConnector_SanityCheckJsonDocument(t->connection, item->text.c_str(),
                                                    static_cast<int64_t>(item->text.size()),
                                                    field_name.empty() ? nullptr : item->name.c_str()))
    return mongo$error(b, 2);
  item->item.name = field_name.empty() ? nullptr : item->name.data();
  item->item.type = kMongoString;
  item->item.text = item->text.data();
  item->item.length = static_cast<int64_t>(item->text.size());
  if (field_name.empty()) {
    t->document_item = std::move(item);
  } else {
    // A later text for the same field replaces the earlier one.
    auto& items = t->field_items;
    items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& i) { return i->name == field_name; }),
                items.end());
    items.push_back(std::move(item));
  }
  return 0;
}

namespace {

int open_structure(StructureBlock*, ChannelBlock* channel) {
  if (int st = mongo$load_default_document(channel); st != 0) return st;
  return mongo$key_fields(channel);
}

const runtime::KindBackend kMongoBackend = [] {
  runtime::KindBackend be;
  be.open = &mongo$open;
  be.close = &mongo$close;
  be.read = &mongo$get_next;
  be.put = &mongo$insert;
  be.update = &mongo$update;
  be.remove = &mongo$delete;
  be.free = &mongo$release;
  be.rewind = &mongo$find;
  be.find = &mongo$find;
  be.record_count = &mongo$record_count;
  return be;
}();

}  // namespace

void mongo$install() {
  runtime::set_kind_backend(runtime::kKindMongo, &kMongoBackend);
  tables::MongoHooks& h = tables::mongo_hooks();
  h.open_structure = &open_structure;
  h.field_value = &mongo$field_value;
  h.field_value_by_name = &mongo$field_value_by_name;
  h.json_text = &mongo$json_text;
  h.set_json = &mongo$set_json;
}

}  // namespace tv::mongo
