// Fast files: the file layout, the channel routines (put, read in order and by
// number, update, delete, reset), growth past the capacity, damage answered
// with 324 instead of ending the process, private temporary files, and two
// processes adding to one file without taking the same slot.
#include "channels/fast_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channel_test_support.h"
#include "common/mp_harness.h"
#include "runtime/status_codes.h"

namespace tv::channels {
namespace {

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

std::vector<uint8_t> file_bytes(const std::string& name) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void patch(const std::string& name, uint64_t offset, const void* bytes, size_t n) {
  int fd = -1;
  ASSERT_EQ(platform::file_open(name.c_str(), platform::kFileRead | platform::kFileWrite, &fd), 0);
  ASSERT_EQ(platform::file_pwrite(fd, bytes, n, offset), 0);
  platform::file_close(fd);
}

class FastFileTest : public ChannelTest {
 protected:
  // A new file of `capacity` slots of record_size bytes, made by the slot layer.
  std::string make_file(const std::string& name, uint32_t capacity, uint32_t record_size, uint32_t extension) {
    const std::string path = temp_path(name);
    int fd = -1;
    EXPECT_EQ(platform::file_open(path.c_str(),
                                  platform::kFileRead | platform::kFileWrite | platform::kFileCreate |
                                      platform::kFileExclusive | platform::kFilePrivate,
                                  &fd),
              0);
    FastFile f{};
    EXPECT_EQ(ff$create_file(fd, &f, capacity, record_size, extension), 0);
    platform::file_close(fd);
    return path;
  }
  int open(const std::string& path, int mode = 1) {
    int lun = -1;
    EXPECT_EQ(lun$open_internal(&lun, path, "", runtime::kKindFastFile, mode, 0, 0, 0, ""), 0);
    return lun;
  }
  static int put(int lun, const std::string& text) {
    ChannelBlock* b = runtime::LunTable[lun];
    std::string copy = text;
    b->write_buffer = copy.data();
    b->write_fill = static_cast<int32_t>(copy.size());
    const int st = lun$put(b);
    b->write_buffer = nullptr;
    return st;
  }
  // The next record (or the record after a seek), its text cut at the first NUL.
  static int read(int lun, std::string* out) {
    ChannelBlock* b = runtime::LunTable[lun];
    char buf[256] = {};
    b->record_buffer = buf;
    b->record_length = sizeof buf;
    const int st = lun$read_kind(b);
    b->record_buffer = nullptr;
    if (st == 0) *out = std::string(buf, strnlen(buf, static_cast<size_t>(b->record_length)));
    return st;
  }
  static std::string read_all(int lun) {
    std::string all, rec;
    int st;
    while ((st = read(lun, &rec)) == 0) all += rec + ",";
    return all + std::to_string(st);
  }
};

TEST_F(FastFileTest, NewFilesHaveTheDocumentedLayout) {
  struct Case {
    uint32_t capacity, record_size, extension;
    uint32_t slot_size, stored_extension;
  };
  const Case cases[] = {
      {10000, 100, 2000, 104, 2000}, {50, 6, 0, 16, 100}, {5000, 1, 0, 8, 500}, {20, 14, 3, 24, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.record_size);
    const std::string path = make_file("layout" + std::to_string(k.record_size), k.capacity, k.record_size, k.extension);
    const std::vector<uint8_t> bytes = file_bytes(path);
    ASSERT_EQ(bytes.size(), 1024 + uint64_t{k.capacity + 1} * k.slot_size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "TVFF01");
    EXPECT_EQ(u32_at(bytes, 6), 1024u);
    EXPECT_EQ(u32_at(bytes, 10), k.capacity);
    EXPECT_EQ(u32_at(bytes, 14), k.record_size);
    EXPECT_EQ(u32_at(bytes, 18), k.slot_size);
    EXPECT_EQ(u32_at(bytes, 22), 0u);
    EXPECT_EQ(u32_at(bytes, 34), k.stored_extension);
    EXPECT_EQ(bytes[1024 + 1], 'F');
    EXPECT_EQ(bytes[1024 + uint64_t{k.capacity} * k.slot_size + 1], 'Z');
  }
}

TEST_F(FastFileTest, PutReadDeleteUpdateAndReset) {
  int lun = open(make_file("ops.dat", 100, 8, 0), 4);  // mode 4: update and delete allowed
  std::string rec;
  EXPECT_EQ(read(lun, &rec), tv::status::EOFINP);  // a new file: high-water 0
  for (const char* text : {"one", "two", "three"}) ASSERT_EQ(put(lun, text), 0);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(runtime::LunTable[lun]->current_address), 3);
  ASSERT_EQ(lun$seek_record(lun, 2), 0);
  runtime::DESC_S none{};
  ASSERT_EQ(lun$delete(lun, &none), 0);
  ASSERT_EQ(lun$rewind(lun), 0);
  EXPECT_EQ(read_all(lun), "one,three," + std::to_string(tv::status::EOFINP));
  EXPECT_EQ(lun$seek_record(lun, 2), tv::status::NORECORD);
  EXPECT_EQ(lun$seek_record(lun, 4), tv::status::EOFINP);
  ASSERT_EQ(lun$seek_record(lun, 3), 0);
  ASSERT_EQ(read(lun, &rec), 0);  // the pending seek delivers record 3
  EXPECT_EQ(rec, "three");
  runtime::DESC_S text{};
  runtime::desc$init_text(&text, "THREE", 5);
  ASSERT_EQ(lun$update(lun, &text), 0);
  ASSERT_EQ(lun$rewind(lun), 0);
  EXPECT_EQ(read_all(lun), "one,THREE," + std::to_string(tv::status::EOFINP));
  // A slot freed below the high-water mark is not used again by an add.
  ASSERT_EQ(put(lun, "four"), 0);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(runtime::LunTable[lun]->current_address), 4);
  ASSERT_EQ(lun$close(&lun, false), 0);
}

TEST_F(FastFileTest, AddingPastTheCapacityGrowsTheFile) {
  const std::string path = make_file("grow.dat", 10000, 4, 2000);
  int lun = open(path);
  for (int i = 1; i <= 10001; ++i) ASSERT_EQ(put(lun, std::to_string(i % 10000)), 0) << i;
  EXPECT_EQ(*reinterpret_cast<int32_t*>(runtime::LunTable[lun]->current_address), 10001);
  ASSERT_EQ(lun$close(&lun, false), 0);
  const std::vector<uint8_t> bytes = file_bytes(path);
  const uint32_t slot = 8;  // ((4 + 10) div 8) x 8
  EXPECT_EQ(u32_at(bytes, 10), 12000u);
  EXPECT_EQ(u32_at(bytes, 22), 10001u);
  ASSERT_EQ(bytes.size(), 1024 + uint64_t{12001} * slot);
  EXPECT_EQ(bytes[1024 + uint64_t{10000} * slot + 1], 'A');   // slot 10,001: the old end marker
  EXPECT_EQ(bytes[1024 + uint64_t{10001} * slot + 1], 'F');
  EXPECT_EQ(bytes[1024 + uint64_t{12000} * slot + 1], 'Z');   // after slot 12,000
  lun = open(path);
  ASSERT_EQ(lun$seek_record(lun, 10001), 0);
  std::string rec;
  ASSERT_EQ(read(lun, &rec), 0);
  EXPECT_EQ(rec, "1");
  ASSERT_EQ(lun$close(&lun, false), 0);
}

// Damage is answered with 324 (FILEERROR); the process goes on.
TEST_F(FastFileTest, DamageAnswers324) {
  struct Case {
    const char* name;
    uint64_t offset;   // where the damage is written
    const char* bytes;
    size_t length;
    bool at_open;      // the open fails (else the next add does)
  };
  const uint32_t slot = 16;
  const Case cases[] = {
      {"bad magic", 0, "XVFF", 4, true},
      {"bad slot size", 18, "\x07\x00\x00\x00", 4, true},
      {"end marker inside the capacity", 1024 + 1 * slot + 1, "Z", 1, false},
      {"end marker missing", 1024 + 4 * slot + 1, "A", 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = make_file(std::string("damaged_") + std::to_string(k.offset), 4, 6, 0);
    // Slot 1 holds a record, so the search reads slot 2 onwards.
    {
      int lun = open(path);
      ASSERT_EQ(put(lun, "first"), 0);
      ASSERT_EQ(lun$close(&lun, false), 0);
    }
    patch(path, k.offset, k.bytes, k.length);
    int lun = -1;
    const int st = lun$open_internal(&lun, path, "", runtime::kKindFastFile, 1, 0, 0, 0, "");
    if (k.at_open) {
      EXPECT_EQ(st, tv::status::FILEERROR);
      EXPECT_EQ(lun, -1);
      continue;
    }
    ASSERT_EQ(st, 0);
    // Fill the capacity so the add meets the damage.
    int result = 0;
    for (int i = 0; i < 4 && result == 0; ++i) result = put(lun, "x");
    EXPECT_EQ(result, tv::status::FILEERROR);
    ASSERT_EQ(lun$close(&lun, false), 0);
  }
  // A file cut short: reading a slot past its end.
  const std::string path = make_file("short.dat", 10, 6, 0);
  {
    int lun = open(path);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(put(lun, "abc"), 0);
    ASSERT_EQ(lun$close(&lun, false), 0);
  }
  ASSERT_EQ(::truncate(path.c_str(), 1024 + slot + 5), 0);
  int lun = open(path);
  std::string rec;
  EXPECT_EQ(read(lun, &rec), 0);
  EXPECT_EQ(read(lun, &rec), tv::status::FILEERROR);
  ASSERT_EQ(lun$close(&lun, false), 0);
}

TEST_F(FastFileTest, TemporaryFastFilesArePrivateAndNew) {
  std::string name1, name2;
  int lun1 = -1, lun2 = -1;
  ASSERT_EQ(temp$open_fastfile(&name1, &lun1, dir_, ".tmp", 100), 0);
  ASSERT_EQ(temp$open_fastfile(&name2, &lun2, dir_, ".tmp", 100), 0);
  EXPECT_NE(name1, name2);
  EXPECT_EQ(name1.rfind(dir_ + "tv4_", 0), 0u) << name1;
  struct stat st;
  ASSERT_EQ(::stat(name1.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1024 + 10001 * 104);
  // A planted link under the next name is never followed: the open moves on.
  const std::string target = temp_path("target");
  char next[64];
  std::snprintf(next, sizeof next, "tv4_%08u-", platform::current_pid());
  const uint32_t count = static_cast<uint32_t>(std::stoul(name2.substr(name2.rfind('-') + 1)));
  const std::string planted = dir_ + next + std::to_string(count + 1) + ".tmp";
  ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
  std::string name3;
  int lun3 = -1;
  ASSERT_EQ(temp$open_fastfile(&name3, &lun3, dir_, ".tmp", 10), 0);
  EXPECT_NE(name3, planted);
  EXPECT_NE(::access(target.c_str(), F_OK), 0) << "the link was followed";
  for (int* lun : {&lun1, &lun2, &lun3}) ASSERT_EQ(lun$close(lun, false), 0);
}

// Two processes add to one file at the same time: every record lands in a slot
// of its own, and the header ends with the larger capacity and mark.
TEST_F(FastFileTest, TwoProcessesAddingNeverTakeTheSameSlot) {
  const std::string path = make_file("shared.dat", 50, 8, 20);
  constexpr int kEach = 300;
  std::vector<std::unique_ptr<tv::testing::Child>> children;
  for (char who : {'a', 'b'}) {
    children.push_back(std::make_unique<tv::testing::Child>([&, who](int in, int) {
      if (tv::testing::child_receive(in) != 'g') return 2;
      int lun = -1;
      if (lun$open_internal(&lun, path, "", runtime::kKindFastFile, 1, 0, 0, 0, "") != 0) return 3;
      for (int i = 0; i < kEach; ++i)
        if (put(lun, std::string(1, who) + std::to_string(i)) != 0) return 4;
      return lun$close(&lun, false) == 0 ? 0 : 5;
    }));
  }
  for (auto& c : children) c->send('g');
  for (auto& c : children) EXPECT_EQ(c->wait_exit(), 0);
  int lun = open(path);
  std::set<std::string> seen;
  std::string rec;
  int st;
  int count = 0;
  while ((st = read(lun, &rec)) == 0) {
    ++count;
    seen.insert(rec);
  }
  EXPECT_EQ(st, tv::status::EOFINP);
  EXPECT_EQ(count, 2 * kEach);
  EXPECT_EQ(seen.size(), size_t{2 * kEach});
  ASSERT_EQ(lun$close(&lun, false), 0);
  const std::vector<uint8_t> bytes = file_bytes(path);
  EXPECT_EQ(u32_at(bytes, 22), uint32_t{2 * kEach});
  EXPECT_GE(u32_at(bytes, 10), uint32_t{2 * kEach});
}

}  // namespace
}  // namespace tv::channels
