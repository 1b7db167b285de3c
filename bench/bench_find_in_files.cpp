// Find in Files' engine alone (no window) over the generated tree of
// tests/ide/find_tree.py: a rare word (1,600 hits) and "print" (164,000
// hits), whole word, case ignored, *.tvsrc, subfolders. Its peers, grep -rn
// -i -w and rg -j1, run in bench/bench_ide.sh on the same tree; the window's
// figure (press to filled pane) is bench/ide_latency.py find.
// usage: bench_find_in_files TREE_FOLDER [benchmark flags]
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "ide/workbench/find_in_files.h"

namespace {

using namespace tv::ide;

std::string g_tree = "/tmp/tv_ide_bench/tree";

class CountingSink final : public FindSink {
 public:
  void append(std::string batch) override { bytes += batch.size(); }
  size_t bytes = 0;
};

void BM_FindInFiles(benchmark::State& state, const char* word) {
  FindJob job;
  job.look_in = FindLookIn::kSelectedPaths;
  job.text = word;
  job.whole_word = true;
  job.subfolders = true;
  job.filter = "*.tvsrc";
  job.folders = {g_tree + "/"};
  std::atomic<bool> stop{false};
  int32_t hits = 0;
  for (auto _ : state) {
    CountingSink sink;
    hits = run_find_job(job, stop, sink).hits;
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.counters["hits"] = hits;
}
BENCHMARK_CAPTURE(BM_FindInFiles, rare, "marker_t")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_FindInFiles, common, "print")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    g_tree = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
