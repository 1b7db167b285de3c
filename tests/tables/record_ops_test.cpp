// Record statements over a structure on a record file: ADD with a taken key
// leaves nothing behind, a changed no-change key fails its write-back, DELETE
// reports the channel's answer, the security levels, LOCK and UNLOCK, and
// positioning by a record position.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "channels/channel_test_support.h"
#include "kdx/kdx.h"
#include "runtime/status_codes.h"
#include "tables/extract_list.h"
#include "tables/record_ops.h"
#include "tables/tables.h"

namespace tv::tables {
namespace {

std::string def_record(const std::string& name, int pos, int len, const std::string& type) {
  std::string r(90, ' ');
  auto put = [&](size_t col, const std::string& t) { r.replace(col, t.size(), t); };
  auto num = [](int n) {
    std::string s = std::to_string(n);
    return std::string(5 - s.size(), ' ') + s;
  };
  put(0, name);
  put(45, num(pos));
  put(50, num(len));
  put(55, type);
  put(71, " 0");
  put(81, "NN");  // read and write levels
  r.erase(r.find_last_not_of(' ') + 1);
  return r + "\n";
}

class RecordOps : public channels::ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    install_record_statements();
    // 40-byte records: key 1 CODE (bytes 0..3, unique), key 2 NAME (4..13, may not change).
    kdx::kdxfile_def* def = nullptr;
    ASSERT_EQ(kdx::kdx_new_file_def(&def, 40, 0, 2, 0, 0), 1u);
    kdx::kdxkey_def* k = nullptr;
    ASSERT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "CODE", 0, kdx::KDX_KF_NODUPS, 0), 1u);
    ASSERT_EQ(kdx::kdx_add_segment(k, 0, 4, 1), 1u);
    ASSERT_EQ(kdx::kdx_add_key(def, &k, 0, 0, "NAME", 0, kdx::KDX_KF_NOCHANGE, 0), 1u);
    ASSERT_EQ(kdx::kdx_add_segment(k, 4, 10, 1), 1u);
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_create(&ctx, temp_path("cust.kdx").c_str(), def, -1), 1u);
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    std::ofstream(temp_path("cust.def"), std::ios::binary)
        << def_record("CODE", 1, 4, "IN") + def_record("NAME", 5, 10, "CH") + def_record("BALANCE", 15, 8, "ZN");
    write_str("cust.str", "N", "NNNN");
  }
  void TearDown() override {
    (void)close_all_structures();
    ChannelTest::TearDown();
  }
  // A structure file with the given security level and read/update/write/delete levels.
  void write_str(const std::string& name, const std::string& security, const std::string& levels) {
    auto pad = [](std::string s, size_t n) { s.resize(n, ' '); return s; };
    std::ofstream(temp_path(name), std::ios::binary)
        << "STR01 " + security + "\nDEF" + pad("cust.def", 64) + std::string(10, ' ') + "NNNN\nDAT" +
               pad("cust.kdx", 64) + pad("KDX", 10) + levels + "\n";
  }
  int open(const std::string& str, int access, const std::string& name = "CUST") {
    int slot = 0;
    const int st = struct$open(&slot, temp_path(str), "", access, name);
    EXPECT_EQ(st, 0) << struct$error_text();
    return slot;
  }
  // Adds a record with this code and name.
  int add(int slot, int32_t code, const char* name) {
    if (int st = struct$begin_add(slot); st != 0) return st;
    StructureBlock* b = struct$block(slot);
    std::memcpy(b->record_buffer.data(), &code, 4);
    std::memcpy(b->record_buffer.data() + 4, name, std::strlen(name));
    return struct$end_add(slot);
  }
  // The codes of every record, in storage order, through an extract.
  std::string codes(int slot) {
    interp::ExtractRequest all;
    EXPECT_EQ(struct$extract_start(slot, all), 0);
    std::string out;
    while (struct$extract_next(slot) == 0) {
      EXPECT_EQ(struct$extract_collect(slot), 0);
      int32_t code = 0;
      std::memcpy(&code, struct$block(slot)->record_buffer.data(), 4);
      out += std::to_string(code) + " ";
    }
    EXPECT_EQ(struct$extract_end(slot), 0);
    return out;
  }
  // Reads the first record (current and locked).
  void read_first(int slot) {
    interp::ExtractRequest all;
    ASSERT_EQ(struct$extract_start(slot, all), 0);
    ASSERT_EQ(struct$extract_next(slot), 0);
  }
};

TEST_F(RecordOps, AddWithATakenKeyLeavesNothingBehind) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  ASSERT_EQ(add(slot, 2, "BAKER"), 0);
  EXPECT_EQ(add(slot, 1, "CLARK"), status::DUPKEY);
  EXPECT_EQ(struct$error_text(), "CUST");
  EXPECT_FALSE(struct$block(slot)->state_flags & kStateCurrent);
  EXPECT_EQ(codes(slot), "1 2 ");
  // The failed name went nowhere either: CLARK can be added under a free code.
  EXPECT_EQ(add(slot, 3, "CLARK"), 0);
  EXPECT_EQ(codes(slot), "1 2 3 ");
}

TEST_F(RecordOps, AChangedNoChangeKeyFailsWhenWrittenBack) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  read_first(slot);
  StructureBlock* b = struct$block(slot);
  std::memcpy(b->record_buffer.data() + 4, "ZED  ", 5);
  b->state_flags |= kStateChanged;
  EXPECT_EQ(struct$unlock(slot, 0, 0), status::TRIED_TO_CHANGE_A_KEY);
  EXPECT_EQ(struct$error_text(), "while an unlock updated a record");
  // A change of a key that may change is written.
  read_first(slot);
  std::memcpy(b->record_buffer.data() + 4, "ADAMS", 5);
  int32_t code = 9;
  std::memcpy(b->record_buffer.data(), &code, 4);
  b->state_flags |= kStateChanged;
  EXPECT_EQ(struct$unlock(slot, 0, 0), 0);
  EXPECT_EQ(codes(slot), "9 ");
}

TEST_F(RecordOps, DeleteReportsTheChannelsAnswer) {
  int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  ASSERT_EQ(add(slot, 2, "BAKER"), 0);
  // The added record is current (record files keep it); an empty position drops it.
  EXPECT_TRUE(struct$block(slot)->state_flags & kStateCurrent);
  ASSERT_EQ(struct$position_by_id(slot, ""), 0);
  EXPECT_EQ(struct$delete_record(slot), status::NOCURREC);
  read_first(slot);
  EXPECT_EQ(struct$delete_record(slot), 0);
  EXPECT_FALSE(struct$block(slot)->state_flags & kStateCurrent);
  EXPECT_EQ(codes(slot), "2 ");
  ASSERT_EQ(struct$close(slot), 0);
  // Read-only: the channel refuses the delete and DELETE says so.
  slot = open("cust.str", 3);
  read_first(slot);
  EXPECT_EQ(struct$delete_record(slot), status::NOTALLOWED);
  EXPECT_EQ(codes(slot), "2 ");
}

TEST_F(RecordOps, LevelsBelowTheSecurityLevelAreRefused) {
  // Security level "P": write and delete levels "A" fall short, read and update "Z" reach it.
  write_str("low.str", "P", "ZZAA");
  const int slot = open("low.str", 4);
  EXPECT_EQ(add(slot, 1, "ADAMS"), status::NOACCESS);
  EXPECT_FALSE(struct$block(slot)->state_flags & kStateCurrent);
  EXPECT_EQ(codes(slot), "");
}

TEST_F(RecordOps, LockHoldsTheRecordUntilUnlock) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  StructureBlock* b = struct$block(slot);
  EXPECT_EQ(struct$lock_current(slot, 1), 0);  // the added record is current
  EXPECT_TRUE(b->state_flags & kStateHeld);
  EXPECT_EQ(unlock_all_structures(), 0);
  EXPECT_TRUE(b->state_flags & kStateHeld);  // automatic unlocking leaves a held record
  EXPECT_EQ(struct$unlock(slot, 0, 0), 0);
  EXPECT_FALSE(b->state_flags & (kStateHeld | kStateLocked));
  b->state_flags = static_cast<uint8_t>(b->state_flags & ~kStateCurrent);
  EXPECT_EQ(struct$lock_current(slot, 1), status::NOCURREC);
}

TEST_F(RecordOps, PositionByIdRereadsTheRecord) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  ASSERT_EQ(add(slot, 2, "BAKER"), 0);
  read_first(slot);
  std::string first;
  ASSERT_EQ(struct$current_position(slot, &first), 0);
  ASSERT_EQ(first.size(), 8u);
  ASSERT_EQ(struct$extract_next(slot), 0);  // the second record
  EXPECT_EQ(struct$position_by_id(slot, "short"), status::BADCURRENT);
  ASSERT_EQ(struct$position_by_id(slot, first), 0);
  int32_t code = 0;
  std::memcpy(&code, struct$block(slot)->record_buffer.data(), 4);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(struct$position_by_id(slot, ""), 0);
  EXPECT_FALSE(struct$block(slot)->state_flags & kStateCurrent);
}

TEST_F(RecordOps, ForEachNeedsAnExtractAndSkipsDeletedRecords) {
  const int slot = open("cust.str", 4);
  EXPECT_EQ(struct$for_each_begin(slot), status::NEVER_EXTRACTED);
  interp::ExtractRequest again;
  again.reextract = true;
  EXPECT_EQ(struct$extract_start(slot, again), status::NOEXTRACT);
  for (int32_t c = 1; c <= 3; ++c) ASSERT_EQ(add(slot, c, c == 2 ? "TWO" : "OTHER"), 0);
  EXPECT_EQ(codes(slot), "1 2 3 ");
  // A second structure on the file deletes record 2 behind the first one's list.
  const int other = open("cust.str", 4, "OTHER");
  read_first(other);
  ASSERT_EQ(struct$extract_next(other), 0);
  ASSERT_EQ(struct$delete_record(other), 0);
  ASSERT_EQ(struct$for_each_begin(slot), 0);
  std::string seen;
  while (struct$for_each_next(slot) == 0) {
    int32_t code = 0;
    std::memcpy(&code, struct$block(slot)->record_buffer.data(), 4);
    seen += std::to_string(code) + " ";
  }
  EXPECT_EQ(seen, "1 3 ");
}

TEST_F(RecordOps, FindByKeyMakesTheRecordCurrent) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  ASSERT_EQ(add(slot, 2, "BAKER"), 0);
  ASSERT_EQ(add(slot, 3, "BARNES"), 0);
  StructureBlock* b = struct$block(slot);
  auto code = [&] {
    int32_t c = 0;
    std::memcpy(&c, b->record_buffer.data(), 4);
    return c;
  };
  interp::KeyValue two;
  two.cls = kClassInteger;
  two.integer = 2;
  ASSERT_EQ(struct$find_by_key(slot, "code", two, false), 0);
  EXPECT_TRUE(b->state_flags & kStateCurrent);
  EXPECT_EQ(code(), 2);
  interp::KeyValue bar;
  bar.cls = kClassString;
  bar.text = "BAR";
  ASSERT_EQ(struct$find_by_key(slot, "NAME", bar, true), 0);
  EXPECT_EQ(code(), 3);
  interp::KeyValue none;
  none.cls = kClassInteger;
  none.integer = 9;
  EXPECT_EQ(struct$find_by_key(slot, "CODE", none, false), 0);
  EXPECT_FALSE(b->state_flags & kStateCurrent);
  EXPECT_EQ(struct$find_by_key(slot, "BALANCE", two, false), status::NOTAKEY);
  EXPECT_EQ(struct$find_by_key(slot, "CODE", two, true), status::PARTONLYCH);
}

// Two processes, one record: a child reads (and so locks) the record; the
// parent's read of it waits until the child's UNLOCK. The processes meet over
// pipes; the parent's reading thread notes whether the release came first.
TEST_F(RecordOps, ASecondProcessWaitsForTheRecordLock) {
  const int slot = open("cust.str", 4);
  ASSERT_EQ(add(slot, 1, "ADAMS"), 0);
  ASSERT_EQ(struct$position_by_id(slot, ""), 0);
  ASSERT_EQ(struct$unlock(slot, 0, 0), 0);
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int other = 0;
    if (struct$open(&other, temp_path("cust.str"), "", 4, "CHILD") != 0) _exit(2);
    interp::ExtractRequest all;
    if (struct$extract_start(other, all) != 0 || struct$extract_next(other) != 0) _exit(3);
    char c = 'L';
    if (write(locked[1], &c, 1) != 1 || read(release[0], &c, 1) != 1) _exit(4);
    _exit(struct$unlock(other, 0, 0) == 0 ? 0 : 5);
  }
  char c = 0;
  ASSERT_EQ(read(locked[0], &c, 1), 1);
  std::atomic<bool> entering{false}, released{false}, got{false}, released_first{false};
  int read_status = -1;
  std::thread reader([&] {
    interp::ExtractRequest all;
    read_status = struct$extract_start(slot, all);
    entering = true;
    if (read_status == 0) read_status = struct$extract_next(slot);
    released_first = released.load();
    got = true;
  });
  while (!entering) std::this_thread::yield();
  // Give a read that ignores the lock the chance to finish early.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got.load());
  released = true;
  c = 'U';
  ASSERT_EQ(write(release[1], &c, 1), 1);
  reader.join();
  EXPECT_EQ(read_status, 0);
  EXPECT_TRUE(released_first.load());
  int child_status = 0;
  ASSERT_EQ(waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace tv::tables
