// The MongoDB connector: the C functions of mongo_connector_api.h over
// libmongoc. A connection is one client on one collection, named by a MongoDB
// URI whose path is "/<database>/<collection>". It keeps the result of the last
// query and the document the structure is on (the "current" document, which
// every document handle handed out stands for), so a handle never outlives
// what it points to: a caller's handle is only compared, never dereferenced.
// Values travel in mongo_field_t entries; documents are flattened into dotted
// paths ("items.0.price"), and writes set those paths with $set.
// Thread safety: one thread per connection.
#include "tables/mongo/mongo_connector_api.h"

#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct Connection {
  mongoc_client_t* client = nullptr;
  mongoc_collection_t* collection = nullptr;
  mongoc_cursor_t* cursor = nullptr;
  bool cursor_done = false;            // the result has given its last document
  bool ok = true;
  int32_t error_type = 0;
  std::string error_text;
  bson_t* default_document = nullptr;
  bson_t* current = nullptr;          // the document handed out last
  uint8_t oid[12] = {};
  std::vector<std::string> indexed;   // first key field of each index but _id's
  // The ObjectIds the current result delivered, in order, and copies of the
  // documents it delivered (up to kKeepBytes) or fetched ahead: a re-read by
  // ObjectId (FOR EACH after EXTRACT) takes the copy, as the rows fetched are
  // taken over ODBC, and fetches many documents per request where it has none.
  std::vector<std::string> result_ids;
  std::unordered_map<std::string, size_t> result_index;
  struct Kept {
    bson_t* doc;
  };
  std::unordered_map<std::string, Kept> prefetched;
  size_t kept_bytes = 0;
  bool keep_result = false;   // the result delivers whole documents (no field list)
};

constexpr size_t kResultIdsMax = 1000000;   // ObjectIds kept per result (12 MB)
constexpr size_t kPrefetch = 100;           // documents per re-read request
constexpr size_t kKeepBytes = 64u << 20;    // copies kept of a result's documents

std::string id_key(const uint8_t* oid) { return std::string(reinterpret_cast<const char*>(oid), 12); }

void drop_prefetched(Connection* c) {
  for (auto& [key, kept] : c->prefetched) bson_destroy(kept.doc);
  c->prefetched.clear();
  c->kept_bytes = 0;
}

void forget_prefetched(Connection* c, const uint8_t* oid) {
  auto it = c->prefetched.find(id_key(oid));
  if (it == c->prefetched.end()) return;
  c->kept_bytes -= std::min<size_t>(c->kept_bytes, it->second.doc->len);
  bson_destroy(it->second.doc);
  c->prefetched.erase(it);
}

Connection* conn(void* c) { return static_cast<Connection*>(c); }

int fail(Connection* c, int32_t type, std::string_view text) {
  c->ok = false;
  c->error_type = type;
  c->error_text.assign(text);
  return 0;
}

int succeed(Connection* c) {
  c->ok = true;
  c->error_type = 0;
  c->error_text.clear();
  return 1;
}

// The error type of a libmongoc error.
int32_t type_of(const bson_error_t& e) {
  if (e.domain == MONGOC_ERROR_STREAM || e.domain == MONGOC_ERROR_SERVER_SELECTION ||
      e.domain == MONGOC_ERROR_CLIENT)
    return kMongoErrConnection;
  if (e.domain == MONGOC_ERROR_BSON || e.domain == BSON_ERROR_JSON) return kMongoErrJson;
  if (e.code == 13 || e.code == 18) return kMongoErrAccess;   // Unauthorized, AuthenticationFailed
  return kMongoErrOther;
}

int fail_with(Connection* c, const bson_error_t& e) { return fail(c, type_of(e), e.message); }

char* copy_text(std::string_view s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

void set_length(mongo_field_t* e, int32_t n) { std::memcpy(reinterpret_cast<char*>(e) + 24, &n, 4); }

void set_current(Connection* c, const bson_t* doc) {
  if (c->current != nullptr) bson_destroy(c->current);
  c->current = bson_copy(doc);
  bson_iter_t it;
  std::memset(c->oid, 0, 12);
  if (bson_iter_init_find(&it, c->current, "_id") && BSON_ITER_HOLDS_OID(&it))
    std::memcpy(c->oid, bson_iter_oid(&it)->bytes, 12);
}

void append_oid_filter(bson_t* filter, const uint8_t* oid) {
  bson_oid_t o;
  bson_oid_init_from_data(&o, oid);
  BSON_APPEND_OID(filter, "_id", &o);
}

// The document with this ObjectId: the current one when it is that, else read
// from the server and made current. false with the error set.
bool document_of(Connection* c, const uint8_t* oid) {
  if (oid == nullptr) return fail(c, kMongoErrNotFound, "no document"), false;
  if (c->current != nullptr && std::memcmp(c->oid, oid, 12) == 0) return true;
  bson_t filter = BSON_INITIALIZER;
  append_oid_filter(&filter, oid);
  mongoc_cursor_t* cur = mongoc_collection_find_with_opts(c->collection, &filter, nullptr, nullptr);
  const bson_t* doc = nullptr;
  bool found = mongoc_cursor_next(cur, &doc);
  bson_error_t e;
  if (found) set_current(c, doc);
  else if (mongoc_cursor_error(cur, &e)) fail_with(c, e);
  else fail(c, kMongoErrNotFound, "The document is no longer in the collection");
  mongoc_cursor_destroy(cur);
  bson_destroy(&filter);
  return found;
}

// ---- flattening documents into entries -----------------------------------

mongo_field_t* new_entry(const std::string& name, int32_t flags) {
  auto* e = static_cast<mongo_field_t*>(std::calloc(1, sizeof(mongo_field_t)));
  e->name = copy_text(name);
  e->flags = flags;
  return e;
}

void set_bytes(mongo_field_t* e, const void* bytes, size_t n) {
  e->value.bytes = static_cast<char*>(std::malloc(n + 1));
  if (n > 0) std::memcpy(e->value.bytes, bytes, n);
  e->value.bytes[n] = '\0';
  set_length(e, static_cast<int32_t>(n));
}

// The relaxed JSON of one value (without its key).
std::string value_json(const bson_iter_t* it) {
  bson_t one = BSON_INITIALIZER;
  bson_append_iter(&one, "v", 1, it);
  size_t n = 0;
  char* json = bson_as_relaxed_extended_json(&one, &n);
  std::string text(json ? json : "");
  bson_free(json);
  bson_destroy(&one);
  // "{ "v" : <value> }"
  const size_t colon = text.find(':');
  if (colon == std::string::npos || text.size() < colon + 3) return text;
  return text.substr(colon + 2, text.size() - colon - 4);
}

void flatten(bson_iter_t* it, const std::string& prefix, bool in_array, bool templates,
             std::vector<mongo_field_t*>* out) {
  while (bson_iter_next(it)) {
    const std::string name = prefix + bson_iter_key(it);
    const int32_t flags = (in_array && templates) ? (kMongoFlagState | kMongoFlagElements) : 0;
    mongo_field_t* e = new_entry(name, flags);
    out->push_back(e);
    switch (bson_iter_type(it)) {
      case BSON_TYPE_INT32: e->type = kMongoInt32; e->value.i32 = bson_iter_int32(it); break;
      case BSON_TYPE_INT64: e->type = kMongoInt64; e->value.i64 = bson_iter_int64(it); break;
      case BSON_TYPE_DOUBLE: e->type = kMongoDouble; e->value.d = bson_iter_double(it); break;
      case BSON_TYPE_DECIMAL128: {
        bson_decimal128_t d;
        bson_iter_decimal128(it, &d);
        e->type = kMongoDecimal;
        std::memcpy(e->value.dec, &d.low, 8);
        std::memcpy(e->value.dec + 8, &d.high, 8);
        break;
      }
      case BSON_TYPE_UTF8: {
        uint32_t n = 0;
        const char* s = bson_iter_utf8(it, &n);
        e->type = kMongoString;
        set_bytes(e, s, n);
        break;
      }
      case BSON_TYPE_BOOL: e->type = kMongoBool; e->value.boolean = bson_iter_bool(it) ? 1 : 0; break;
      case BSON_TYPE_DATE_TIME: e->type = kMongoDateTime; e->value.i64 = bson_iter_date_time(it); break;
      case BSON_TYPE_OID: e->type = kMongoObjectId; set_bytes(e, bson_iter_oid(it)->bytes, 12); break;
      case BSON_TYPE_BINARY: {
        bson_subtype_t sub;
        uint32_t n = 0;
        const uint8_t* bytes = nullptr;
        bson_iter_binary(it, &sub, &n, &bytes);
        e->type = kMongoBinary;
        set_bytes(e, bytes, n);
        break;
      }
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        const bool array = bson_iter_type(it) == BSON_TYPE_ARRAY;
        e->type = array ? kMongoArray : kMongoDocument;
        bson_iter_t child;
        if (bson_iter_recurse(it, &child)) flatten(&child, name + ".", in_array || array, templates, out);
        break;
      }
      case BSON_TYPE_NULL: e->type = kMongoOther; set_bytes(e, "", 0); break;
      default: {
        const std::string json = value_json(it);
        e->type = kMongoOther;
        set_bytes(e, json.data(), json.size());
      }
    }
  }
}

int hand_out(Connection* c, const bson_t* doc, bool templates, mongo_field_t*** entries, int32_t* count) {
  std::vector<mongo_field_t*> list;
  bson_iter_t it;
  if (doc != nullptr && bson_iter_init(&it, doc)) flatten(&it, "", false, templates, &list);
  *count = static_cast<int32_t>(list.size());
  *entries = static_cast<mongo_field_t**>(std::calloc(list.size() + 1, sizeof(mongo_field_t*)));
  for (size_t i = 0; i < list.size(); ++i) (*entries)[i] = list[i];
  return succeed(c);
}

// ---- entries into documents ---------------------------------------------

bool byte_type(int32_t t) { return t == kMongoString || t == kMongoObjectId || t == kMongoBinary || t == kMongoOther; }

// Appends the entry's value under `key`; false when it carries none to write.
bool append_entry(bson_t* doc, const char* key, const mongo_field_t* e) {
  switch (e->type) {
    case kMongoInt32: return BSON_APPEND_INT32(doc, key, e->value.i32);
    case kMongoInt64: return BSON_APPEND_INT64(doc, key, e->value.i64);
    case kMongoDouble: return BSON_APPEND_DOUBLE(doc, key, e->value.d);
    case kMongoDecimal: {
      bson_decimal128_t d;
      std::memcpy(&d.low, e->value.dec, 8);
      std::memcpy(&d.high, e->value.dec + 8, 8);
      return BSON_APPEND_DECIMAL128(doc, key, &d);
    }
    case kMongoString:
      return bson_append_utf8(doc, key, -1, e->value.bytes ? e->value.bytes : "", e->value.bytes ? mongo_field_length(e) : 0);
    case kMongoBool: return BSON_APPEND_BOOL(doc, key, e->value.boolean != 0);
    case kMongoDateTime: return BSON_APPEND_DATE_TIME(doc, key, e->value.i64);
    case kMongoObjectId: {
      if (e->value.bytes == nullptr || mongo_field_length(e) != 12) return false;
      bson_oid_t o;
      bson_oid_init_from_data(&o, reinterpret_cast<const uint8_t*>(e->value.bytes));
      return BSON_APPEND_OID(doc, key, &o);
    }
    case kMongoBinary:
      return bson_append_binary(doc, key, -1, BSON_SUBTYPE_BINARY, reinterpret_cast<const uint8_t*>(e->value.bytes ? e->value.bytes : ""),
                                static_cast<uint32_t>(e->value.bytes ? mongo_field_length(e) : 0));
    case kMongoDocument:
    case kMongoArray:
      return false;   // a whole document or array is written as JSON, never as a text
    case kMongoOther:
      if (e->value.bytes == nullptr || mongo_field_length(e) == 0) return BSON_APPEND_NULL(doc, key);
      return bson_append_utf8(doc, key, -1, e->value.bytes, mongo_field_length(e));
    default: return false;
  }
}

// A JSON value text appended under `key`; false when it is no JSON value.
bool append_json_value(bson_t* doc, const char* key, const char* text, int64_t length, bson_error_t* e) {
  std::string wrapped = "{\"v\": ";
  wrapped.append(text, static_cast<size_t>(length));
  wrapped += "}";
  bson_t* one = bson_new_from_json(reinterpret_cast<const uint8_t*>(wrapped.data()), static_cast<ssize_t>(wrapped.size()), e);
  if (one == nullptr) return false;
  bson_iter_t it;
  bool ok = bson_iter_init_find(&it, one, "v") && bson_append_iter(doc, key, -1, &it);
  bson_destroy(one);
  return ok;
}

bool valid_name(const char* name) {
  if (name == nullptr || *name == '\0' || *name == '$') return false;
  for (const char* p = name; *p; ++p)
    if (static_cast<unsigned char>(*p) < 32) return false;
  return true;
}

// Builds {$set: {...}} of the entries and field JSON items. false with the error set.
bool build_set(Connection* c, mongo_field_t** entries, int32_t count, mongo_json_item_t** items, int32_t item_count,
               bson_t* set, bool* any) {
  *any = false;
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i] == nullptr) continue;
    if (!valid_name(entries[i]->name) || std::strcmp(entries[i]->name, "_id") == 0)
      return fail(c, kMongoErrAttribute, std::string("Field name not allowed: ") + (entries[i]->name ? entries[i]->name : "")), false;
    if (append_entry(set, entries[i]->name, entries[i])) *any = true;
  }
  for (int32_t i = 0; i < item_count; ++i) {
    const mongo_json_item_t* item = items[i];
    if (item == nullptr || item->name == nullptr) continue;
    if (!valid_name(item->name) || std::strcmp(item->name, "_id") == 0)
      return fail(c, kMongoErrAttribute, std::string("Field name not allowed: ") + item->name), false;
    bson_error_t e;
    if (!append_json_value(set, item->name, item->text, item->length, &e))
      return fail(c, kMongoErrJson, e.message), false;
    *any = true;
  }
  return true;
}

bool run_set(Connection* c, const uint8_t* oid, const bson_t* set) {
  bson_t filter = BSON_INITIALIZER, update = BSON_INITIALIZER, reply;
  append_oid_filter(&filter, oid);
  BSON_APPEND_DOCUMENT(&update, "$set", set);
  bson_error_t e;
  const bool ok = mongoc_collection_update_one(c->collection, &filter, &update, nullptr, &reply, &e);
  bool matched = true;
  if (ok) {
    bson_iter_t it;
    if (bson_iter_init_find(&it, &reply, "matchedCount") && bson_iter_as_int64(&it) == 0) matched = false;
  }
  bson_destroy(&reply);
  bson_destroy(&filter);
  bson_destroy(&update);
  if (!ok) return fail_with(c, e), false;
  if (!matched) return fail(c, kMongoErrNotFound, "The document is no longer in the collection"), false;
  return true;
}

// Forgets the document kept for this ObjectId: the next use reads it again,
// as the server now holds it.
void forget(Connection* c, const uint8_t* oid) {
  forget_prefetched(c, oid);
  if (c->current == nullptr || std::memcmp(c->oid, oid, 12) != 0) return;
  bson_destroy(c->current);
  c->current = nullptr;
}

// Re-reads the document from the server so the next field reads see it.
void refresh(Connection* c, const uint8_t* oid) {
  uint8_t id[12];
  std::memcpy(id, oid, 12);
  if (c->current) bson_destroy(c->current);
  c->current = nullptr;
  (void)document_of(c, id);
}

// ---- queries -----------------------------------------------------------

int32_t default_type(Connection* c, const char* field) {
  if (c->default_document == nullptr || field == nullptr) return 0;
  bson_iter_t it, found;
  if (!bson_iter_init(&it, c->default_document) || !bson_iter_find_descendant(&it, field, &found)) return 0;
  switch (bson_iter_type(&found)) {
    case BSON_TYPE_INT32: return kMongoInt32;
    case BSON_TYPE_INT64: return kMongoInt64;
    case BSON_TYPE_DOUBLE: return kMongoDouble;
    case BSON_TYPE_DECIMAL128: return kMongoDecimal;
    case BSON_TYPE_UTF8: return kMongoString;
    default: return 0;
  }
}

bool parse_integer(const char* s, int64_t* out) {
  if (s == nullptr || *s == '\0') return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

bool parse_double(const char* s, double* out) {
  if (s == nullptr || *s == '\0') return false;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Appends a key text as the value the field holds: the default document's type
// when it names the field, else a number when the text is one, else the text.
void append_key(Connection* c, bson_t* doc, const char* key, const char* field, const char* text) {
  int64_t n = 0;
  double d = 0;
  switch (default_type(c, field)) {
    case kMongoString: bson_append_utf8(doc, key, -1, text, -1); return;
    case kMongoInt32:
    case kMongoInt64:
      if (parse_integer(text, &n)) { BSON_APPEND_INT64(doc, key, n); return; }
      break;
    case kMongoDouble:
    case kMongoDecimal:
      if (parse_double(text, &d)) { BSON_APPEND_DOUBLE(doc, key, d); return; }
      break;
    default:
      if (parse_integer(text, &n)) { BSON_APPEND_INT64(doc, key, n); return; }
      if (parse_double(text, &d)) { BSON_APPEND_DOUBLE(doc, key, d); return; }
  }
  bson_append_utf8(doc, key, -1, text, -1);
}

// The projection of a field-list text "a,b,c" (null or empty: every field).
void projection(const char* fields, bson_t* opts) {
  if (fields == nullptr || *fields == '\0') return;
  bson_t proj;
  BSON_APPEND_DOCUMENT_BEGIN(opts, "projection", &proj);
  std::string_view list(fields);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string name(list.substr(0, comma));
    if (!name.empty()) BSON_APPEND_INT32(&proj, name.c_str(), 1);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  bson_append_document_end(opts, &proj);
}

int start(Connection* c, const bson_t* filter, const char* sort_field, const char* fields) {
  if (c->cursor) mongoc_cursor_destroy(c->cursor);
  bson_t opts = BSON_INITIALIZER;
  if (sort_field != nullptr && *sort_field) {
    bson_t sort;
    BSON_APPEND_DOCUMENT_BEGIN(&opts, "sort", &sort);
    BSON_APPEND_INT32(&sort, sort_field, 1);
    bson_append_document_end(&opts, &sort);
  }
  projection(fields, &opts);
  c->cursor = mongoc_collection_find_with_opts(c->collection, filter, &opts, nullptr);
  c->cursor_done = false;
  c->result_ids.clear();
  c->result_index.clear();
  drop_prefetched(c);
  c->keep_result = fields == nullptr || *fields == '\0';
  bson_destroy(&opts);
  bson_error_t e;
  if (mongoc_cursor_error(c->cursor, &e)) return fail_with(c, e);
  return succeed(c);
}

bool field_ok(Connection* c, const char* field) {
  if (valid_name(field)) return true;
  fail(c, kMongoErrAttribute, "Invalid key field name");
  return false;
}

}  // namespace

extern "C" {

int MongoConnector_Startup(void) {
  // Failures reach the program as errors with their messages; libmongoc's own
  // log lines would only land in the program's output.
  mongoc_log_set_handler(nullptr, nullptr);
  mongoc_init();
  return 1;
}

void MongoConnector_Shutdown(void) { mongoc_cleanup(); }

void* MongoConnector_OpenConnection(const char* name, const char* password, int64_t* /*buffer_size*/) {
  auto* c = new Connection;
  // "mongodb://hosts/<database>/<collection>[?options]"
  std::string text(name ? name : "");
  const size_t scheme = text.find("://");
  const size_t path = scheme == std::string::npos ? std::string::npos : text.find('/', scheme + 3);
  const size_t query = text.find('?', path == std::string::npos ? 0 : path);
  const std::string route = path == std::string::npos ? "" : text.substr(path + 1, query == std::string::npos ? std::string::npos : query - path - 1);
  const size_t slash = route.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= route.size()) {
    fail(c, kMongoErrConnection, "A MongoDB name is mongodb://host[:port]/database/collection");
    return c;
  }
  const std::string database = route.substr(0, slash), collection = route.substr(slash + 1);
  std::string uri_text = text.substr(0, path + 1) + database + (query == std::string::npos ? "" : text.substr(query));
  bson_error_t e;
  mongoc_uri_t* uri = mongoc_uri_new_with_error(uri_text.c_str(), &e);
  if (uri == nullptr) {
    fail(c, kMongoErrConnection, e.message);
    return c;
  }
  if (password != nullptr && *password) mongoc_uri_set_password(uri, password);
  if (!mongoc_uri_has_option(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS))
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 5000);
  c->client = mongoc_client_new_from_uri_with_error(uri, &e);
  mongoc_uri_destroy(uri);
  if (c->client == nullptr) {
    fail(c, kMongoErrConnection, e.message);
    return c;
  }
  mongoc_client_set_error_api(c->client, MONGOC_ERROR_API_VERSION_2);
  bson_t ping = BSON_INITIALIZER;
  BSON_APPEND_INT32(&ping, "ping", 1);
  const bool up = mongoc_client_command_simple(c->client, database.c_str(), &ping, nullptr, nullptr, &e);
  bson_destroy(&ping);
  if (!up) {
    fail(c, e.domain == MONGOC_ERROR_SERVER ? type_of(e) : kMongoErrConnection, e.message);
    return c;
  }
  c->collection = mongoc_client_get_collection(c->client, database.c_str(), collection.c_str());
  succeed(c);
  return c;
}

int MongoConnector_Success(void* c) { return c != nullptr && conn(c)->ok ? 1 : 0; }

int MongoConnector_ErrorDetails(void* cv, int32_t* error_type, char** text) {
  if (text) *text = nullptr;
  Connection* c = conn(cv);
  if (c == nullptr) return 0;
  if (!c->ok) {
    // The caller's preset type stands when the connector has none better.
    if (c->error_type != kMongoErrOther || error_type == nullptr) {
      if (error_type) *error_type = c->error_type;
    }
    if (text && !c->error_text.empty()) *text = copy_text(c->error_text);
  } else if (error_type) {
    *error_type = 0;
  }
  return 1;
}

void MongoConnector_CloseConnection(void* cv) {
  Connection* c = conn(cv);
  if (c == nullptr) return;
  if (c->cursor) mongoc_cursor_destroy(c->cursor);
  if (c->collection) mongoc_collection_destroy(c->collection);
  if (c->client) mongoc_client_destroy(c->client);
  if (c->default_document) bson_destroy(c->default_document);
  if (c->current) bson_destroy(c->current);
  drop_prefetched(c);
  delete c;
}

int MongoConnector_SetDefaultDocument(void* cv, const char* json) {
  Connection* c = conn(cv);
  bson_error_t e;
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json), -1, &e);
  if (doc == nullptr) return fail(c, kMongoErrJson, e.message);
  if (c->default_document) bson_destroy(c->default_document);
  c->default_document = doc;
  return succeed(c);
}

int MongoConnector_Query_GetFields(void* cv, void* /*document*/, const uint8_t* oid, int32_t selector,
                                   mongo_field_t*** entries, int32_t* count) {
  Connection* c = conn(cv);
  *entries = nullptr;
  *count = 0;
  if (selector == kMongoDefaultDocument) return hand_out(c, c->default_document, true, entries, count);
  if (!document_of(c, oid)) return 0;
  return hand_out(c, c->current, false, entries, count);
}

void MongoConnector_Query_DestroyFields(mongo_field_t** entries, int32_t count) {
  if (entries == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    mongo_field_t* e = entries[i];
    if (e == nullptr) continue;
    std::free(e->name);
    if (byte_type(e->type)) std::free(e->value.bytes);
    std::free(e);
  }
  std::free(entries);
}

int MongoConnector_GetIndexedFields(void* cv, mongo_field_t*** entries, int32_t* count) {
  Connection* c = conn(cv);
  *entries = nullptr;
  *count = 0;
  c->indexed.clear();
  mongoc_cursor_t* cur = mongoc_collection_find_indexes_with_opts(c->collection, nullptr);
  const bson_t* index = nullptr;
  while (mongoc_cursor_next(cur, &index)) {
    bson_iter_t it, key;
    if (!bson_iter_init_find(&it, index, "key") || !bson_iter_recurse(&it, &key) || !bson_iter_next(&key)) continue;
    const std::string field = bson_iter_key(&key);
    if (field == "_id") continue;
    bool seen = false;
    for (const auto& f : c->indexed) seen = seen || f == field;
    if (!seen) c->indexed.push_back(field);
  }
  bson_error_t e;
  const bool failed = mongoc_cursor_error(cur, &e);
  mongoc_cursor_destroy(cur);
  // A collection that does not exist yet has no indexes.
  if (failed && !(e.domain == MONGOC_ERROR_SERVER && e.code == 26)) return fail_with(c, e);
  std::vector<mongo_field_t*> list;
  for (const auto& f : c->indexed) {
    mongo_field_t* entry = new_entry(f, 0);
    entry->type = default_type(c, f.c_str());
    if (byte_type(entry->type)) set_bytes(entry, "", 0);
    list.push_back(entry);
  }
  *count = static_cast<int32_t>(list.size());
  *entries = static_cast<mongo_field_t**>(std::calloc(list.size() + 1, sizeof(mongo_field_t*)));
  for (size_t i = 0; i < list.size(); ++i) (*entries)[i] = list[i];
  return succeed(c);
}

int MongoConnector_GetFieldNameByIndex(void* cv, int32_t index, const char** name) {
  Connection* c = conn(cv);
  if (index < 0 || static_cast<size_t>(index) >= c->indexed.size()) return fail(c, kMongoErrAttribute, "No such key");
  *name = c->indexed[static_cast<size_t>(index)].c_str();
  return succeed(c);
}

int MongoConnector_Query(void* cv, const char* query) {
  Connection* c = conn(cv);
  bson_error_t e;
  bson_t* filter = bson_new_from_json(reinterpret_cast<const uint8_t*>(query), -1, &e);
  if (filter == nullptr) return fail(c, kMongoErrJson, e.message);
  const int r = start(c, filter, nullptr, nullptr);
  bson_destroy(filter);
  return r;
}

int MongoConnector_QuerySimple(void* cv, const char* field, const char* value, const char* fields) {
  Connection* c = conn(cv);
  if (!field_ok(c, field)) return 0;
  bson_t filter = BSON_INITIALIZER;
  append_key(c, &filter, field, field, value ? value : "");
  const int r = start(c, &filter, field, fields);
  bson_destroy(&filter);
  return r;
}

int MongoConnector_QueryAll(void* cv, const char* fields) {
  bson_t filter = BSON_INITIALIZER;
  const int r = start(conn(cv), &filter, nullptr, fields);
  bson_destroy(&filter);
  return r;
}

int MongoConnector_QueryRange(void* cv, const char* field, const char* low, const char* high, const char* fields) {
  Connection* c = conn(cv);
  if (!field_ok(c, field)) return 0;
  bson_t filter = BSON_INITIALIZER, range;
  BSON_APPEND_DOCUMENT_BEGIN(&filter, field, &range);
  append_key(c, &range, "$gte", field, low ? low : "");
  append_key(c, &range, "$lte", field, high ? high : "");
  bson_append_document_end(&filter, &range);
  const int r = start(c, &filter, field, fields);
  bson_destroy(&filter);
  return r;
}

int MongoConnector_QueryStartsWith(void* cv, const char* field, const char* prefix, const char* fields) {
  Connection* c = conn(cv);
  if (!field_ok(c, field)) return 0;
  // The prefix is data: every character a pattern would read is escaped.
  std::string pattern = "^";
  for (const char* p = prefix ? prefix : ""; *p; ++p) {
    if (std::strchr("\\^$.|?*+()[]{}", *p)) pattern += '\\';
    pattern += *p;
  }
  bson_t filter = BSON_INITIALIZER, match;
  BSON_APPEND_DOCUMENT_BEGIN(&filter, field, &match);
  BSON_APPEND_UTF8(&match, "$regex", pattern.c_str());
  bson_append_document_end(&filter, &match);
  const int r = start(c, &filter, field, fields);
  bson_destroy(&filter);
  return r;
}

int MongoConnector_Query_Next(void* cv, void** document, uint8_t** oid) {
  Connection* c = conn(cv);
  // Past the end the result stays at its end (a finished cursor may not be advanced).
  if (c->cursor == nullptr || c->cursor_done) return succeed(c), 0;
  const bson_t* doc = nullptr;
  if (mongoc_cursor_next(c->cursor, &doc)) {
    set_current(c, doc);
    if (c->result_ids.size() < kResultIdsMax) {
      const std::string key = id_key(c->oid);
      if (c->result_index.emplace(key, c->result_ids.size()).second) {
        c->result_ids.push_back(key);
        if (c->keep_result && c->kept_bytes + doc->len <= kKeepBytes && c->prefetched.count(key) == 0) {
          c->prefetched.emplace(key, Connection::Kept{bson_copy(doc)});
          c->kept_bytes += doc->len;
        }
      }
    }
    *document = c->current;
    *oid = c->oid;
    succeed(c);
    return 1;
  }
  bson_error_t e;
  if (mongoc_cursor_error(c->cursor, &e)) return fail_with(c, e);
  c->cursor_done = true;
  succeed(c);
  return 0;   // the end of the result
}

// Fetches the documents of the result from the one with this ObjectId on
// (at most kPrefetch, with one request) into the prefetched ones.
void prefetch(Connection* c, const std::string& key) {
  auto at = c->result_index.find(key);
  if (at == c->result_index.end()) return;
  bson_t filter = BSON_INITIALIZER, id, list;
  BSON_APPEND_DOCUMENT_BEGIN(&filter, "_id", &id);
  BSON_APPEND_ARRAY_BEGIN(&id, "$in", &list);
  size_t n = 0;
  for (size_t i = at->second; i < c->result_ids.size() && n < kPrefetch; ++i) {
    if (c->prefetched.count(c->result_ids[i]) != 0) continue;
    bson_oid_t o;
    bson_oid_init_from_data(&o, reinterpret_cast<const uint8_t*>(c->result_ids[i].data()));
    const std::string index = std::to_string(n++);
    BSON_APPEND_OID(&list, index.c_str(), &o);
  }
  bson_append_array_end(&id, &list);
  bson_append_document_end(&filter, &id);
  mongoc_cursor_t* cur = mongoc_collection_find_with_opts(c->collection, &filter, nullptr, nullptr);
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cur, &doc)) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, "_id") || !BSON_ITER_HOLDS_OID(&it)) continue;
    const std::string got = id_key(bson_iter_oid(&it)->bytes);
    if (c->prefetched.count(got) == 0) {
      c->prefetched.emplace(got, Connection::Kept{bson_copy(doc)});
      c->kept_bytes += doc->len;
    }
  }
  mongoc_cursor_destroy(cur);   // a failed request leaves the single read below
  bson_destroy(&filter);
}

int MongoConnector_Query_Seek(void* cv, void** document, const uint8_t* oid, int32_t /*exact*/) {
  Connection* c = conn(cv);
  if (c->current) bson_destroy(c->current);
  c->current = nullptr;
  if (oid != nullptr) {
    const std::string key = id_key(oid);
    if (c->prefetched.count(key) == 0) prefetch(c, key);
    if (auto it = c->prefetched.find(key); it != c->prefetched.end()) {
      set_current(c, it->second.doc);
      forget_prefetched(c, oid);
      *document = c->current;
      return succeed(c);
    }
  }
  if (!document_of(c, oid)) return 0;
  *document = c->current;
  return succeed(c);
}

int MongoConnector_Insert(void* cv, mongo_field_t** entries, int32_t count, const char* json, int64_t length,
                          mongo_json_item_t** items, int32_t item_count, void** document, uint8_t** oid) {
  Connection* c = conn(cv);
  bson_error_t e;
  bson_t* base = nullptr;
  if (json != nullptr && length > 0) {
    base = bson_new_from_json(reinterpret_cast<const uint8_t*>(json), static_cast<ssize_t>(length), &e);
    if (base == nullptr) return fail(c, kMongoErrJson, e.message);
  }
  bson_t set = BSON_INITIALIZER;
  bool any = false;
  if (!build_set(c, entries, count, items, item_count, &set, &any)) {
    if (base) bson_destroy(base);
    bson_destroy(&set);
    return 0;
  }
  // The new document: its _id, the document text's fields, then the paths set.
  bson_t doc = BSON_INITIALIZER;
  bson_iter_t it;
  bson_oid_t id;
  if (base && bson_iter_init_find(&it, base, "_id") && BSON_ITER_HOLDS_OID(&it)) bson_oid_copy(bson_iter_oid(&it), &id);
  else bson_oid_init(&id, nullptr);
  BSON_APPEND_OID(&doc, "_id", &id);
  if (base && bson_iter_init(&it, base)) {
    while (bson_iter_next(&it)) {
      if (std::strcmp(bson_iter_key(&it), "_id") == 0) continue;
      bson_iter_t probe;
      // A stored field wins over the document text's field of the same name.
      if (bson_iter_init_find(&probe, &set, bson_iter_key(&it))) continue;
      bson_append_iter(&doc, bson_iter_key(&it), -1, &it);
    }
  }
  bson_t later = BSON_INITIALIZER;
  bool dotted = false;
  if (bson_iter_init(&it, &set)) {
    while (bson_iter_next(&it)) {
      if (std::strchr(bson_iter_key(&it), '.')) {
        bson_append_iter(&later, bson_iter_key(&it), -1, &it);
        dotted = true;
      } else {
        bson_append_iter(&doc, bson_iter_key(&it), -1, &it);
      }
    }
  }
  bool ok = mongoc_collection_insert_one(c->collection, &doc, nullptr, nullptr, &e);
  if (!ok) fail_with(c, e);
  if (ok && dotted) ok = run_set(c, id.bytes, &later);
  if (ok) {
    if (dotted) refresh(c, id.bytes);
    else set_current(c, &doc);
    ok = c->current != nullptr;
  }
  bson_destroy(&doc);
  bson_destroy(&later);
  bson_destroy(&set);
  if (base) bson_destroy(base);
  if (!ok) return 0;
  *document = c->current;
  *oid = c->oid;
  return succeed(c);
}

int MongoConnector_Update(void* cv, void* /*document*/, const uint8_t* oid, int32_t json_applied,
                          mongo_json_item_t** items, int32_t item_count, mongo_field_t** entries, int32_t count) {
  Connection* c = conn(cv);
  if (oid == nullptr) return fail(c, kMongoErrNotFound, "no document");
  bson_t set = BSON_INITIALIZER;
  bool any = false;
  bool ok = build_set(c, entries, count, items, item_count, &set, &any);
  if (ok && any) ok = run_set(c, oid, &set);
  bson_destroy(&set);
  if (!ok) return 0;
  if (any || json_applied) forget(c, oid);
  return succeed(c);
}

int MongoConnector_Query_SetJson(void* cv, void* /*document*/, const uint8_t* oid, const char* json, int64_t length) {
  Connection* c = conn(cv);
  bson_error_t e;
  bson_t* given = bson_new_from_json(reinterpret_cast<const uint8_t*>(json), static_cast<ssize_t>(length), &e);
  if (given == nullptr) return fail(c, kMongoErrJson, e.message);
  // The document text replaces the document; its _id stays.
  bson_t doc = BSON_INITIALIZER, filter = BSON_INITIALIZER;
  bson_copy_to_excluding_noinit(given, &doc, "_id", nullptr);
  append_oid_filter(&filter, oid);
  bson_t reply;
  bool ok = mongoc_collection_replace_one(c->collection, &filter, &doc, nullptr, &reply, &e);
  if (!ok) fail_with(c, e);
  bson_iter_t it;
  if (ok && bson_iter_init_find(&it, &reply, "matchedCount") && bson_iter_as_int64(&it) == 0)
    ok = fail(c, kMongoErrNotFound, "The document is no longer in the collection");
  bson_destroy(&reply);
  bson_destroy(&doc);
  bson_destroy(&filter);
  bson_destroy(given);
  if (!ok) return 0;
  forget(c, oid);
  return succeed(c);
}

int MongoConnector_Delete(void* cv, void* /*document*/, const uint8_t* oid) {
  Connection* c = conn(cv);
  if (oid == nullptr) return fail(c, kMongoErrNotFound, "no document");
  bson_t filter = BSON_INITIALIZER, reply;
  append_oid_filter(&filter, oid);
  bson_error_t e;
  bool ok = mongoc_collection_delete_one(c->collection, &filter, nullptr, &reply, &e);
  if (!ok) fail_with(c, e);
  bson_iter_t it;
  if (ok && bson_iter_init_find(&it, &reply, "deletedCount") && bson_iter_as_int64(&it) == 0)
    ok = fail(c, kMongoErrNotFound, "The document is no longer in the collection");
  bson_destroy(&reply);
  bson_destroy(&filter);
  if (ok) forget_prefetched(c, oid);
  if (ok && c->current && std::memcmp(c->oid, oid, 12) == 0) {
    bson_destroy(c->current);
    c->current = nullptr;
  }
  return ok ? succeed(c) : 0;
}

int MongoConnector_RecordCount(void* cv, int64_t* count) {
  Connection* c = conn(cv);
  bson_error_t e;
  const int64_t n = mongoc_collection_estimated_document_count(c->collection, nullptr, nullptr, nullptr, &e);
  if (n < 0) return fail_with(c, e);
  *count = n;
  return succeed(c);
}

int MongoConnector_SanityCheckJsonDocument(void* cv, const char* json, int64_t length, const char* field) {
  Connection* c = conn(cv);
  bson_error_t e;
  if (field != nullptr) {
    bson_t one = BSON_INITIALIZER;
    const bool ok = append_json_value(&one, "v", json, length, &e);
    bson_destroy(&one);
    return ok ? succeed(c) : fail(c, kMongoErrJson, e.message);
  }
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(json), static_cast<ssize_t>(length), &e);
  if (doc == nullptr) return fail(c, kMongoErrJson, e.message);
  bson_destroy(doc);
  return succeed(c);
}

int MongoConnector_Query_GetJson(void* cv, void* /*document*/, const uint8_t* oid, char** text, int64_t* length) {
  Connection* c = conn(cv);
  if (!document_of(c, oid)) return 0;
  size_t n = 0;
  char* json = bson_as_relaxed_extended_json(c->current, &n);
  *text = copy_text(json ? json : "");
  *length = static_cast<int64_t>(n);
  bson_free(json);
  return succeed(c);
}

int MongoConnector_QueryField_GetJson(void* cv, void* /*document*/, const uint8_t* oid, mongo_field_t* entry,
                                      char** text, int64_t* length) {
  Connection* c = conn(cv);
  if (entry == nullptr || entry->name == nullptr) return fail(c, kMongoErrAttribute, "no field");
  if (!document_of(c, oid)) return 0;
  bson_iter_t it, found;
  if (!bson_iter_init(&it, c->current) || !bson_iter_find_descendant(&it, entry->name, &found))
    return fail(c, kMongoErrNotFound, "The document has no such field");
  const std::string json = value_json(&found);
  *text = copy_text(json);
  *length = static_cast<int64_t>(json.size());
  return succeed(c);
}

void MongoConnector_AllocateFieldStringBuffer(void* cell, int32_t length) {
  char* p = static_cast<char*>(std::calloc(static_cast<size_t>(length < 0 ? 0 : length) + 1, 1));
  std::memcpy(cell, &p, sizeof p);
  std::memcpy(static_cast<char*>(cell) + 8, &length, 4);
}

void MongoConnector_Query_DestroyJson(void* buffer) { std::free(buffer); }

int Mongo_ConvertStringToOID(const char* text, uint8_t* oid, int32_t size) {
  if (size < 12 || text == nullptr || !bson_oid_is_valid(text, std::strlen(text)) || std::strlen(text) != 24) return 0;
  bson_oid_t o;
  bson_oid_init_from_string(&o, text);
  std::memcpy(oid, o.bytes, 12);
  return 1;
}

int Mongo_ConvertOIDToString(const uint8_t* oid, char* text, int32_t size) {
  if (size < 25) return 0;
  bson_oid_t o;
  bson_oid_init_from_data(&o, oid);
  bson_oid_to_string(&o, text);
  return 1;
}

int Mongo_ConvertStringToDecimal(const char* text, void* cell) {
  bson_decimal128_t d;
  if (!bson_decimal128_from_string(text, &d)) return 0;
  std::memcpy(cell, &d.low, 8);
  std::memcpy(static_cast<char*>(cell) + 8, &d.high, 8);
  return 1;
}

int Mongo_ConvertDecimalToString(const void* value, char* text, int32_t size) {
  if (size < BSON_DECIMAL128_STRING) return 0;
  bson_decimal128_t d;
  std::memcpy(&d.low, value, 8);
  std::memcpy(&d.high, static_cast<const char*>(value) + 8, 8);
  bson_decimal128_to_string(&d, text);
  return 1;
}

}  // extern "C"
