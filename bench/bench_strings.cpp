// Strings and memory beside their peers, in one run:
//   Desc      runtime/ descriptors over the string heap (FDA)
//   StdString std::string (small-string optimisation, the C heap)
//   Pool      runtime/ memory pools (boundary tags, first fit, owner lock)
//   Malloc    the C heap's malloc/free
// Workloads: assigning a 40-byte text, a repeated assignment between equal
// strings (SIDs skip it), appending one byte 1000 times, and allocating and
// freeing 64-byte blocks in a ring of 64.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/runtime.h"

namespace {

using namespace tv::runtime;

const char kText[] = "a forty byte text for the assign bench!!";

void BM_Desc_AssignText(benchmark::State& s) {
  DESC_S d;
  descriptor_init(&d);
  int i = 0;
  for (auto _ : s) {
    char t[41];
    std::memcpy(t, kText, 40);
    t[0] = char('a' + (i++ & 15));  // a new text each time: no SID skip
    (void)str$copy_text(&d, 40, t);
    benchmark::DoNotOptimize(d.text);
  }
  str$free(&d);
}

void BM_StdString_AssignText(benchmark::State& s) {
  std::string d;
  int i = 0;
  for (auto _ : s) {
    char t[41];
    std::memcpy(t, kText, 40);
    t[0] = char('a' + (i++ & 15));
    d.assign(t, 40);
    benchmark::DoNotOptimize(d.data());
  }
}

void BM_Desc_AssignEqual(benchmark::State& s) {
  DESC_S a, b;
  descriptor_init(&a);
  descriptor_init(&b);
  (void)str$copy_text(&a, 40, kText);
  for (auto _ : s) {
    (void)str$copy(&b, &a, 0);
    benchmark::DoNotOptimize(b.text);
  }
  str$free(&a);
  str$free(&b);
}

void BM_StdString_AssignEqual(benchmark::State& s) {
  std::string a(kText), b;
  for (auto _ : s) {
    b = a;
    benchmark::DoNotOptimize(b.data());
  }
}

void BM_Desc_Append1000(benchmark::State& s) {
  DESC_S x;
  descriptor_init(&x);
  (void)str$copy_text(&x, 1, "x");
  for (auto _ : s) {
    DESC_S r;
    descriptor_init(&r);
    for (int i = 0; i < 1000; i++) (void)str$concat(&r, &x, &r);
    benchmark::DoNotOptimize(r.text);
    str$free(&r);
  }
  str$free(&x);
}

void BM_StdString_Append1000(benchmark::State& s) {
  std::string x("x");
  for (auto _ : s) {
    std::string r;
    for (int i = 0; i < 1000; i++) r += x;
    benchmark::DoNotOptimize(r.data());
  }
}

void BM_Pool_GetFree64(benchmark::State& s) {
  if (pool$init(kPoolData, 33'554'432) != 0) s.SkipWithError("pool$init");
  void* ring[64] = {};
  int i = 0;
  for (auto _ : s) {
    void*& slot = ring[i++ & 63];
    if (slot) pool$free(&slot);
    if (pool$get(&slot, kPoolData, 64) != 0) s.SkipWithError("pool$get");
    benchmark::DoNotOptimize(slot);
  }
  for (void*& p : ring) pool$free(&p);
}

void BM_Malloc_GetFree64(benchmark::State& s) {
  void* ring[64] = {};
  int i = 0;
  for (auto _ : s) {
    void*& slot = ring[i++ & 63];
    std::free(slot);
    slot = std::malloc(64);
    benchmark::DoNotOptimize(slot);
  }
  for (void* p : ring) std::free(p);
}

BENCHMARK(BM_Desc_AssignText);
BENCHMARK(BM_StdString_AssignText);
BENCHMARK(BM_Desc_AssignEqual);
BENCHMARK(BM_StdString_AssignEqual);
BENCHMARK(BM_Desc_Append1000);
BENCHMARK(BM_StdString_Append1000);
BENCHMARK(BM_Pool_GetFree64);
BENCHMARK(BM_Malloc_GetFree64);

}  // namespace

BENCHMARK_MAIN();
