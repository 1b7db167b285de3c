// The MongoDB connector's C interface: the field entry exchanged with it, the
// JSON item, and the functions the back end resolves by name when it loads the
// connector library (libtv_mongo_connector.so) at the first MongoDB open. The
// connector (tables/mongo/connector/) implements them over libmongoc; nothing
// of libmongoc reaches the back end or tv4gl.
#pragma once

#include <cstdint>

extern "C" {

// Entry types.
enum : int32_t {
  kMongoUntyped = 0, kMongoInt32 = 1, kMongoInt64 = 2, kMongoDouble = 3, kMongoDecimal = 4, kMongoString = 5,
  kMongoDocument = 6, kMongoArray = 7, kMongoBool = 8, kMongoDateTime = 9, kMongoObjectId = 10, kMongoBinary = 11,
  kMongoOther = 99,
};
// Entry flags: bits 0 and 2 together mark an entry standing for the elements of an array.
enum : int32_t { kMongoFlagState = 1, kMongoFlagElements = 4 };

// One field of a document, 32 bytes. Names and byte values live in buffers of
// MongoConnector_AllocateFieldStringBuffer, given back with MongoConnector_Query_DestroyJson.
struct mongo_field_t {
  char* name;          // NUL-terminated
  int32_t type;
  int32_t flags;
  union {
    int32_t i32;
    int64_t i64;
    double d;
    uint8_t dec[16];   // decimal128, low word first
    uint8_t boolean;
    char* bytes;       // string, ObjectId (12 bytes), binary, other
  } value;             // offset 16
  // The byte length sits in the second half of the value cell for the byte
  // types (offset 24): MongoConnector_AllocateFieldStringBuffer writes it there.
};
static_assert(sizeof(mongo_field_t) == 32, "mongo_field_t is 32 bytes");

inline int32_t mongo_field_length(const mongo_field_t* e) {
  int32_t n = 0;
  __builtin_memcpy(&n, reinterpret_cast<const char*>(e) + 24, 4);
  return n;
}

// A pending JSON text: for one field (name) or the whole document (name null).
struct mongo_json_item_t {
  char* name;
  int32_t type;        // 5
  char* text;          // NUL-terminated copy
  int64_t length;
};

// Selectors of MongoConnector_Query_GetFields.
enum : int32_t { kMongoDefaultDocument = 0xFFFE, kMongoGivenDocument = 0xFFFF };

// Error types of MongoConnector_ErrorDetails.
enum : int32_t {
  kMongoErrNone = 0, kMongoErrOther = 1, kMongoErrJson = 2, kMongoErrConnection = 3, kMongoErrFormat = 4,
  kMongoErrAccess = 5, kMongoErrAttribute = 7, kMongoErrNotFound = 8,
};

int MongoConnector_Startup(void);
void MongoConnector_Shutdown(void);
void* MongoConnector_OpenConnection(const char* name, const char* password, int64_t* buffer_size);
int MongoConnector_Success(void* connection);
int MongoConnector_ErrorDetails(void* connection, int32_t* error_type, char** text);
void MongoConnector_CloseConnection(void* connection);
int MongoConnector_SetDefaultDocument(void* connection, const char* json);
int MongoConnector_Query_GetFields(void* connection, void* document, const uint8_t* oid, int32_t selector,
                                   mongo_field_t*** entries, int32_t* count);
void MongoConnector_Query_DestroyFields(mongo_field_t** entries, int32_t count);
int MongoConnector_GetIndexedFields(void* connection, mongo_field_t*** entries, int32_t* count);
int MongoConnector_GetFieldNameByIndex(void* connection, int32_t index, const char** name);
int MongoConnector_Query(void* connection, const char* query);
int MongoConnector_QuerySimple(void* connection, const char* field, const char* value, const char* fields);
int MongoConnector_QueryAll(void* connection, const char* fields);
int MongoConnector_QueryRange(void* connection, const char* field, const char* low, const char* high,
                              const char* fields);
int MongoConnector_QueryStartsWith(void* connection, const char* field, const char* prefix, const char* fields);
int MongoConnector_Query_Next(void* connection, void** document, uint8_t** oid);
int MongoConnector_Query_Seek(void* connection, void** document, const uint8_t* oid, int32_t exact);
int MongoConnector_Insert(void* connection, mongo_field_t** entries, int32_t count, const char* json, int64_t length,
                          mongo_json_item_t** items, int32_t item_count, void** document, uint8_t** oid);
int MongoConnector_Update(void* connection, void* document, const uint8_t* oid, int32_t json_applied,
                          mongo_json_item_t** items, int32_t item_count, mongo_field_t** entries, int32_t count);
int MongoConnector_Query_SetJson(void* connection, void* document, const uint8_t* oid, const char* json,
                                 int64_t length);
int MongoConnector_Delete(void* connection, void* document, const uint8_t* oid);
int MongoConnector_RecordCount(void* connection, int64_t* count);
int MongoConnector_SanityCheckJsonDocument(void* connection, const char* json, int64_t length, const char* field);
int MongoConnector_Query_GetJson(void* connection, void* document, const uint8_t* oid, char** text, int64_t* length);
int MongoConnector_QueryField_GetJson(void* connection, void* document, const uint8_t* oid, mongo_field_t* entry,
                                      char** text, int64_t* length);
void MongoConnector_AllocateFieldStringBuffer(void* cell, int32_t length);
void MongoConnector_Query_DestroyJson(void* buffer);
int Mongo_ConvertStringToOID(const char* text, uint8_t* oid, int32_t size);
int Mongo_ConvertOIDToString(const uint8_t* oid, char* text, int32_t size);
int Mongo_ConvertStringToDecimal(const char* text, void* cell);
int Mongo_ConvertDecimalToString(const void* value, char* text, int32_t size);

}  // extern "C"
