// The MongoDB back end: name matching and value conversions of field entries,
// the error mapping, and channel operations against the fake server beside
// this file (fake_mongod.py: OP_MSG over python3-bson, python3-mongomock).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "channels/channel_ops.h"
#include "channels/channel_test_support.h"
#include "numeric/real.h"
#include "runtime/channel_block.h"
#include "runtime/status_codes.h"
#include "runtime/system_results.h"
#include "tables/mongo/mongo.h"
#include "tables/mongo_hooks.h"
#include "tables/structure_block.h"
#include "tables/structure_open.h"

namespace tv::mongo {
namespace {

using tables::FieldDef;

mongo_field_t entry(const char* name, int32_t type, int32_t flags = 0) {
  mongo_field_t e{};
  e.name = const_cast<char*>(name);
  e.type = type;
  e.flags = flags;
  return e;
}

FieldDef field(const char* name, int32_t value_class) {
  FieldDef f;
  std::strncpy(f.name, name, sizeof f.name - 1);
  f.name_length = static_cast<uint8_t>(std::strlen(name));
  f.value_class = value_class;
  f.value_buffer_class = value_class;
  return f;
}

std::string text_of(const FieldDef& f) {
  return std::string(f.value_buffer.data(), static_cast<size_t>(std::max(f.value_length, 0)));
}

TEST(MongoValues, EntriesAreFoundByNameAndArrayElementsByTheirFirstElement) {
  mongo_field_t a = entry("Price", kMongoDouble), b = entry("items", kMongoArray),
                c = entry("items.0.price", kMongoDouble, kMongoFlagState | kMongoFlagElements),
                d = entry("items.2.qty", kMongoInt32), e = entry("tags.0", kMongoString, kMongoFlagState | kMongoFlagElements);
  mongo_field_t* list[] = {&a, &b, &c, &d, &e};
  EXPECT_EQ(mongo$find_entry(list, 5, "PRICE"), &a);                 // any case
  EXPECT_EQ(mongo$find_entry(list, 5, "items.3.price"), &c);         // an element's field
  EXPECT_EQ(mongo$find_entry(list, 5, "ITEMS.12.PRICE"), &c);
  EXPECT_EQ(mongo$find_entry(list, 5, "tags.7"), &e);
  EXPECT_EQ(mongo$find_entry(list, 5, "items.2.qty"), &d);           // an exact name first
  EXPECT_EQ(mongo$find_entry(list, 5, "items.5.qty"), nullptr);      // only element entries stand for others
  EXPECT_EQ(mongo$find_entry(list, 5, "items.x.price"), nullptr);    // no array position in the name
  EXPECT_EQ(mongo$find_entry(list, 5, "3.price"), nullptr);          // the first part is never a position
  EXPECT_EQ(mongo$find_entry(list, 5, "colour"), nullptr);
}

class MongoConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (mongo$api() == nullptr) GTEST_SKIP() << "no MongoDB connector: " << mongo$load_error();
  }
};

TEST_F(MongoConnectorTest, EachEntryTypeReadsIntoItsValueClass) {
  const MongoApi* api = mongo$api();
  char text[] = "abc";
  uint8_t oid_bytes[12];
  ASSERT_TRUE(api->Mongo_ConvertStringToOID("65a1b2c3d4e5f60718293a4b", oid_bytes, 12));
  uint8_t dec[16];
  ASSERT_TRUE(api->Mongo_ConvertStringToDecimal("-12.0625", dec));
  struct Case {
    mongo_field_t e;
    int32_t cls;
    std::string text;   // strings
    int32_t integer;    // integers
    numeric::REAL real; // REALs
  };
  auto with = [](mongo_field_t e, auto set) {
    set(e);
    return e;
  };
  const Case cases[] = {
      {with(entry("a", kMongoInt32), [](auto& e) { e.value.i32 = -7; }), tables::kClassInteger, "", -7, {}},
      {with(entry("a", kMongoInt64), [](auto& e) { e.value.i64 = 9000000000; }), tables::kClassReal, "", 0, {9000000000, 0}},
      {with(entry("a", kMongoDouble), [](auto& e) { e.value.d = 2.5; }), tables::kClassReal, "", 0, {2, 5000000000000000}},
      {with(entry("a", kMongoDecimal), [&](auto& e) { std::memcpy(e.value.dec, dec, 16); }), tables::kClassReal, "", 0,
       {-12, -625000000000000}},
      {with(entry("a", kMongoString), [&](auto& e) { e.value.bytes = text; std::memcpy(reinterpret_cast<char*>(&e) + 24, "\2\0\0\0", 4); }),
       tables::kClassString, "ab", 0, {}},
      {entry("a", kMongoDocument), tables::kClassString, "[document]", 0, {}},
      {entry("a", kMongoArray), tables::kClassString, "[array]", 0, {}},
      {with(entry("a", kMongoBool), [](auto& e) { e.value.boolean = 1; }), tables::kClassInteger, "", 1, {}},
      {with(entry("a", kMongoDateTime), [](auto& e) { e.value.i64 = 0; }), tables::kClassString, "19700101 000000", 0, {}},
      {with(entry("a", kMongoDateTime), [](auto& e) { e.value.i64 = 1709214330999; }), tables::kClassString,
       "20240229 134530", 0, {}},
      {with(entry("a", kMongoObjectId), [&](auto& e) {
         e.value.bytes = reinterpret_cast<char*>(oid_bytes);
         std::memcpy(reinterpret_cast<char*>(&e) + 24, "\14\0\0\0", 4);
       }),
       tables::kClassString, "65a1b2c3d4e5f60718293a4b", 0, {}},
  };
  for (const Case& c : cases) {
    FieldDef f = field("A", tables::kClassString);
    mongo$value_from_entry(&f, &c.e);
    SCOPED_TRACE("type " + std::to_string(c.e.type));
    ASSERT_EQ(f.value_buffer_class, c.cls);
    EXPECT_NE(f.key_flags & 0x80, 0);   // present
    if (c.cls == tables::kClassString) {
      EXPECT_EQ(text_of(f), c.text);
    }
    if (c.cls == tables::kClassInteger) {
      int32_t n = 0;
      std::memcpy(&n, f.value_buffer.data(), 4);
      EXPECT_EQ(n, c.integer);
    }
    if (c.cls == tables::kClassReal) {
      numeric::REAL r{};
      std::memcpy(&r, f.value_buffer.data(), 16);
      EXPECT_EQ(r.whole, c.real.whole);
      EXPECT_EQ(r.fraction, c.real.fraction);
    }
  }
  // No entry: an empty text with the present flag off; a numeric field reads 0.
  FieldDef missing = field("A", tables::kClassString);
  missing.key_flags = 0x80;
  mongo$value_from_entry(&missing, nullptr);
  EXPECT_EQ(missing.value_buffer_class, tables::kClassString);
  EXPECT_EQ(missing.value_length, 0);
  EXPECT_EQ(missing.key_flags & 0x80, 0);
  FieldDef number = field("N", tables::kClassInteger);
  mongo$value_from_entry(&number, nullptr);
  EXPECT_EQ(number.value_buffer_class, tables::kClassInteger);
}

TEST_F(MongoConnectorTest, FieldValuesWriteUntypedEntriesByClassAndTypedOnesByType) {
  const MongoApi* api = mongo$api();
  auto integer_field = [](int32_t n) {
    FieldDef f = field("I", tables::kClassInteger);
    f.value_buffer.assign(4, 0);
    std::memcpy(f.value_buffer.data(), &n, 4);
    return f;
  };
  auto real_field = [](numeric::REAL r) {
    FieldDef f = field("R", tables::kClassReal);
    f.value_buffer.assign(16, 0);
    std::memcpy(f.value_buffer.data(), &r, 16);
    return f;
  };
  auto text_field = [](const std::string& s) {
    FieldDef f = field("S", tables::kClassString);
    f.value_buffer.assign(s.begin(), s.end());
    f.value_length = static_cast<int32_t>(s.size());
    return f;
  };
  auto decimal_text = [&](const mongo_field_t& e) {
    char t[48] = {};
    api->Mongo_ConvertDecimalToString(e.value.dec, t, 44);
    return std::string(t);
  };
  // Untyped entries: an integer is a 32-bit integer, a REAL a decimal, a text a string.
  mongo_field_t e = entry("n", kMongoUntyped);
  FieldDef i = integer_field(12);
  mongo$value_to_entry(&i, &e);
  EXPECT_EQ(e.type, kMongoInt32);
  EXPECT_EQ(e.value.i32, 12);
  e = entry("r", kMongoUntyped);
  FieldDef r = real_field({0, 1250000000000000});
  mongo$value_to_entry(&r, &e);
  EXPECT_EQ(e.type, kMongoDecimal);
  EXPECT_EQ(decimal_text(e), "0.125");
  e = entry("s", kMongoUntyped);
  FieldDef s = text_field("a;b{c}");
  mongo$value_to_entry(&s, &e);
  EXPECT_EQ(e.type, kMongoString);
  ASSERT_NE(e.value.bytes, nullptr);
  EXPECT_EQ(std::string(e.value.bytes, static_cast<size_t>(mongo_field_length(&e))), "a;b{c}");
  api->MongoConnector_Query_DestroyJson(e.value.bytes);
  // Typed entries keep their types.
  e = entry("d", kMongoDouble);
  mongo$value_to_entry(&r, &e);
  EXPECT_DOUBLE_EQ(e.value.d, 0.125);
  e = entry("l", kMongoInt64);
  FieldDef big = real_field({9000000000, 0});
  mongo$value_to_entry(&big, &e);
  EXPECT_EQ(e.value.i64, 9000000000);
  e = entry("b", kMongoBool);
  mongo$value_to_entry(&i, &e);
  EXPECT_EQ(e.value.boolean, 1);
  e = entry("t", kMongoDateTime);
  e.value.i64 = 5;
  FieldDef when = text_field("19700101 000000");
  mongo$value_to_entry(&when, &e);
  EXPECT_EQ(e.value.i64, 0);   // the text of 1970-01-01 is 0 milliseconds
  e = entry("o", kMongoObjectId);
  FieldDef oid = text_field("65a1b2c3d4e5f60718293a4b");
  mongo$value_to_entry(&oid, &e);
  ASSERT_NE(e.value.bytes, nullptr);
  EXPECT_EQ(mongo_field_length(&e), 12);
  char back[32] = {};
  api->Mongo_ConvertOIDToString(reinterpret_cast<uint8_t*>(e.value.bytes), back, 25);
  EXPECT_STREQ(back, "65a1b2c3d4e5f60718293a4b");
  api->MongoConnector_Query_DestroyJson(e.value.bytes);
  // A document entry: an empty text makes it null, another text leaves it.
  e = entry("doc", kMongoDocument);
  FieldDef some = text_field("[document]");
  mongo$value_to_entry(&some, &e);
  EXPECT_EQ(e.type, kMongoDocument);
  FieldDef none = text_field("");
  mongo$value_to_entry(&none, &e);
  EXPECT_EQ(e.type, kMongoOther);
  EXPECT_EQ(mongo_field_length(&e), 0);
  api->MongoConnector_Query_DestroyJson(e.value.bytes);
  e = entry("i", kMongoInt32);
  FieldDef digits = text_field("-42");
  mongo$value_to_entry(&digits, &e);
  EXPECT_EQ(e.value.i32, -42);
}

TEST(MongoNames, PasswordsOfUrisAreNeverShown) {
  const struct {
    const char* uri;
    const char* shown;
  } cases[] = {
      {"mongodb://ann:hush@db.example:27017/tvdb/items", "mongodb://ann@db.example:27017/tvdb/items"},
      {"mongodb://ann:p@ss:w@h1,h2/tvdb/items?tls=true", "mongodb://ann@h1,h2/tvdb/items?tls=true"},
      {"mongodb://ann@db/tvdb/items", "mongodb://ann@db/tvdb/items"},
      {"mongodb://db:27017/tvdb/items?x=a@b", "mongodb://db:27017/tvdb/items?x=a@b"},   // an '@' after the hosts
      {"mongodb://db/tvdb/a:b@c", "mongodb://db/tvdb/a:b@c"},
      {"no scheme:x@y", "no scheme:x@y"},
  };
  for (const auto& c : cases) EXPECT_EQ(tables::mongo_name_shown(c.uri), c.shown) << c.uri;
}

TEST(MongoErrors, ConnectorErrorTypesMapToRunTimeErrors) {
  const struct {
    int32_t type;
    int error;
  } cases[] = {{0, 0}, {2, 78}, {3, 320}, {4, 336}, {5, 334}, {6, 368}, {7, 296}, {8, 246}, {9, 374},
               {1, 324}, {42, 324}};
  for (const auto& c : cases) EXPECT_EQ(mongo$error_number(c.type), c.error) << "type " << c.type;
}

// ---- against the fake server ---------------------------------------------

// The fake server, started for one test with a seed; stopped by closing its input.
class FakeServer {
 public:
  explicit FakeServer(const std::string& seed) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string script = std::string(TV_MONGO_FAKE);
      ::execl("/usr/bin/python3", "python3", script.c_str(), "--seed", seed.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    FILE* f = ::fdopen(out[0], "r");
    if (f != nullptr && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f != nullptr) std::fclose(f);
  }
  ~FakeServer() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

bool peers_present() {
  return ::access("/usr/bin/python3", X_OK) == 0 &&
         std::system("/usr/bin/python3 -c 'import bson, mongomock' >/dev/null 2>&1") == 0;
}

class MongoChannel : public channels::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    mongo$install();
    if (mongo$api() == nullptr) GTEST_SKIP() << "no MongoDB connector: " << mongo$load_error();
    if (!peers_present()) GTEST_SKIP() << "python3-bson and python3-mongomock are needed (scripts/install-deps.sh)";
    write(temp_path("seed.json"),
          R"({"tvdb.items": {"indexes": [["code"]], "documents": [{"code": "A"}, {"code": "B"}, {"code": "C"}]},
              "tvdb.bare": {"documents": [{"code": "X"}]},
              "tvdb.unique": {"indexes": [{"fields": ["code"], "unique": true}], "documents": [{"code": "U"}]}})");
    write(temp_path("items.def"), std::string("CODE           Code") + std::string(26, ' ') + "    1   10CH\n");
    server_ = std::make_unique<FakeServer>(temp_path("seed.json"));
    ASSERT_GT(server_->port(), 0);
  }
  void TearDown() override {
    for (int slot : slots_) (void)tables::struct$close(slot);
    server_.reset();
    ChannelTest::TearDown();
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // A structure over a collection of the fake server.
  tables::StructureBlock* open(const std::string& collection, int* slot) {
    const std::string uri = "mongodb://127.0.0.1:" + std::to_string(server_->port()) + "/tvdb/" + collection;
    if (tables::struct$open(slot, str_file(), uri, 4, "S" + collection) != 0) return nullptr;
    slots_.push_back(*slot);
    return tables::struct$block(*slot);
  }
  // The structure file: the definition beside it; the data name comes with each open.
  std::string str_file() {
    std::string def = "DEFitems.def", dat = "DATmongodb://127.0.0.1/tvdb/items";
    def.resize(67, ' ');
    dat.resize(67, ' ');
    write(temp_path("items.str"), "STR01 N\n" + def + "          NNNN\n" + dat + "MONGODB   NNNN\n");
    return temp_path("items.str");
  }

  std::unique_ptr<FakeServer> server_;
  std::vector<int> slots_;
};

TEST_F(MongoChannel, GetToTheEndAnswers245AndKeepsTheCurrentAddress) {
  int slot = 0;
  tables::StructureBlock* s = open("items", &slot);
  ASSERT_NE(s, nullptr) << tables::struct$error_text() << " " << runtime::string_result();
  runtime::ChannelBlock* b = s->channel_link;
  EXPECT_EQ(b->cursize, 12);
  EXPECT_EQ(b->keys, 1);
  EXPECT_EQ(s->fields[0]->key_number, 1);
  ASSERT_EQ(channels::lun$rewind(s->channel), 0);
  int got = 0;
  uint8_t last[12] = {};
  while (channels::lun$read_kind(b) == 0) {
    ++got;
    std::memcpy(last, b->current_address, 12);
  }
  EXPECT_EQ(got, 3);
  EXPECT_EQ(b->last_status, status::EOFINP);
  EXPECT_EQ(channels::lun$read_kind(b), status::EOFINP);
  EXPECT_EQ(std::memcmp(last, b->current_address, 12), 0);
  int64_t count = 0;
  EXPECT_EQ(channels::lun$record_count(s->channel, &count), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(MongoChannel, UpdateWithoutACurrentDocumentAnswers354) {
  int slot = 0;
  tables::StructureBlock* s = open("items", &slot);
  ASSERT_NE(s, nullptr) << tables::struct$error_text();
  runtime::DESC_S d;
  runtime::desc$init_text(&d, "", 0);
  EXPECT_EQ(channels::lun$update(s->channel, &d), status::BADCURRENT);
  // After a read it is current; a structure whose record state was dropped is not.
  ASSERT_EQ(channels::lun$rewind(s->channel), 0);
  ASSERT_EQ(channels::lun$read_kind(s->channel_link), 0);
  s->state_flags = static_cast<uint8_t>(s->state_flags & ~tables::kStateCurrent);
  EXPECT_EQ(channels::lun$update(s->channel, &d), status::BADCURRENT);
  s->state_flags |= tables::kStateCurrent;
  EXPECT_EQ(channels::lun$update(s->channel, &d), 0);   // nothing stored: nothing to send
}

TEST_F(MongoChannel, QueryTextThatIsNoJsonAnswers78WithTheMessage) {
  int slot = 0;
  tables::StructureBlock* s = open("items", &slot);
  ASSERT_NE(s, nullptr) << tables::struct$error_text();
  runtime::string_result().clear();
  s->query_text = R"({"code": )";
  EXPECT_EQ(channels::lun$find(s->channel_link), status::BADEXPR);
  EXPECT_FALSE(runtime::string_result().empty());
  s->query_text = R"({"code": {"$in": ["A", "C"]}})";
  ASSERT_EQ(channels::lun$find(s->channel_link), 0);
  int got = 0;
  while (channels::lun$read_kind(s->channel_link) == 0) ++got;
  EXPECT_EQ(got, 2);
}

TEST_F(MongoChannel, KeyedFindOnACollectionWithoutIndexesIsRefused) {
  int slot = 0;
  tables::StructureBlock* s = open("bare", &slot);
  ASSERT_NE(s, nullptr) << tables::struct$error_text();
  runtime::ChannelBlock* b = s->channel_link;
  EXPECT_EQ(b->keys, 0);
  EXPECT_EQ(s->fields[0]->key_number, -1);
  // Every document is still read in order; a search by key number is refused.
  ASSERT_EQ(channels::lun$rewind(s->channel), 0);
  EXPECT_EQ(channels::lun$read_kind(b), 0);
  ASSERT_EQ(channels::lun$set_key(nullptr, s->channel, 1, "X", "X", 1, 1), 0);
  EXPECT_EQ(channels::lun$find(b), status::FILEERROR);
}

TEST_F(MongoChannel, PasswordInTheUriIsKeptNowhere) {
  // The fake server knows no logins: the open fails, and neither its error
  // text, nor the message, nor any name kept shows the password.
  runtime::string_result().clear();
  const std::string uri = "mongodb://ann:hush%3Bhush@127.0.0.1:" + std::to_string(server_->port()) + "/tvdb/items";
  int slot = 0;
  EXPECT_EQ(tables::struct$open(&slot, str_file(), uri, 4, "SECRET"), status::NOACCESSDB);
  EXPECT_EQ(tables::struct$error_text().find("hush"), std::string::npos) << tables::struct$error_text();
  EXPECT_EQ(runtime::string_result().find("hush"), std::string::npos) << runtime::string_result();
  EXPECT_NE(tables::struct$error_text().find("ann@127.0.0.1"), std::string::npos) << tables::struct$error_text();
}

TEST_F(MongoChannel, ServerRefusalOfAWriteAnswers324WithTheServersMessage) {
  int slot = 0;
  tables::StructureBlock* s = open("unique", &slot);
  ASSERT_NE(s, nullptr) << tables::struct$error_text();
  FieldDef& code = *s->fields[0];
  auto store = [&](const char* text) {
    code.value_buffer.assign(text, text + std::strlen(text));
    code.value_length = static_cast<int32_t>(std::strlen(text));
    code.value_buffer_class = tables::kClassString;
    code.key_flags |= tables::kKeyFlagStored;
  };
  store("V");
  ASSERT_EQ(channels::lun$put(s->channel_link), 0) << runtime::string_result();
  runtime::string_result().clear();
  store("U");   // the unique index has it already
  EXPECT_EQ(channels::lun$put(s->channel_link), status::FILEERROR);
  EXPECT_FALSE(runtime::string_result().empty());
  int64_t count = 0;
  ASSERT_EQ(channels::lun$record_count(s->channel, &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(MongoChannel, NameOfMoreThan1023CharactersAnswers314) {
  const std::string uri = "mongodb://127.0.0.1:" + std::to_string(server_->port()) + "/tvdb/" + std::string(1024, 'c');
  int slot = 0;
  EXPECT_EQ(tables::struct$open(&slot, str_file(), uri, 4, "LONG"), status::BADFILENAME);
}

TEST_F(MongoChannel, RefusedConnectionAnswers320WithTheMessage) {
  const int port = server_->port();
  server_.reset();   // nothing listens on the port now
  runtime::string_result().clear();
  const std::string uri = "mongodb://127.0.0.1:" + std::to_string(port) + "/tvdb/items?serverSelectionTimeoutMS=1000";
  int slot = 0;
  EXPECT_EQ(tables::struct$open(&slot, str_file(), uri, 4, "GONE"), status::NOACCESSDB);
  EXPECT_FALSE(runtime::string_result().empty());
}

}  // namespace
}  // namespace tv::mongo
