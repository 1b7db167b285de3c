// The MongoDB back end (channel kind 4): a structure whose engine is MONGODB
// keeps its records as documents of a collection. The connector library
// (tables/mongo/connector/, over libmongoc) is loaded with dlopen at the first
// MongoDB open; this header has the kind's channel routines, the structure
// services the table layer calls through its MongoDB hooks, and the field
// value conversions between connector entries and field value buffers.
// Thread safety: interpreter thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/channel_block.h"
#include "tables/mongo/mongo_connector_api.h"
#include "tables/structure_block.h"

namespace tv::mongo {

// The connector's functions, resolved by name from the loaded library.
struct MongoApi {
#define TV_MONGO_FUNCTIONS(X)                                                                                   \
  X(MongoConnector_Startup) X(MongoConnector_Shutdown) X(MongoConnector_OpenConnection)                         \
  X(MongoConnector_Success) X(MongoConnector_ErrorDetails) X(MongoConnector_CloseConnection)                    \
  X(MongoConnector_SetDefaultDocument) X(MongoConnector_Query_GetFields) X(MongoConnector_Query_DestroyFields)  \
  X(MongoConnector_GetIndexedFields) X(MongoConnector_GetFieldNameByIndex) X(MongoConnector_Query)              \
  X(MongoConnector_QuerySimple) X(MongoConnector_QueryAll) X(MongoConnector_QueryRange)                         \
  X(MongoConnector_QueryStartsWith) X(MongoConnector_Query_Next) X(MongoConnector_Query_Seek)                   \
  X(MongoConnector_Insert) X(MongoConnector_Update) X(MongoConnector_Query_SetJson) X(MongoConnector_Delete)    \
  X(MongoConnector_RecordCount) X(MongoConnector_SanityCheckJsonDocument) X(MongoConnector_Query_GetJson)       \
  X(MongoConnector_QueryField_GetJson) X(MongoConnector_AllocateFieldStringBuffer)                              \
  X(MongoConnector_Query_DestroyJson) X(Mongo_ConvertStringToOID) X(Mongo_ConvertOIDToString)                   \
  X(Mongo_ConvertStringToDecimal) X(Mongo_ConvertDecimalToString)
#define TV_MONGO_MEMBER(name) decltype(&::name) name = nullptr;
  TV_MONGO_FUNCTIONS(TV_MONGO_MEMBER)
#undef TV_MONGO_MEMBER
};

// The connector, loaded on the first call: the library named by the logical
// name TARVEX_MONGO_CONNECTOR, else libtv_mongo_connector.so beside the running
// program, else the one of the build tree, else by the dynamic loader's search.
// Null when none loads (the reason in mongo$load_error()).
const MongoApi* mongo$api();
const std::string& mongo$load_error();

// A pending JSON text (SET TABLE ..., DATA JSON).
struct JsonItem {
  std::string name;        // empty for the whole document
  std::string text;
  mongo_json_item_t item{};  // what the connector is handed; points into the strings above
};

// The kind block of a kind-4 channel.
struct MongoTable {
  void* connection = nullptr;
  mongo_field_t** default_fields = nullptr;
  int32_t default_count = 0;
  bool default_loaded = false;
  std::vector<std::unique_ptr<JsonItem>> field_items;  // in the order they were set
  std::unique_ptr<JsonItem> document_item;
  void* document = nullptr;        // the connector's handle of the current document
  tables::StructureBlock* structure = nullptr;  // the owning structure (its field list is given back at close)
  std::string message;             // the connector's last error text
};

MongoTable* mongo$table(runtime::ChannelBlock* b);

// ---- channel routines --------------------------------------------------
[[nodiscard]] int mongo$open(runtime::ChannelBlock* b);
int mongo$close(runtime::ChannelBlock* b, bool record_flag);
[[nodiscard]] int mongo$get_next(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$find(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$insert(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$update(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$delete(runtime::ChannelBlock* b, const runtime::DESC_S* request);
int mongo$release(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$record_count(runtime::ChannelBlock* b, int64_t* count);
[[nodiscard]] int mongo$seek(runtime::ChannelBlock* b);

// The connector's last failure as a run-time error (the error type preset to
// `preset`), its message into _STRING and the channel's message; stored in the
// channel status.
int mongo$error(runtime::ChannelBlock* b, int32_t preset = 1);
// The run-time error of a connector error type (types beyond the table: 324).
int mongo$error_number(int32_t type);

// ---- structure services ----------------------------------------------
[[nodiscard]] int mongo$load_default_document(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$key_fields(runtime::ChannelBlock* b);
[[nodiscard]] int mongo$field_value(runtime::ChannelBlock* b, tables::FieldDef* field);
[[nodiscard]] int mongo$field_value_by_name(runtime::ChannelBlock* b, tables::FieldDef* field);
[[nodiscard]] int mongo$json_text(runtime::ChannelBlock* b, std::string_view field_name);
[[nodiscard]] int mongo$set_json(runtime::ChannelBlock* b, std::string_view text, std::string_view field_name);

// ---- field values -------------------------------------------------------
// The entry of a name (any case); failing that, for a name with array
// positions ("items.3.price"), the element entry of the name with every
// position 0 ("items.0.price"). Null when none.
mongo_field_t* mongo$find_entry(mongo_field_t* const* entries, int32_t count, std::string_view name);
// An entry's value into the field's value buffer (no entry: an empty string,
// present flag off).
void mongo$value_from_entry(tables::FieldDef* field, const mongo_field_t* entry);
// The field's value buffer into the entry, typing an untyped entry by the
// buffer's class.
void mongo$value_to_entry(const tables::FieldDef* field, mongo_field_t* entry);

// The entries a program made for one insert or update, given back together.
struct EntryList {
  std::vector<mongo_field_t*> made;
  ~EntryList();
};
// The stored fields' entries, in field order: the reference list's entry of
// the same name, else a new one. A name that matched an array-element entry
// gets an entry of its own of that type, so the element named is the one written.
std::vector<mongo_field_t*> mongo$collect_fields(tables::StructureBlock* block, mongo_field_t* const* reference,
                                                 int32_t count, EntryList* made);

// Seconds between 1600-01-01 and 1970-01-01.
inline constexpr int64_t kEpochSeconds1600 = 11676096000;

// Registers kind 4 with the channel layer and fills the table layer's hooks.
void mongo$install();

}  // namespace tv::mongo
