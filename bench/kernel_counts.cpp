// Instruction counts of the hot kernels beside their peers, for
// bench/kernel_counts.sh: `kernel_counts NAME N` runs workload NAME N times
// inside run_workload, which the script has valgrind's callgrind count alone
// (--toggle-collect=run_workload); instructions per call = (counted - the
// "empty" workload's count) / N. The
// counts do not depend on the machine's load, so they compare runs made on
// busy and quiet machines alike. The workloads are those of bench_real,
// bench_strings and bench_locks (same operands).
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/common.h"
#include "numeric/numeric.h"
#include "runtime/runtime.h"

namespace {

using tv::numeric::REAL;
typedef float dec128 __attribute__((mode(TD)));  // _Decimal128 in C++

constexpr int64_t kUnit = 10'000'000'000'000'000LL;
const REAL kA{123'456'789'012, 3'456'789'012'345'678};
const REAL kB{9'876'543, 2'109'876'543'210'987};

template <class T>
void keep(T& v) {
  asm volatile("" : "+m"(v));  // the value is read and may have changed: no folding
}

dec128 to_dec(const REAL& r) {
  return static_cast<dec128>(r.whole) + static_cast<dec128>(r.fraction) / static_cast<dec128>(kUnit);
}

struct Fixture {
  tv::runtime::DESC_S one;
  tv::common::OWNERLOCK_DEF owner{};
  pthread_mutex_t mutex;
  Fixture() {
    tv::runtime::fda$init();
    tv::runtime::descriptor_init(&one);
    (void)tv::runtime::str$copy_text(&one, 1, "x");
    if (tv::runtime::pool$init(tv::runtime::kPoolData, 33'554'432) != 0) std::abort();
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&mutex, &a);
  }
};

struct Ctx {
  Fixture& f;
  void** ring;
  int i;
};

void real_add(Ctx&) {
  REAL a = kA, b = kB;
  keep(a);
  keep(b);
  REAL r = tv::numeric::real_plus(a, b);
  keep(r);
}
void real_mul(Ctx&) {
  REAL a = kA, b = kB, r{};
  keep(a);
  keep(b);
  tv::numeric::real_mul(a, b, r);
  keep(r);
}
void real_div(Ctx&) {
  REAL a = kA, b = kB, r{};
  keep(a);
  keep(b);
  tv::numeric::real_div(a, b, r);
  keep(r);
}
template <int kOp>
void dec128_op(Ctx&) {
  static const dec128 da = to_dec(kA), db = to_dec(kB);
  dec128 a = da, b = db;
  keep(a);
  keep(b);
  dec128 r = kOp == 0 ? a + b : kOp == 1 ? a * b : a / b;
  keep(r);
}
void int128_add(Ctx&) {
  __int128 a = static_cast<__int128>(kA.whole) * kUnit + kA.fraction;
  __int128 b = static_cast<__int128>(kB.whole) * kUnit + kB.fraction;
  keep(a);
  keep(b);
  __int128 r = a + b;
  keep(r);
}
void append1000(Ctx& c) {
  tv::runtime::DESC_S r;
  tv::runtime::descriptor_init(&r);
  for (int k = 0; k < 1000; k++) (void)tv::runtime::str$concat(&r, &c.f.one, &r);
  keep(r.text);
  tv::runtime::str$free(&r);
}
void string_append1000(Ctx&) {
  std::string x("x"), r;
  for (int k = 0; k < 1000; k++) r += x;
  char* p = r.data();
  keep(p);
}
void pool_get_free(Ctx& c) {
  void*& slot = c.ring[c.i++ & 63];
  if (slot) tv::runtime::pool$free(&slot);
  if (tv::runtime::pool$get(&slot, tv::runtime::kPoolData, 64) != 0) std::abort();
}
void malloc_free(Ctx& c) {
  void*& slot = c.ring[c.i++ & 63];
  std::free(slot);
  slot = std::malloc(64);
  keep(slot);
}
void owner_lock(Ctx& c) {
  tv::common::ownerlock_acquire(&c.f.owner);
  tv::common::ownerlock_release(&c.f.owner);
}
void pool_owner_lock(Ctx&) {
  tv::runtime::owner_lock& l = tv::runtime::pool_control_block(tv::runtime::kPoolData).lock;
  if (!tv::runtime::owner_lock$acquire(&l, 0)) std::abort();
  tv::runtime::owner_lock$release(&l);
}
void pthread_robust_mutex(Ctx& c) {
  pthread_mutex_lock(&c.f.mutex);
  pthread_mutex_unlock(&c.f.mutex);
}
void empty(Ctx&) {}

struct Workload {
  const char* name;
  void (*run)(Ctx&);
};
const Workload kWorkloads[] = {
    {"real_add", real_add},         {"real_mul", real_mul},
    {"real_div", real_div},         {"dec128_add", dec128_op<0>},
    {"dec128_mul", dec128_op<1>},   {"dec128_div", dec128_op<2>},
    {"int128_add", int128_add},     {"append1000", append1000},
    {"string_append1000", string_append1000}, {"pool_get_free", pool_get_free},
    {"malloc_free", malloc_free},   {"owner_lock", owner_lock},
    {"pool_owner_lock", pool_owner_lock}, {"pthread_robust_mutex", pthread_robust_mutex},
    {"empty", empty},
};

}  // namespace

// The counted region: n calls through one pointer ("empty" measures that loop,
// which the script subtracts).
extern "C" __attribute__((noinline)) void run_workload(void (*fn)(Ctx&), Ctx& c, long n) {
  for (long k = 0; k < n; ++k) fn(c);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kernel_counts NAME N\n");
    return 2;
  }
  for (const Workload& w : kWorkloads) {
    if (std::strcmp(w.name, argv[1]) != 0) continue;
    Fixture f;
    void* ring[64] = {};
    Ctx c{f, ring, 0};
    w.run(c);  // first-use set-up outside the counted region
    run_workload(w.run, c, std::atol(argv[2]));
    return 0;
  }
  std::fprintf(stderr, "unknown workload %s\n", argv[1]);
  return 2;
}
