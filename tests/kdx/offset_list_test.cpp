// The shared lists after a holder was killed part way through changing them:
// the next taker's unlink and insert must leave a list whose forward walk from
// the head ends at the head and meets every linked pair once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kdx/cache_layout.h"
#include "kdx/offset_list.h"

namespace tv::kdx {
namespace {

constexpr uint64_t kHead = 0, kA = 16, kB = 32, kC = 48, kX = 64;

struct Links {
  uint64_t words[10] = {};
  OffsetList list{words};
  void set(uint64_t p, uint64_t next, uint64_t prev) {
    sec_set_u64(words, p, next);
    sec_set_u64(words, p + 8, prev);
  }
  // The pairs met walking forward from the head, at most 8 (a circle).
  std::vector<uint64_t> forward() const {
    std::vector<uint64_t> met;
    for (uint64_t p = list.next(kHead); p != kHead && met.size() < 8; p = list.next(p)) met.push_back(p);
    return met;
  }
  // Whether every pair's previous link names the pair before it.
  bool backward_matches() const {
    uint64_t before = kHead;
    for (uint64_t p = list.next(kHead); p != kHead; before = p, p = list.next(p)) {
      if (list.prev(p) != before) return false;
    }
    return list.prev(kHead) == before;
  }
};

TEST(OffsetList, AListLeftByAKilledHolderStaysOneWalkableList) {
  struct Case {
    std::string state;
    void (*make)(Links&);          // the links the killed holder left
    void (*then)(OffsetList&);     // what the next taker does
    std::vector<uint64_t> walk;    // the forward walk after it
  };
  const std::vector<Case> cases = {
      {"B's unlink killed after its neighbours, B linked to itself forward only",
       [](Links& l) {
         l.set(kHead, kA, kC);
         l.set(kA, kC, kHead);
         l.set(kC, kHead, kA);
         l.set(kB, kB, kA);
       },
       [](OffsetList& o) { o.move_front(kHead, kB); },
       {kB, kA, kC}},
      {"B's insert after A killed once C named it",
       [](Links& l) {
         l.set(kHead, kA, kC);
         l.set(kA, kC, kHead);
         l.set(kC, kHead, kB);
         l.set(kB, kC, kA);
       },
       [](OffsetList& o) {
         o.unlink(kB);
         o.push_front(kHead, kB);
       },
       {kB, kA, kC}},
      {"B unlinked with old links naming A and C, X inserted between them since",
       [](Links& l) {
         l.set(kHead, kA, kC);
         l.set(kA, kX, kHead);
         l.set(kX, kC, kA);
         l.set(kC, kHead, kX);
         l.set(kB, kC, kA);
       },
       [](OffsetList& o) {
         o.unlink(kB);
         o.push_back(kHead, kB);
       },
       {kA, kX, kC, kB}},
      {"a whole list: unlink and move to the front",
       [](Links& l) {
         l.list.init(kHead);
         l.list.push_back(kHead, kA);
         l.list.push_back(kHead, kB);
         l.list.push_back(kHead, kC);
       },
       [](OffsetList& o) {
         o.unlink(kA);
         o.move_front(kHead, kC);
       },
       {kC, kB}},
  };
  for (const Case& c : cases) {
    Links l;
    c.make(l);
    c.then(l.list);
    EXPECT_EQ(l.forward(), c.walk) << c.state;
    EXPECT_TRUE(l.backward_matches()) << c.state;
  }
}

}  // namespace
}  // namespace tv::kdx
