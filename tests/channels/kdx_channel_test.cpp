// The record-file channel kind: open with the key table, put, FIND and GET over
// extracts, RESET, FREE, and the run-time errors the engine statuses become.
#include "channels/channels.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "kdx/kdx.h"

namespace tv::channels {
namespace {

class RecordChannel : public ChannelTest {
 protected:
  // A file with key 1 (0, 8, no duplicates) and key 2 (8, 8, no change).
  std::string make_file(bool keys = true, uint32_t record_size = 64) {
    const std::string path = temp_path("chan.kdx");
    kdx::kdxfile_def* def = nullptr;
    EXPECT_EQ(kdx::kdx_new_file_def(&def, record_size, 0, 2, 0, 0), 1u);
    if (keys) {
      kdx::kdxkey_def* k = nullptr;
      EXPECT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "ID", 0, kdx::KDX_KF_NODUPS, 0), 1u);
      EXPECT_EQ(kdx::kdx_add_segment(k, 0, 8, 1), 1u);
      EXPECT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "NAME", 0, kdx::KDX_KF_NOCHANGE, 0), 1u);
      EXPECT_EQ(kdx::kdx_add_segment(k, 8, 8, 1), 1u);
    }
    kdx::kdxctx_def* ctx = nullptr;
    EXPECT_EQ(kdx::kdx_create(&ctx, path.c_str(), def, -1), 1u);
    EXPECT_EQ(kdx::kdx_close(ctx), 1u);
    return path;
  }
  ChannelBlock* open(const std::string& path, int* lun) {
    *lun = -1;
    EXPECT_EQ(lun$open_internal(lun, path, "", runtime::kKindRecordFile, 8, 0, 0, 1, ""), 0);
    return *lun < 0 ? nullptr : runtime::valid_lun(*lun);
  }
  int put(ChannelBlock* b, const std::string& id, const std::string& name) {
    std::vector<char> rec(64, 0);
    std::memcpy(rec.data(), id.data(), id.size());
    std::memcpy(rec.data() + 8, name.data(), name.size());
    char* saved = b->write_buffer;
    b->write_buffer = rec.data();
    b->write_fill = 64;
    const int st = kdxchan$put(b);
    b->write_buffer = saved;
    return st;
  }
  int get(ChannelBlock* b, std::string* name) {
    std::vector<char> buf(128);
    b->record_buffer = buf.data();
    b->record_length = 128;
    const int st = kdxchan$get(b);
    b->record_buffer = nullptr;
    if (st == 0) name->assign(buf.data() + 8, strnlen(buf.data() + 8, 8));
    return st;
  }
  void find(ChannelBlock* b, int key, const std::string& value, int match_mode) {
    key_text_ = value;
    b->key_number = static_cast<int16_t>(key);
    b->key_value = key_text_.data();
    b->key_value_length = static_cast<int32_t>(value.size());
    b->range_end = nullptr;
    b->range_end_length = 0;
    b->match_mode = match_mode;
  }
  // The key texts belong to the test, not the block.
  void forget_keys(ChannelBlock* b) {
    b->key_value = nullptr;
    b->range_end = nullptr;
  }
  std::string key_text_;
};

TEST_F(RecordChannel, OpenFillsTheKeyTableAndGetWithoutFindEnds) {
  const std::string path = make_file();
  int lun = -1;
  ChannelBlock* b = open(path, &lun);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->keys, 2);
  EXPECT_TRUE(b->access_flags & runtime::kOptIndexed);
  EXPECT_FALSE(b->record_flags & runtime::kOrgRelative);
  EXPECT_EQ(b->reclen, 64);
  EXPECT_EQ(b->cursize, 8);
  const auto* kt = static_cast<const int32_t*>(b->key_table);
  const int32_t want[] = {0, 8, 1, 0, 8, 8, 2, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(kt[i], want[i]) << i;
  std::string name;
  EXPECT_EQ(get(b, &name), 245);
  EXPECT_EQ(lun$close(&lun, false), 0);
}

TEST_F(RecordChannel, PutFindGetAndTheErrorsProgramsSee) {
  const std::string path = make_file();
  int lun = -1;
  ChannelBlock* b = open(path, &lun);
  ASSERT_NE(b, nullptr);
  const char* names[] = {"SMALL", "SMILE", "SMITH", "SNOW"};
  int i = 0;
  for (const char* n : names) ASSERT_EQ(put(b, "ID" + std::to_string(i++), n), 0);
  EXPECT_EQ(b->col, 1);
  EXPECT_EQ(b->write_fill, 0);
  EXPECT_EQ(kdxchan$record_count(b), 4u);
  EXPECT_EQ(put(b, "ID1", "OTHER"), 310);   // duplicate key
  EXPECT_EQ(b->last_status, 66);
  // Match mode 99 trims the value: "SMI  " searches with 3 bytes.
  find(b, 2, std::string("SMI  "), 99);
  ASSERT_EQ(kdxchan$find(b), 0);
  std::string name;
  ASSERT_EQ(get(b, &name), 0);
  EXPECT_EQ(name, "SMILE");
  // The record delivered is the current one: a changed no-change key is 311.
  std::vector<char> rec(64, 0);
  std::memcpy(rec.data(), "ID1", 3);
  std::memcpy(rec.data() + 8, "SMILEY", 6);
  char* saved = b->write_buffer;
  b->write_buffer = rec.data();
  b->write_fill = 64;
  EXPECT_EQ(kdxchan$update(b), 311);
  b->write_buffer = saved;
  ASSERT_EQ(get(b, &name), 0);
  EXPECT_EQ(name, "SMITH");
  EXPECT_EQ(get(b, &name), 245);
  EXPECT_EQ(get(b, &name), 245);
  // RESET: storage order, current address cleared.
  ASSERT_EQ(kdxchan$rewind(b), 0);
  EXPECT_EQ(std::memcmp(b->current_address, "\0\0\0\0\0\0\0\0", 8), 0);
  int n = 0;
  while (get(b, &name) == 0) ++n;
  EXPECT_EQ(n, 4);
  // A read failure is a file error with the engine's status, not "not found".
  const kdx::kdxrecptr_def far{0x7FFFFF, 0, 0};
  std::memcpy(b->current_address, &far, 8);
  b->record_flags |= runtime::kOrgSeekPending;
  EXPECT_EQ(get(b, &name), 324);
  EXPECT_FALSE(b->record_flags & runtime::kOrgSeekPending);
  EXPECT_EQ(b->last_status, 32);
  // FREE answers 0, also with the flush bit on a channel that may not write.
  b->free_value = 0x4000;
  const uint8_t io = b->io_flags;
  b->io_flags &= static_cast<uint8_t>(~runtime::kIoOutput);
  EXPECT_EQ(kdxchan$unlock(b), 0);
  b->io_flags = io;
  forget_keys(b);
  EXPECT_EQ(lun$close(&lun, false), 0);
}

// A file made with records shorter than the engine's smallest stored record
// (32 bytes) holds them padded to 32: the channel's record size is 32, so a
// read over it gets the whole record, before and after the first put.
TEST_F(RecordChannel, RecordSizeBelowTheSmallestStoredRecord) {
  const std::string path = make_file(false, 12);
  int lun = -1;
  ChannelBlock* b = open(path, &lun);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->reclen, 32);
  EXPECT_EQ(b->margin, 32);
  std::vector<char> rec(12, 0);
  std::memcpy(rec.data(), "ID01NAME0001", 12);
  char* saved = b->write_buffer;
  b->write_buffer = rec.data();
  b->write_fill = 12;
  ASSERT_EQ(kdxchan$put(b), 0);
  b->write_buffer = saved;
  ASSERT_EQ(kdxchan$rewind(b), 0);
  std::vector<char> buf(static_cast<size_t>(b->reclen), 'x');
  b->record_buffer = buf.data();
  b->record_length = b->reclen;
  ASSERT_EQ(kdxchan$get(b), 0);
  b->record_buffer = nullptr;
  EXPECT_EQ(b->record_length, 32);
  EXPECT_EQ(std::string(buf.data(), 12), "ID01NAME0001");
  EXPECT_EQ(std::string(buf.data() + 12, 20), std::string(20, '\0'));
  EXPECT_EQ(lun$close(&lun, false), 0);
  b = open(path, &lun);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->reclen, 32);
  EXPECT_EQ(lun$close(&lun, false), 0);
}

TEST_F(RecordChannel, FileWithoutKeysAndBadNames) {
  const std::string path = make_file(false);
  int lun = -1;
  ChannelBlock* b = open(path, &lun);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->keys, 0);
  EXPECT_FALSE(b->access_flags & runtime::kOptIndexed);
  find(b, 1, "X", 0);
  EXPECT_EQ(kdxchan$find(b), 324);
  forget_keys(b);
  ASSERT_EQ(put(b, "A", "B"), 0);
  ASSERT_EQ(kdxchan$rewind(b), 0);
  std::string name;
  EXPECT_EQ(get(b, &name), 0);
  EXPECT_EQ(get(b, &name), 245);
  EXPECT_EQ(lun$close(&lun, false), 0);
  // A name of 1024 characters is refused before anything is allocated; a
  // missing file is 309.
  ChannelBlock fake{};
  std::string longname(1024, 'a');
  fake.file_name = longname.data();
  fake.name_length = 1024;
  EXPECT_EQ(kdxchan$open(&fake), 314);
  EXPECT_EQ(fake.kind_block, nullptr);
  const std::string missing = temp_path("missing.kdx");
  EXPECT_EQ(lun$open_internal(&lun, missing, "", runtime::kKindRecordFile, 8, 0, 0, 1, ""), 309);
}

}  // namespace
}  // namespace tv::channels
