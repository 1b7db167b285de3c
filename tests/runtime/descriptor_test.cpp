// Descriptors: SIDs, inline versus heap, the size checks, copy skipping, sharing,
// moves, working descriptors across a heap reset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

namespace tv::runtime {
namespace {

std::string text_of(DESC_S* d) {
  int32_t n = 0;
  char* t = nullptr;
  str$text(d, &n, &t);
  return t ? std::string(t, size_t(n)) : std::string();
}

struct Desc {
  DESC_S d;
  Desc() { descriptor_init(&d); }
  explicit Desc(const std::string& s) {
    descriptor_init(&d);
    EXPECT_EQ(str$copy_text(&d, int32_t(s.size()), s.data()), 0);
  }
  ~Desc() { str$free(&d); }
  DESC_S* operator&() { return &d; }
  DESC_S* operator->() { return &d; }
};

TEST(Descriptor, InitGivesDistinctSidsBelowTheNextStamp) {
  Desc a, b;
  EXPECT_NE(a->SID, b->SID);
  EXPECT_EQ(a->class_, kClassDynamic);
  EXPECT_EQ(a->state, kStateUnset);
  EXPECT_EQ(a->magic, kDescMagic);
  str$set_text(&a, 3, "xyz");
  EXPECT_GT(a->SID, b->SID);
  EXPECT_NE(a->SID, 0);
  str$set_text(&a, 0, "");
  EXPECT_EQ(a->SID, 0);
}

TEST(Descriptor, NoTextIsAnEmptyTextDescriptorFromLoadTime) {
  EXPECT_EQ(desc$no_text->magic, kDescMagic);
  EXPECT_EQ(desc$no_text->dtype, kDtypeText);
  EXPECT_EQ(desc$no_text->class_, kClassDynamic);
  EXPECT_EQ(desc$no_text->state, kStateUnset);
  EXPECT_EQ(desc$no_text->text, nullptr);
  EXPECT_NE(desc$no_text->SID, 0);
  try {
    signal_error(status::STROVF, desc$no_text);
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), status::STROVF);
    EXPECT_EQ(e.text(), "");
  }
}

TEST(Descriptor, SignalErrorCarriesTheDescriptorText) {
  Desc msg("Too much memory was requested");
  try {
    signal_error(status::NOTALLOWED, &msg);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.status(), status::NOTALLOWED);
    EXPECT_EQ(e.text(), "Too much memory was requested");
  }
}

TEST(Descriptor, GetBufferInlineVersusHeap) {
  struct Case {
    int32_t n;
    char state;
    uint8_t klass;
    int64_t min_capacity;
  } cases[] = {
      {0, kStateInline, kClassFixed, 24},
      {23, kStateInline, kClassFixed, 24},
      {24, kStateAllocated, kClassDynamic, 56},
      {1000, kStateAllocated, kClassDynamic, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Desc d;
    char* p = nullptr;
    ASSERT_EQ(str$get_buffer(&d, &p, c.n), 0);
    EXPECT_EQ(d->state, c.state);
    EXPECT_EQ(d->class_, c.klass);
    EXPECT_GE(d->capacity, c.min_capacity);
    EXPECT_EQ(d->length, c.n);
    EXPECT_EQ(p[c.n], '\0');
    EXPECT_EQ(d->dtype, kDtypeText);
    if (c.state == kStateInline) {
      EXPECT_EQ(p, d->inline_text);
    }
  }
}

TEST(Descriptor, OversizeLengthsGiveStrovfAndLeaveTheDescriptor) {
  Desc d("keep me");
  int64_t sid = d->SID;
  for (int32_t n : {int32_t(0x7FFF8001), int32_t(-1), INT32_MIN}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(str$get_buffer(&d, nullptr, n), status::STROVF);
    EXPECT_EQ(str$store(&d, nullptr, n < 0 ? n : -5, "x", 1), status::STROVF);
    EXPECT_EQ(text_of(&d), "keep me");
    EXPECT_EQ(d->SID, sid);
  }
}

TEST(Descriptor, GetBufferReplacesOnlyAFarTooLargeBuffer) {
  struct Case {
    int32_t first, second;
    bool kept;
  } cases[] = {
      {133'334, 1'000, false},   // capacity 200,008: more than 4x and 128 KiB too large
      {66'667, 1'000, true},     // capacity 100,000: 4x too large but not by 128 KiB
      {66'667, 66'000, true},
      {100, 300, false},         // does not fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Desc d;
    char* first = nullptr;
    ASSERT_EQ(str$get_buffer(&d, &first, c.first), 0);
    char* second = nullptr;
    ASSERT_EQ(str$get_buffer(&d, &second, c.second), 0);
    EXPECT_EQ(first == second, c.kept);
  }
}

TEST(Descriptor, CopySkipsOnEqualNonZeroSidsAndForceGivesANewOne) {
  Desc a("a text long enough to live on the heap");
  Desc b;
  ASSERT_EQ(str$copy(&b, &a, 0), 0);
  EXPECT_EQ(b->SID, a->SID);
  EXPECT_EQ(text_of(&b), text_of(&a));
  // Skipped: the target's bytes are not touched.
  b->text[0] = 'X';
  ASSERT_EQ(str$copy(&b, &a, 0), 0);
  EXPECT_EQ(b->text[0], 'X');
  ASSERT_EQ(str$copy(&b, &a, 1), 0);
  EXPECT_EQ(text_of(&b), text_of(&a));
  EXPECT_NE(b->SID, a->SID);
}

TEST(Descriptor, CopyWithSidZeroStillStores) {
  Desc a, b("old");
  str$set_text(&a, 0, "");
  str$set_text(&b, 0, b->text);  // empty, SID 0
  ASSERT_EQ(str$copy(&b, &a, 0), 0);
  EXPECT_EQ(b->length, 0);
  EXPECT_EQ(b->state, kStateInline);
}

TEST(Descriptor, CopyTextOfTheSameBytesKeepsTheSid) {
  Desc d("same bytes");
  int64_t sid = d->SID;
  ASSERT_EQ(str$copy_text(&d, 10, "same bytes"), 0);
  EXPECT_EQ(d->SID, sid);
  ASSERT_EQ(str$copy_text(&d, 10, "other byte"), 0);
  EXPECT_NE(d->SID, sid);
  EXPECT_EQ(text_of(&d), "other byte");
}

TEST(Descriptor, CopyTextFromItsOwnBuffer) {
  Desc d("0123456789abcdefghijklmnopqrstuvwxyz");
  ASSERT_EQ(str$copy_text(&d, 10, d->text + 26), 0);
  EXPECT_EQ(text_of(&d), "qrstuvwxyz");
  Desc s("short text");
  ASSERT_EQ(str$copy_text(&s, 4, s->text + 6), 0);
  EXPECT_EQ(text_of(&s), "text");
}

TEST(Descriptor, SharedBufferIsUnsharedBeforeAWrite) {
  Desc a("a buffer shared by reference between two");
  Desc b;
  str$share(&a, &b);
  EXPECT_EQ(a->text, b->text);
  EXPECT_EQ(a->SID, b->SID);
  EXPECT_EQ(a->share_link, &b);
  int64_t a_sid = a->SID;
  ASSERT_EQ(str$copy_text(&b, 5, "fresh"), 0);
  EXPECT_EQ(text_of(&b), "fresh");
  EXPECT_EQ(text_of(&a), "a buffer shared by reference between two");
  EXPECT_EQ(a->SID, a_sid);
  EXPECT_EQ(a->share_link, nullptr);
  EXPECT_EQ(b->share_link, nullptr);
}

TEST(Descriptor, FreeingEitherPartnerNeverFreesTheOthersBuffer) {
  for (int first : {0, 1}) {
    SCOPED_TRACE(first);
    Desc a("a buffer shared by reference between two");
    Desc b;
    str$share(&a, &b);
    DESC_S* gone = first == 0 ? &a : &b;
    DESC_S* kept = first == 0 ? &b : &a;
    str$free(gone);
    EXPECT_EQ(text_of(kept), "a buffer shared by reference between two");
    // Writing into the survivor's buffer is safe (ASan would catch a freed one).
    ASSERT_EQ(str$copy_text(kept, 3, "new"), 0);
    EXPECT_EQ(text_of(kept), "new");
  }
}

TEST(Descriptor, ShareOfAnInlineTextCopiesInstead) {
  Desc a("short"), b;
  str$share(&a, &b);
  EXPECT_EQ(b->share_link, nullptr);
  EXPECT_EQ(b->text, b->inline_text);
  EXPECT_EQ(b->SID, a->SID);
  ASSERT_EQ(str$copy_text(&a, 5, "other"), 0);
  EXPECT_EQ(text_of(&b), "short");
}

TEST(Descriptor, MoveOfInlineCopiesAndOfHeapTakesOver) {
  Desc s("inline"), t;
  str$move(&s, &t);
  EXPECT_EQ(text_of(&t), "inline");
  EXPECT_EQ(text_of(&s), "inline");
  EXPECT_EQ(t->text, t->inline_text);

  Desc h("a heap text of more than twenty-three bytes"), u("old target text that is long too");
  char* buffer = h->text;
  int64_t sid = h->SID;
  str$move(&h, &u);
  EXPECT_EQ(u->text, buffer);
  EXPECT_EQ(u->SID, sid);
  EXPECT_EQ(h->text, nullptr);
  EXPECT_EQ(h->SID, 0);
  EXPECT_EQ(h->class_, kClassDynamic);
  EXPECT_EQ(h->magic, kDescMagic);
}

TEST(Descriptor, LiteralDescriptorIsOneRecordPerThread) {
  DESC_S* a = literal_descriptor("first");
  int64_t sid = a->SID;
  DESC_S* b = literal_descriptor("second");
  EXPECT_EQ(a, b);
  EXPECT_EQ(text_of(b), "second");
  EXPECT_NE(b->SID, sid);
  DESC_S* other = nullptr;
  std::thread([&] { other = literal_descriptor("elsewhere"); }).join();
  EXPECT_NE(other, a);
  EXPECT_EQ(text_of(a), "second");
}

TEST(Descriptor, SidsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4, kEach = 20000;
  std::vector<std::vector<int64_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) got[size_t(t)].push_back(take_sid());
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int64_t> all;
  for (auto& v : got) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_GT(all.front(), 1);
}

TEST(Descriptor, LetByDtypeTreatsAnUntypedDynamicSourceAsString) {
  Desc src("dynamic text"), dst;
  src->dynamic_type = 0;
  let_by_dtype(kDtypeDynamic, &src, &dst);
  EXPECT_EQ(src->dynamic_type, kDtypeString);
  EXPECT_EQ(dst->dynamic_type, kDtypeString);
  EXPECT_EQ(text_of(&dst), "dynamic text");

  DESC_S n1, n2;
  descriptor_init(&n1);
  descriptor_init(&n2);
  CVTDYN(&n1, kDtypeInteger);
  set_dynamic_integer(&n1, -42);
  let_by_dtype(kDtypeDynamic, &n1, &n2);
  EXPECT_EQ(n2.dynamic_type, kDtypeInteger);
  EXPECT_EQ(dynamic_integer(&n2), -42);
  // From a number back to a string: no old bits survive in text.
  CVTDYN(&n2, kDtypeString);
  EXPECT_EQ(n2.text, nullptr);
  EXPECT_EQ(n2.SID, 0);
}

TEST(Descriptor, AllocDupAndFreeBlockUsePoolSix) {
  ASSERT_EQ(pool$init(kPoolData, 33'554'432 / 64), 0);
  Desc src("copied into a pool block of its own");
  DESC_S* d = desc$alloc_dup(&src);
  EXPECT_EQ(text_of(d), text_of(&src));
  EXPECT_EQ(d->SID, src->SID);
  desc$free_block(&d);
  EXPECT_EQ(d, nullptr);
}

TEST(Descriptor, WorkingDescriptorsNeverPointIntoAResetHeap) {
  DESC_S* w = new_working_descriptor();
  ASSERT_EQ(str$copy_text(w, 40, "a working text kept in the string heap.."), 0);
  ASSERT_EQ(w->state, kStateAllocated);
  DESC_S* e = error_text();
  ASSERT_EQ(str$copy_text(e, 30, "error text on the heap........"), 0);
  fda$init();
  EXPECT_EQ(w->text, nullptr);
  EXPECT_EQ(w->length, 0);
  EXPECT_EQ(e->text, nullptr);
  // Usable again afterwards.
  ASSERT_EQ(str$copy_text(w, 40, "a working text kept in the string heap.."), 0);
  EXPECT_EQ(text_of(w), "a working text kept in the string heap..");
}

TEST(Descriptor, SetTextNeverLosesOrAliasesAnOwnedBlock) {
  // Re-pointed inside its own buffer: the text moves to the block's start.
  Desc d("0123456789abcdefghijklmnopqrstuvwxyz");
  char* block = d->text;
  str$set_text(&d, 5, d->text + 10);
  EXPECT_EQ(d->text, block);
  EXPECT_EQ(text_of(&d), "abcde");
  // Re-pointed at outside bytes: the block is given back, later writes never
  // land in the caller's bytes.
  char outside[] = "outside bytes";
  str$set_text(&d, 7, outside);
  EXPECT_EQ(d->capacity, 0);
  ASSERT_EQ(str$copy_text(&d, 30, "a text of thirty bytes........"), 0);
  EXPECT_STREQ(outside, "outside bytes");
}

TEST(Descriptor, PrintLineClearKeepsTheBuffer) {
  DESC_S* line = print_line();
  ASSERT_EQ(str$copy_text(line, 30, "a print line of thirty bytes.."), 0);
  char* buffer = line->text;
  print_line$clear();
  EXPECT_EQ(line->length, 0);
  EXPECT_EQ(line->SID, 0);
  EXPECT_EQ(line->text, buffer);
}

TEST(DescriptorDeath, CopyOfAnUnreasonableLengthEnds) {
  set_fail_pause_ms(0);
  char buffer[4];
  EXPECT_DEATH(copy(-1, "abc", buffer), "copy\\(\\) length unreasonable: -1");
}

TEST(DescriptorDeath, LetByDtypeOfAnUndefinedTypeEnds) {
  set_fail_pause_ms(0);
  int a = 0, b = 0;
  EXPECT_DEATH(let_by_dtype(7, &a, &b), "SYS\\$FAIL called");
  DESC_S d;
  descriptor_init(&d);
  EXPECT_DEATH(CVTDYN(&d, 9), "CVTDYN to an undefined type");
}

}  // namespace
}  // namespace tv::runtime
