// The external sort against std::stable_sort on seeded random records, in
// memory, over several runs and through several merge passes; equal keys,
// variable records spanning buffers, refused segments, and a failing work-file
// write. TV_TEST_SEED replays a seed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kdx/utlsort.h"
#include "platform/file.h"
#include "platform/file_fault.h"

namespace tv::kdx {
namespace {

uint64_t test_seed() {
  static const uint64_t seed = [] {
    const char* env = std::getenv("TV_TEST_SEED");
    uint64_t s = env != nullptr ? std::strtoull(env, nullptr, 10) : std::random_device{}();
    std::printf("utlsort seed %llu (TV_TEST_SEED replays)\n", static_cast<unsigned long long>(s));
    std::fflush(stdout);
    return s;
  }();
  return seed;
}

utlsort_segment_def seg(uint32_t type, uint32_t offset, uint32_t size = 0) {
  utlsort_segment_def d{};
  d.data_type = type;
  d.offset = offset;
  d.size = size;
  return d;
}

bool file_exists(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

// Fixed records of 24 bytes: [0,4) bytes ascending, [4,8) signed 32-bit
// descending, [8,14) case-blind text, [14,24) the arrival number (no key).
constexpr uint32_t kRec = 24;
struct Rec {
  uint8_t b[kRec];
};

int32_t load_i32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The reference order of those records, written out by hand.
bool reference_less(const Rec& x, const Rec& y) {
  if (int c = std::memcmp(x.b, y.b, 4); c != 0) return c < 0;
  if (load_i32(x.b + 4) != load_i32(y.b + 4)) return load_i32(x.b + 4) > load_i32(y.b + 4);
  for (int i = 8; i < 14; ++i) {
    auto fold = [](uint8_t c) { return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c & 0xDF : c); };
    if (fold(x.b[i]) != fold(y.b[i])) return fold(x.b[i]) < fold(y.b[i]);
  }
  return false;
}

std::vector<Rec> random_records(size_t n, uint64_t seed, int key_spread) {
  std::mt19937_64 rng(seed);
  std::vector<Rec> v(n);
  for (size_t i = 0; i < n; ++i) {
    Rec& r = v[i];
    for (int k = 0; k < 4; ++k) r.b[k] = static_cast<uint8_t>('A' + rng() % key_spread);
    const int32_t w = static_cast<int32_t>(rng() % 7) - 3;
    std::memcpy(r.b + 4, &w, 4);
    for (int k = 8; k < 14; ++k) r.b[k] = static_cast<uint8_t>((rng() % 2 ? 'a' : 'A') + rng() % 3);
    char number[24];
    std::snprintf(number, sizeof number, "%09zu", i % 1000000000);
    std::memcpy(r.b + 14, number, 9);
    r.b[23] = '#';
  }
  return v;
}

const utlsort_segment_def kSegs[] = {seg(1, 0, 4), seg(20, 4), seg(3, 8, 6)};

std::vector<Rec> run_sort(const std::vector<Rec>& in, uint32_t budget, UtlsortStats* stats) {
  UtlsortContext* c = nullptr;
  EXPECT_EQ(utlsort_api_init_userpass(&c, budget, 0, kRec, 1, 3, kSegs), kSortSuccess);
  for (const Rec& r : in) EXPECT_EQ(utlsort_api_pass_record(c, r.b, kRec), kSortSuccess);
  std::vector<Rec> out;
  const void* p = nullptr;
  uint32_t len = 0;
  int st;
  while ((st = utlsort_api_return_record(c, &p, &len)) == kSortSuccess) {
    EXPECT_EQ(len, kRec);
    Rec r;
    std::memcpy(r.b, p, kRec);
    out.push_back(r);
  }
  EXPECT_EQ(st, kSortNoMore);
  EXPECT_EQ(utlsort_api_return_record(c, &p, &len), kSortNoMore);
  utlsort_stats(c, stats);
  const std::string work = stats->work_file_name;
  utlsort_api_cleanup(c);
  EXPECT_FALSE(file_exists(work)) << "the work file outlived the sort";
  return out;
}

TEST(Utlsort, MatchesStableSortInMemoryOverRunsAndThroughMergePasses) {
  struct Case {
    const char* name;
    size_t records;
    uint32_t budget;
    int spread;            // distinct values per key byte: small means many equal keys
    bool work_file;
    uint32_t min_passes;   // merge passes at least
  };
  const Case cases[] = {
      {"in memory", 20000, 64u << 20, 26, false, 0},
      {"many equal keys in memory", 20000, 64u << 20, 2, false, 0},
      {"runs merged once", 60000, 2u << 20, 26, true, 0},
      {"width 2: several passes", 30000, 3 * 65024, 26, true, 2},
      {"width 2, many equal keys", 30000, 3 * 65024, 2, true, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<Rec> in = random_records(k.records, test_seed() + k.records + k.spread, k.spread);
    std::vector<Rec> expect = in;
    std::stable_sort(expect.begin(), expect.end(), reference_less);
    UtlsortStats stats;
    const std::vector<Rec> out = run_sort(in, k.budget, &stats);
    ASSERT_EQ(out.size(), expect.size());
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(std::memcmp(out[i].b, expect[i].b, kRec), 0) << "record " << i;
    EXPECT_EQ(stats.work_file_created, k.work_file);
    EXPECT_GE(stats.merge_passes, k.min_passes);
    if (k.work_file) {
      EXPECT_GT(stats.runs_created, 2u);
    }
  }
}

// Ordering rows where they stand gives the order of a sort with the
// equal-keys flag (the records themselves untouched), and refuses what the
// sort refuses.
TEST(Utlsort, OrderRowsMatchesStableSortWithoutMovingARecord) {
  for (int spread : {26, 2}) {
    SCOPED_TRACE(spread);
    const std::vector<Rec> in = random_records(30000, test_seed() + 7 + spread, spread);
    std::vector<Rec> expect = in;
    std::stable_sort(expect.begin(), expect.end(), reference_less);
    std::vector<const uint8_t*> rows;
    for (const Rec& r : in) rows.push_back(r.b);
    ASSERT_EQ(utlsort_order_rows(kRec, 3, kSegs, rows.data(), rows.size()), kSortSuccess);
    for (size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(std::memcmp(rows[i], expect[i].b, kRec), 0) << "row " << i;
      ASSERT_GE(rows[i], in.front().b);
      ASSERT_LE(rows[i], in.back().b) << "a row was copied";
    }
  }
  const Rec one = random_records(1, test_seed(), 26)[0];
  const uint8_t* rows[] = {one.b};
  const utlsort_segment_def past_the_end[] = {seg(1, 20, 8)};
  EXPECT_EQ(utlsort_order_rows(kRec, 1, past_the_end, rows, 1), 0);
  EXPECT_EQ(utlsort_order_rows(kRec, 0, kSegs, rows, 1), 0);
}

// Many rows ordered through their first segment's 8-byte prefix and then the
// rest of the key come out as a stable sort puts them: text keys of each of
// the four kinds (bytes or case-blind, ascending or descending) longer than
// the prefix, keys that tie on the prefix only, whole-key ties (arrival order
// kept), bytes shared by every row, a second segment, and few rows.
TEST(Utlsort, OrderRowsOfTextKeysMatchesStableSort) {
  struct Case {
    const char* name;
    uint32_t type;         // of the first segment, at [0, 12)
    size_t rows;
    int spread;            // letters per key byte
    bool second;           // a descending byte segment at [12, 13) follows
  };
  const Case cases[] = {
      {"bytes ascending", 1, 20000, 3, false},    {"bytes descending", 2, 20000, 3, false},
      {"case-blind ascending", 3, 20000, 2, false}, {"case-blind descending", 4, 20000, 2, false},
      {"one letter: only whole ties", 1, 5000, 1, false}, {"then a second segment", 4, 20000, 2, true},
      {"few rows", 2, 300, 2, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::mt19937_64 rng(test_seed() + k.type + k.rows);
    std::vector<Rec> in(k.rows);
    for (size_t i = 0; i < in.size(); ++i) {
      Rec& r = in[i];
      // Bytes 0 and 5 the same in every row; 8..11 decide past the prefix.
      for (int b = 0; b < 12; ++b)
        r.b[b] = b == 0 || b == 5 ? 'Q' : static_cast<uint8_t>((rng() % 2 ? 'a' : 'A') + rng() % k.spread);
      r.b[12] = static_cast<uint8_t>(rng() % 3);
      r.b[13] = 0;
      char number[24];
      std::snprintf(number, sizeof number, "%09zu", i);
      std::memcpy(r.b + 14, number, 9);
      r.b[23] = '#';
    }
    auto fold = [&](uint8_t c) {
      return static_cast<uint8_t>(k.type >= 3 && c >= 'a' && c <= 'z' ? c & 0xDF : c);
    };
    auto reference = [&](const Rec& x, const Rec& y) {
      for (int b = 0; b < 12; ++b)
        if (fold(x.b[b]) != fold(y.b[b])) return (fold(x.b[b]) < fold(y.b[b])) == (k.type % 2 == 1);
      if (k.second && x.b[12] != y.b[12]) return x.b[12] > y.b[12];
      return false;
    };
    std::vector<Rec> expect = in;
    std::stable_sort(expect.begin(), expect.end(), reference);
    const utlsort_segment_def segs[] = {seg(k.type, 0, 12), seg(2, 12, 1)};
    std::vector<const uint8_t*> rows;
    for (const Rec& r : in) rows.push_back(r.b);
    ASSERT_EQ(utlsort_order_rows(kRec, k.second ? 2 : 1, segs, rows.data(), rows.size()), kSortSuccess);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(std::memcmp(rows[i], expect[i].b, kRec), 0) << "row " << i;
  }
}

// Every memory load extends the first run when the input comes in order.
TEST(Utlsort, AscendingInputBeyondTheBudgetMakesOneRunAndNoPass) {
  std::vector<Rec> in = random_records(40000, test_seed(), 26);
  std::stable_sort(in.begin(), in.end(), reference_less);
  UtlsortStats stats;
  const std::vector<Rec> out = run_sort(in, 3 * 65024, &stats);
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(std::memcmp(out[i].b, in[i].b, kRec), 0);
  EXPECT_TRUE(stats.work_file_created);
  EXPECT_EQ(stats.runs_created, 1u);
  EXPECT_EQ(stats.merge_passes, 0u);
}

// Arrival numbers of records of one 1-byte key, in the order they come back.
std::string equal_key_order(const std::string& keys, int keep_order) {
  const utlsort_segment_def s[] = {seg(1, 0, 1)};
  UtlsortContext* c = nullptr;
  EXPECT_EQ(utlsort_api_init_userpass(&c, 0, 0, 2, keep_order, 1, s), kSortSuccess);
  for (size_t i = 0; i < keys.size(); ++i) {
    const char rec[2] = {keys[i], static_cast<char>('0' + i)};
    EXPECT_EQ(utlsort_api_pass_record(c, rec, 2), kSortSuccess);
  }
  std::string order;
  const void* p = nullptr;
  uint32_t len = 0;
  while (utlsort_api_return_record(c, &p, &len) == kSortSuccess) order += static_cast<const char*>(p)[1];
  utlsort_api_cleanup(c);
  return order;
}

TEST(Utlsort, EqualKeysComeBackInTheDocumentedOrder) {
  struct Case {
    const char* keys;
    int keep_order;
    const char* order;
  };
  const Case cases[] = {
      {"abcde", 1, "01234"}, {"edcba", 1, "43210"}, {"aaaaa", 1, "01234"},
      {"babab", 1, "13024"},
      // Without the flag: the first arrived, then the others newest first.
      {"aaaaa", 0, "04321"}, {"babab", 0, "13042"}, {"ab", 0, "01"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.keys) + (k.keep_order ? " kept" : " not kept"));
    EXPECT_EQ(equal_key_order(k.keys, k.keep_order), k.order);
  }
}

// Variable records: a string key compared over what a short record holds, a
// number key that stops the comparison (the longer is then the greater), and
// records longer than a run buffer or ending 1 to 3 bytes before a buffer's end.
TEST(Utlsort, VariableRecordsSpanningBuffersComeBackWhole) {
  const utlsort_segment_def s[] = {seg(1, 0, 6), seg(19, 6)};
  std::mt19937_64 rng(test_seed() + 7);
  std::vector<std::string> in;
  for (uint32_t len : {65019u, 65018u, 65017u, 200000u, 0u, 3u, 7u, 9u, 10u})
    for (int copy = 0; copy < 3; ++copy) {
      std::string r(len, '\0');
      for (char& ch : r) ch = static_cast<char>('a' + rng() % 3);
      in.push_back(r);
    }
  for (int i = 0; i < 3000; ++i) {
    std::string r(rng() % 40, '\0');
    for (char& ch : r) ch = static_cast<char>('a' + rng() % 3);
    in.push_back(r);
  }
  auto less = [](const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    const size_t text = std::min<size_t>(n, 6);
    if (int c = std::memcmp(a.data(), b.data(), text); c != 0) return c < 0;
    if (n >= 10) {  // the number segment is whole in both
      if (load_i32(reinterpret_cast<const uint8_t*>(a.data()) + 6) != load_i32(reinterpret_cast<const uint8_t*>(b.data()) + 6))
        return load_i32(reinterpret_cast<const uint8_t*>(a.data()) + 6) < load_i32(reinterpret_cast<const uint8_t*>(b.data()) + 6);
    }
    return a.size() < b.size();
  };
  std::vector<std::string> expect = in;
  std::stable_sort(expect.begin(), expect.end(), less);
  for (uint32_t budget : {64u << 20, 3u * 65024}) {
    SCOPED_TRACE(budget);
    UtlsortContext* c = nullptr;
    ASSERT_EQ(utlsort_api_init_userpass(&c, budget, 0, 0, 1, 2, s), kSortSuccess);
    for (const std::string& r : in) ASSERT_EQ(utlsort_api_pass_record(c, r.data(), static_cast<uint32_t>(r.size())), kSortSuccess);
    const void* p = nullptr;
    uint32_t len = 0;
    for (size_t i = 0; i < expect.size(); ++i) {
      ASSERT_EQ(utlsort_api_return_record(c, &p, &len), kSortSuccess) << i;
      ASSERT_EQ(std::string(static_cast<const char*>(p), len), expect[i]) << "record " << i;
    }
    EXPECT_EQ(utlsort_api_return_record(c, &p, &len), kSortNoMore);
    utlsort_api_cleanup(c);
  }
}

// Variable records under one text key of each kind: the bytes both records
// hold decide (case-blind for 3 and 4, turned for the descending codes), then
// the shorter record comes first whatever the key's direction.
TEST(Utlsort, VariableRecordsUnderEachTextKind) {
  std::mt19937_64 rng(test_seed() + 11);
  std::vector<std::string> in;
  for (int i = 0; i < 4000; ++i) {
    std::string r(rng() % 7, '\0');
    for (char& ch : r) ch = "aAbB\0"[rng() % 5];
    in.push_back(r);
  }
  for (uint32_t type : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(type);
    auto fold = [type](char ch) {
      const auto u = static_cast<uint8_t>(ch);
      return (type >= 3 && u >= 'a' && u <= 'z') ? static_cast<uint8_t>(u & 0xDF) : u;
    };
    auto less = [&](const std::string& a, const std::string& b) {
      const size_t n = std::min({a.size(), b.size(), size_t{4}});
      for (size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return (fold(a[i]) < fold(b[i])) == (type % 2 == 1);
      return a.size() < b.size();
    };
    std::vector<std::string> expect = in;
    std::stable_sort(expect.begin(), expect.end(), less);
    const utlsort_segment_def s[] = {seg(type, 0, 4)};
    UtlsortContext* c = nullptr;
    ASSERT_EQ(utlsort_api_init_userpass(&c, 0, 0, 0, 1, 1, s), kSortSuccess);
    for (const std::string& r : in) ASSERT_EQ(utlsort_api_pass_record(c, r.data(), static_cast<uint32_t>(r.size())), kSortSuccess);
    const void* p = nullptr;
    uint32_t len = 0;
    for (size_t i = 0; i < expect.size(); ++i) {
      ASSERT_EQ(utlsort_api_return_record(c, &p, &len), kSortSuccess);
      ASSERT_EQ(std::string(static_cast<const char*>(p), len), expect[i]) << "record " << i;
    }
    utlsort_api_cleanup(c);
  }
}

TEST(Utlsort, StartUpRefusesBadSegmentsAndAnEmptySortAnswers2) {
  auto cmp = [](const void*, const void*, uint32_t) { return 0; };
  utlsort_segment_def with_routine = seg(9, 0, 4);
  with_routine.compare = cmp;
  utlsort_segment_def routine_not_wanted = seg(1, 0, 4);
  routine_not_wanted.compare = cmp;
  struct Case {
    const char* name;
    utlsort_segment_def s;
    uint32_t record_length;
    int status;
  };
  const Case cases[] = {
      {"type 9 without a routine", seg(9, 0, 4), 8, 0},
      {"type 9 with a routine", with_routine, 8, kSortSuccess},
      {"a routine for type 1", routine_not_wanted, 8, 0},
      {"type 42", seg(42, 0, 4), 8, 0},
      {"type 0", seg(0, 0, 4), 8, 0},
      {"text past the record", seg(1, 6, 4), 8, 0},
      {"text to the last byte", seg(1, 4, 4), 8, kSortSuccess},
      {"16-bit units past the record", seg(6, 2, 4), 8, 0},
      {"double past the record", seg(33, 1), 8, 0},
      {"double fits", seg(33, 0), 8, kSortSuccess},
      {"past the end of a variable record", seg(1, 100, 4), 0, kSortSuccess},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    UtlsortContext* c = nullptr;
    EXPECT_EQ(utlsort_api_init_userpass(&c, 0, 0, k.record_length, 1, 1, &k.s), k.status);
    if (c != nullptr) {
      const void* p = nullptr;
      uint32_t len = 0;
      EXPECT_EQ(utlsort_api_return_record(c, &p, &len), kSortNoMore);
      utlsort_api_cleanup(c);
    }
  }
}

TEST(Utlsort, DescendingUnitsAndStatusTexts) {
  const utlsort_segment_def s[] = {seg(6, 0, 2)};
  UtlsortContext* c = nullptr;
  ASSERT_EQ(utlsort_api_init_userpass(&c, 0, 0, 4, 1, 1, s), kSortSuccess);
  const uint16_t recs[][2] = {{1, 9}, {2, 0}, {1, 10}, {0x8000, 0}};
  for (const auto& r : recs) ASSERT_EQ(utlsort_api_pass_record(c, r, 4), kSortSuccess);
  std::vector<uint16_t> firsts;
  const void* p = nullptr;
  uint32_t len = 0;
  while (utlsort_api_return_record(c, &p, &len) == kSortSuccess) {
    uint16_t u[2];
    std::memcpy(u, p, 4);
    firsts.push_back(u[0]);
    firsts.push_back(u[1]);
  }
  utlsort_api_cleanup(c);
  EXPECT_EQ(firsts, (std::vector<uint16_t>{0x8000, 0, 2, 0, 1, 10, 1, 9}));
  const char* text = nullptr;
  ASSERT_EQ(utlsort_status_text(30, &text), 1);
  EXPECT_STREQ(text, "SORT Error writing to temporary file");
  EXPECT_EQ(utlsort_status_text(3, &text), 0);
}

// A failing work-file write ends the sort with 30 wherever it falls (a run
// write while passing, a merge pass, the final merge); every later call
// repeats it, and cleanup removes the file. Without the fault the same sort
// comes back whole.
TEST(Utlsort, AFailingWorkFileWriteEndsTheSortWithAnError) {
  const std::vector<Rec> in = random_records(12000, test_seed() + 99, 26);
  uint64_t writes_needed = 0;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    UtlsortContext* c = nullptr;
    ASSERT_EQ(utlsort_api_init_userpass(&c, 3 * 65024, 0, kRec, 1, 3, kSegs), kSortSuccess);
    platform::file_fault_fail_nth_write(n);
    int st = kSortSuccess;
    for (const Rec& r : in)
      if ((st = utlsort_api_pass_record(c, r.b, kRec)) != kSortSuccess) break;
    size_t returned = 0;
    const void* p = nullptr;
    uint32_t len = 0;
    if (st == kSortSuccess)
      while ((st = utlsort_api_return_record(c, &p, &len)) == kSortSuccess) ++returned;
    const uint64_t writes = platform::file_fault_write_calls();
    platform::file_fault_fail_nth_write(0);
    UtlsortStats stats;
    utlsort_stats(c, &stats);
    const std::string work = stats.work_file_name;
    if (st == kSortNoMore) {
      EXPECT_EQ(returned, in.size());
      writes_needed = n;
      utlsort_api_cleanup(c);
      break;
    }
    EXPECT_EQ(st, kSortWriteError);
    EXPECT_EQ(utlsort_api_return_record(c, &p, &len), kSortWriteError);
    EXPECT_EQ(utlsort_api_pass_record(c, in[0].b, kRec), kSortWriteError);
    EXPECT_TRUE(file_exists(work));
    struct stat info;
    ASSERT_EQ(::stat(work.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    utlsort_api_cleanup(c);
    EXPECT_FALSE(file_exists(work));
    ASSERT_LT(n, 100000u) << "the sort never got through";
    (void)writes;
    if (n > 40) n += n / 8;  // sample the later writes more thinly
  }
  EXPECT_GT(writes_needed, 10u);  // the budget forced many buffer writes
}

// Every file call of the sort failing in turn (create, writes, reads): each
// run ends with the status of the failed step (22, 30 or 26) and nothing
// more, or comes back whole and in order; never a short or partial answer.
TEST(Utlsort, FaultSweepOverEveryFileCall) {
  const std::vector<Rec> in = random_records(6000, test_seed() + 5, 26);
  std::vector<Rec> expect = in;
  std::stable_sort(expect.begin(), expect.end(), reference_less);
  std::set<int> statuses;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    UtlsortContext* c = nullptr;
    ASSERT_EQ(utlsort_api_init_userpass(&c, 3 * 65024, 0, kRec, 1, 3, kSegs), kSortSuccess);
    platform::file_fault_fail_nth(n);
    int st = kSortSuccess;
    for (const Rec& r : in)
      if ((st = utlsort_api_pass_record(c, r.b, kRec)) != kSortSuccess) break;
    size_t returned = 0;
    const void* p = nullptr;
    uint32_t len = 0;
    if (st == kSortSuccess)
      while ((st = utlsort_api_return_record(c, &p, &len)) == kSortSuccess) {
        ASSERT_LT(returned, expect.size());
        ASSERT_EQ(std::memcmp(p, expect[returned].b, kRec), 0) << "record " << returned;
        ++returned;
      }
    platform::file_fault_fail_nth(0);
    utlsort_api_cleanup(c);
    if (st == kSortNoMore) {
      EXPECT_EQ(returned, expect.size());
      break;
    }
    EXPECT_TRUE(st == kSortOpenError || st == kSortWriteError || st == kSortReadError) << st;
    statuses.insert(st);
    ASSERT_LT(n, 100000u);
    if (n > 40) n += n / 8;
  }
  EXPECT_EQ(statuses, (std::set<int>{kSortOpenError, kSortWriteError, kSortReadError}));
}

TEST(Utlsort, TraceLogNamesEachEntry) {
  const std::string log = ::testing::TempDir() + "utlsort_trace.log";
  (void)platform::file_remove(log.c_str());
  ASSERT_EQ(utlsort_log_on(log.c_str()), 1);
  EXPECT_EQ(equal_key_order("ba", 1), "10");  // init, two passes, returns, cleanup (which logs off)
  FILE* f = std::fopen(log.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) text += buf;
  std::fclose(f);
  EXPECT_NE(text.find("Memory Stats at LogOn:"), std::string::npos);
  EXPECT_NE(text.find("utlsort_api_init_userpass (1)\n"), std::string::npos);
  EXPECT_NE(text.find("utlsort_api_pass_record (2)\n"), std::string::npos);
  EXPECT_NE(text.find("utlsort_api_return_record_btree (3)\n"), std::string::npos);
  EXPECT_NE(text.find("Memory Stats at LogOff:"), std::string::npos);
  (void)platform::file_remove(log.c_str());
}

}  // namespace
}  // namespace tv::kdx
