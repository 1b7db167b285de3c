// OPEN STRUCTURE and CLOSE: structure files, definitions, the data channel,
// the key fields, and every failure leaving neither a slot nor a channel.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "kdx/kdx.h"
#include "runtime/status_codes.h"
#include "tables/tables.h"

namespace tv::tables {
namespace {

// A structure file: STR line, DEF line and DAT line in their columns.
std::string str_text(const std::string& def, const std::string& data, const std::string& engine) {
  auto pad = [](std::string s, size_t n) { s.resize(n, ' '); return s; };
  return "STR010N\nDEF" + pad(def, 64) + std::string(10, ' ') + "NNNN\nDAT" + pad(data, 64) + pad(engine, 10) +
         "RUWD\n";
}

// One standard definition record (or an extended one when ext_name is given).
std::string def_record(const std::string& name, const std::string& pos, const std::string& len,
                       const std::string& type, const std::string& extra = "", const std::string& ext_name = "",
                       const std::string& occurs = "") {
  std::string r(360, ' ');
  auto put = [&](size_t col, const std::string& t) { r.replace(col, t.size(), t); };
  put(0, ext_name.empty() ? name : "*");
  put(15, "Description of " + name.substr(0, 10));
  put(45, pos);
  put(50, len);
  put(55, type);
  put(71, " 0");
  if (!extra.empty()) put(57, extra);
  if (!ext_name.empty()) put(286, ext_name);
  if (!occurs.empty()) put(350, occurs);
  r.erase(r.find_last_not_of(' ') + 1);
  return r + "\n";
}

int open_luns() {
  int n = 0;
  for (const auto* b : runtime::LunTable) n += b != nullptr;
  return n;
}

class StructureOpen : public channels::ChannelTest {
 protected:
  void write(const std::string& name, const std::string& text) {
    std::ofstream(temp_path(name), std::ios::binary) << text;
  }
  // A record file of 40-byte records, key 1 on bytes 0..3, key 2 (no change) on 4..13.
  void make_record_file(const std::string& name) {
    kdx::kdxfile_def* def = nullptr;
    ASSERT_EQ(kdx::kdx_new_file_def(&def, 40, 0, 2, 0, 0), 1u);
    kdx::kdxkey_def* k = nullptr;
    ASSERT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "CODE", 0, kdx::KDX_KF_NODUPS, 0), 1u);
    ASSERT_EQ(kdx::kdx_add_segment(k, 0, 4, 1), 1u);
    ASSERT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "NAME", 0, kdx::KDX_KF_NOCHANGE, 0), 1u);
    ASSERT_EQ(kdx::kdx_add_segment(k, 4, 10, 1), 1u);
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_create(&ctx, temp_path(name).c_str(), def, -1), 1u);
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
  }
  // The customer definition: CODE and NAME are keys, BALANCE is not.
  std::string cust_def() {
    return def_record("code", "    1", "    4", "IN") + def_record("Name", "    5", "   10", "CH") +
           def_record("balance", "   15", "    8", "ZN", "Y");
  }
  void TearDown() override {
    (void)close_all_structures();
    ChannelTest::TearDown();
  }
};

TEST_F(StructureOpen, RecordFileWithKeysAndDirectoryPrefix) {
  make_record_file("cust.kdx");
  write("cust.def", cust_def());
  // The DEF and DAT names are bare: the structure file's folder goes in front.
  write("cust.str", str_text("cust.def", "cust.kdx", "KDX"));
  const int luns = open_luns();
  int slot = 0;
  ASSERT_EQ(struct$open(&slot, temp_path("cust"), "", 4, "CUST"), 0) << struct$error_text();
  StructureBlock* b = struct$block(slot);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b->definition_name), temp_path("cust.def"));
  EXPECT_EQ(std::string(b->data_name), temp_path("cust.kdx"));
  EXPECT_EQ(b->engine_type, kEngineKdx);
  EXPECT_EQ(b->record_size, 40);
  EXPECT_EQ(b->record_buffer.size(), 40u);
  EXPECT_EQ(b->write_level, 'W');
  EXPECT_EQ(b->delete_level, 'D');
  EXPECT_EQ(b->security_level, 'N');
  ASSERT_EQ(b->field_count(), 3);
  const struct {
    const char* name;
    int32_t position, length, key, cls;
  } want[] = {{"CODE", 0, 4, 1, kClassInteger}, {"NAME", 4, 10, 2, kClassString}, {"BALANCE", 14, 8, -1, kClassReal}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].name);
    const FieldDef& f = *b->fields[static_cast<size_t>(i)];
    EXPECT_EQ(f.view(), want[i].name);
    EXPECT_EQ(f.position, want[i].position);
    EXPECT_EQ(f.length, want[i].length);
    EXPECT_EQ(f.key_number, want[i].key);
    EXPECT_EQ(f.value_class, want[i].cls);
    EXPECT_EQ((f.key_flags & kKeyFlagIsKey) != 0, want[i].key > 0);
  }
  EXPECT_EQ(b->key_field_count, 2);
  EXPECT_NE(b->fields[1]->key_flags & kKeyFlagFromChannel, 0);  // the no-change key
  EXPECT_EQ(b->fields[0]->key_flags & kKeyFlagFromChannel, 0);
  ASSERT_GE(b->channel, 0);
  EXPECT_EQ(runtime::valid_lun(b->channel)->structure, b);
  EXPECT_EQ(b->definition_stamp != 0, true);
  EXPECT_EQ(open_luns(), luns + 1);

  // The same name again: 345 and nothing new allocated.
  int again = 0;
  EXPECT_EQ(struct$open(&again, temp_path("cust"), "", 3, "CUST"), status::ALREADYOPEN);
  EXPECT_EQ(struct$open_count(), 1);
  EXPECT_EQ(open_luns(), luns + 1);

  EXPECT_EQ(struct$close(slot), 0);
  EXPECT_EQ(struct$block(slot), nullptr);
  EXPECT_EQ(open_luns(), luns);
  EXPECT_EQ(struct$close(slot), 0);  // an empty slot closes with 0
  ASSERT_EQ(struct$open(&again, temp_path("cust"), "", 3, "CUST"), 0);
}

TEST_F(StructureOpen, TextFileEngineNamesAndDataFile) {
  write("words.def", def_record("id", "    1", "    3", "CH") + def_record("word", "    4", "    8", "CH"));
  write("words.txt", "001apple\r\n");
  write("other.txt", "002pear\r\n");
  const struct {
    const char* engine;
  } engines[] = {{"RMS"}, {"rms"}, {"Rms\t"}};
  for (const auto& e : engines) {
    SCOPED_TRACE(e.engine);
    write("words.str", str_text("words.def", "words.txt", e.engine));
    int slot = 0;
    // A text file's data name is taken as it stands (no folder put in front).
    EXPECT_EQ(struct$open(&slot, temp_path("words.str"), "", 3, "W"), status::FILENOTFOUND);
    ASSERT_EQ(struct$open(&slot, temp_path("words.str"), temp_path("words.txt"), 3, "W"), 0) << struct$error_text();
    const StructureBlock* b = struct$block(slot);
    EXPECT_EQ(b->engine_type, kEngineRms);
    EXPECT_NE(b->table_flags & kTableTextFile, 0);
    EXPECT_EQ(b->record_size, 11);  // as far as the fields reach
    EXPECT_EQ(b->fields[1]->key_number, -1);
    EXPECT_EQ(b->key_field_count, 0);
    EXPECT_EQ(struct$close(slot), 0);
  }
  // A KDX engine name padded with NULs is accepted.
  EXPECT_EQ(struct$engine_type(std::string("KDX\0\0\0\0\0\0\0", 10)), kEngineKdx);
  EXPECT_EQ(struct$engine_type("odbc      "), kEngineOdbc);
  EXPECT_EQ(struct$engine_type("KDX2"), -1);
  // DATAFILE names the data in place of the DAT line's name.
  write("words.str", str_text("words.def", "missing.txt", "RMS"));
  int slot = 0;
  ASSERT_EQ(struct$open(&slot, temp_path("words.str"), temp_path("other.txt"), 3, "W"), 0) << struct$error_text();
  EXPECT_EQ(struct$close(slot), 0);
}

TEST_F(StructureOpen, DefinitionRecords) {
  write("d.txt", "");
  std::string big(8, 'x');
  write("d.def", def_record("plain", "    1", "    2", "ch", "", "", "0003") +
                     def_record("", "    3", "    4", "IN", "", "extended_field_name", "0005") +
                     def_record("num", "    7", "    5", "CH", "Y") +
                     def_record("when", "   12", "    4", "IN", "YY") + def_record("sign", "   16", "   3-", "IN"));
  write("d.str", str_text("d.def", "d.txt", "RMS"));
  int slot = 0;
  ASSERT_EQ(struct$open(&slot, temp_path("d.str"), temp_path("d.txt"), 3, "D"), 0) << struct$error_text();
  const StructureBlock* b = struct$block(slot);
  ASSERT_EQ(b->field_count(), 5);
  // A standard record has no occurrences even with digits in their columns.
  EXPECT_EQ(b->fields[0]->view(), "PLAIN");
  EXPECT_EQ(b->fields[0]->data_type, 3);
  EXPECT_EQ(b->fields[0]->occurrences, 0);
  EXPECT_EQ(b->fields[1]->view(), "EXTENDED_FIELD_NAME");
  EXPECT_EQ(b->fields[1]->occurrences, 5);
  EXPECT_EQ(b->fields[2]->value_class, kClassReal);    // NUM text
  EXPECT_EQ(b->fields[3]->value_class, kClassString);  // DATE integer
  EXPECT_EQ(b->fields[4]->length, -3);                 // sign after the digits
  EXPECT_EQ(std::string(b->fields[2]->description, 30), "Description of num            ");
  EXPECT_EQ(b->fields[2]->text_lengths[1], 30);
  EXPECT_EQ(struct$close(slot), 0);
}

// Every failing open answers its status and leaves no slot and no channel.
TEST_F(StructureOpen, FailuresLeaveNothingBehind) {
  make_record_file("f.kdx");
  write("f.txt", "abc\r\n");
  write("good.def", cust_def());
  write("badtype.def", def_record("x", "    1", "    4", "XX"));
  write("badpos.def", def_record("x", "    a", "    4", "IN"));
  std::string many;
  for (int i = 0; i <= kMaxFields; ++i) many += def_record("f" + std::to_string(i), "    1", "    1", "CH");
  write("many.def", many);
  // A folder deep enough that its name and a 64-character DEF name pass 256 bytes.
  const std::string deep = std::string(120, 'd') + "/" + std::string(90, 'e');
  ASSERT_EQ(platform::dir_create(temp_path(std::string(120, 'd')).c_str(), true), 0);
  ASSERT_EQ(platform::dir_create(temp_path(deep).c_str(), true), 0);
  write(deep + "/long.str", str_text(std::string(60, 'n') + ".def", "f.kdx", "KDX"));

  const struct {
    const char* name;
    std::string str;        // structure file text ("" = no file)
    std::string open_name;  // NAME of the OPEN
    int status;
  } cases[] = {
      {"unknown engine", str_text("good.def", "f.kdx", "PARADOX"), "s.str", status::BADDBMS},
      {"unknown line type", str_text("good.def", "f.kdx", "KDX") + "XYZ\n", "s.str", status::BADSTRFILE},
      {"unknown data-type code", str_text("badtype.def", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"letter in a position", str_text("badpos.def", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"missing definition file", str_text("nodef.def", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"more fields than the table holds", str_text("many.def", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"dictionary definition", str_text("cdd>cust", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"unknown definition word", str_text("xyz>cust", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"record file describing itself", str_text("NONE", "f.kdx", "KDX"), "s.str", status::BADDEFFILE},
      {"missing data file", str_text("good.def", "nodata.kdx", "KDX"), "s.str", -1},
      {"missing structure file", "", "nostr.str", -1},
      {"folder and name past 256 bytes", "", deep + "/long.str", status::BADSTRFILE},
  };
  const int luns = open_luns();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.str.empty()) write("s.str", c.str);
    int slot = 0;
    const int st = struct$open(&slot, temp_path(c.open_name), "", 4, "S");
    if (c.status < 0) EXPECT_NE(st, 0);
    else EXPECT_EQ(st, c.status);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(struct$open_count(), 0);
    EXPECT_EQ(open_luns(), luns);
  }
}

// A changed record that cannot be written back: CLOSE answers 247 and the slot
// and its channel are freed all the same.
TEST_F(StructureOpen, CloseAfterAFailedWriteBack) {
  make_record_file("w.kdx");
  write("w.def", cust_def());
  write("w.str", str_text("w.def", "w.kdx", "KDX"));
  const int luns = open_luns();
  int slot = 0;
  ASSERT_EQ(struct$open(&slot, temp_path("w.str"), "", 4, "W"), 0) << struct$error_text();
  const StructureHooks saved = structure_hooks();
  static int writes = 0;
  writes = 0;
  structure_hooks().write_back = [](StructureBlock*) { return ++writes, int{status::FILEERROR}; };
  struct$block(slot)->state_flags |= kStateCurrent | kStateChanged;
  const int st = struct$close(slot);
  structure_hooks() = saved;
  EXPECT_EQ(st, status::PUTFAILED);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(struct$error_text(), "W");
  EXPECT_EQ(struct$block(slot), nullptr);
  EXPECT_EQ(open_luns(), luns);
}

TEST(StructureFile, DirectoryPrefixRules) {
  const struct {
    const char* name;
    const char* prefix;
    const char* want;
  } cases[] = {
      {"cust.def", "/data/", "/data/cust.def"},
      {"cust.def", "", "cust.def"},
      {"NONE", "/data/", "NONE"},
      {"sub/cust.def", "/data/", "sub/cust.def"},
      {"dev:cust.def", "/data/", "dev:cust.def"},
      {"@list", "/data/", "@list"},
      {"a\\b", "/data/", "a\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string padded(c.name);
    padded.resize(64, ' ');
    char target[kFileNameSize];
    ASSERT_EQ(struct$apply_directory(padded, c.prefix, target), 0);
    EXPECT_STREQ(target, c.want);
  }
  char target[kFileNameSize];
  EXPECT_EQ(struct$apply_directory("x.def", std::string(251, 'p'), target), status::BADSTRFILE);
  EXPECT_EQ(struct$apply_directory("x.def", std::string(250, 'p'), target), 0);
}

// An ODBC NAME opens no file; the other names are opened as structure files
// through the channel layer, and there is no such file.
TEST_F(StructureOpen, OdbcTableNamesReadNoFile) {
  const struct {
    const char* name;
    bool odbc;
  } cases[] = {{"customers in sales", true}, {"customers IN sales", true}, {"customers in ", false},
               {"customers.str", false}, {"x in y", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StructureBlock b;
    const int st = struct$read_str_file(&b, c.name);
    if (c.odbc) {
      ASSERT_EQ(st, 0);
      EXPECT_STREQ(b.data_name, c.name);
      EXPECT_EQ(std::string(b.engine_name, kEngineNameSize), "ODBC      ");
      EXPECT_STREQ(b.definition_name, "NONE");
      EXPECT_EQ(b.read_level, 'N');
    } else {
      EXPECT_NE(st, 0);  // no such structure file
    }
  }
}

}  // namespace
}  // namespace tv::tables
