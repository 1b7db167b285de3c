// The text coder and JSONUTIL$'s document cache beside their peers, in one run:
//   Compress / Expand     builtins/ text coder (COMPRESS$, DECOMPRESS$)
//   ZlibCompress / ZlibExpand   zlib level 1 over the same text
//   JsonFirstQuery        parse + one JSON Pointer query of a 1 MB document
//   JsonCachedQuery       the same query on the unchanged (cached) document
// The peer of the JSON figures is Python's json.loads on the same document
// (bench/bench_json_peer.py, run beside this binary).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>

#include "builtins/json_functions.h"
#include "builtins/text_compress.h"

namespace {

using namespace tv::builtins;

const std::string& text() {
  static const std::string t = [] {
    std::mt19937 rng(12345);
    const char* words[] = {"alpha", "beta", "gamma", "delta", "price", "total", "xenon", "zulu", "order", "item"};
    std::string s;
    int col = 0;
    while (s.size() < (1u << 20)) {
      const unsigned r = rng() % 16;
      std::string w = r < 10 ? words[r] : std::to_string(rng() % 100000);
      s += w;
      s += ' ';
      col += int(w.size()) + 1;
      if (col > 70) s += '\n', col = 0;
    }
    return s;
  }();
  return t;
}

void Compress(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(str$compress(text()));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text().size()));
}
BENCHMARK(Compress);

void Expand(benchmark::State& st) {
  const std::string c = str$compress(text());
  std::string out;
  for (auto _ : st) benchmark::DoNotOptimize(str$decompress(c, out));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text().size()));
  st.counters["ratio"] = double(c.size()) / double(text().size());
}
BENCHMARK(Expand);

void ZlibCompress(benchmark::State& st) {
  std::string out(compressBound(uLong(text().size())), '\0');
  for (auto _ : st) {
    uLongf n = uLongf(out.size());
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text().data()),
              uLong(text().size()), 1);
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text().size()));
}
BENCHMARK(ZlibCompress);

void ZlibExpand(benchmark::State& st) {
  std::string c(compressBound(uLong(text().size())), '\0');
  uLongf n = uLongf(c.size());
  compress2(reinterpret_cast<Bytef*>(c.data()), &n, reinterpret_cast<const Bytef*>(text().data()),
            uLong(text().size()), 1);
  std::string out(text().size(), '\0');
  for (auto _ : st) {
    uLongf m = uLongf(out.size());
    uncompress(reinterpret_cast<Bytef*>(out.data()), &m, reinterpret_cast<const Bytef*>(c.data()), n);
    benchmark::DoNotOptimize(m);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text().size()));
  st.counters["ratio"] = double(n) / double(text().size());
}
BENCHMARK(ZlibExpand);

const std::string& document() {
  static const std::string d = [] {
    std::string s = "{\"rows\":[";
    for (int i = 0; s.size() < (1u << 20); ++i) {
      if (i) s += ',';
      s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"price\":" + std::to_string(i % 997) + ".25,\"tags\":[\"a\",\"b\"],\"ok\":true}";
    }
    return s + "]}";
  }();
  return d;
}

void JsonFirstQuery(benchmark::State& st) {
  int64_t sid = 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(json$load(document(), ++sid));  // a new serial: parse again
    benchmark::DoNotOptimize(json$query("/rows/1000/name", ""));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(document().size()));
}
BENCHMARK(JsonFirstQuery);

void JsonCachedQuery(benchmark::State& st) {
  (void)json$load(document(), 7);
  for (auto _ : st) {
    benchmark::DoNotOptimize(json$load(document(), 7));
    benchmark::DoNotOptimize(json$query("/rows/1000/name", ""));
  }
}
BENCHMARK(JsonCachedQuery);

}  // namespace

BENCHMARK_MAIN();
