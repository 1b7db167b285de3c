// TVDEV's editor core on big sources: reading and writing the 1,000,000-line
// file, the colour runs of every line of the 50,000-line file, and 50,000
// edits of Replace-All size (one at the start of every line, in one group)
// with their one-step undo, Replace All itself ("^" by "x" through the
// search, as vim's %s/^/x/) and its undo, and a character typed through the edit
// controller at the start of the 50,000- and 1,000,000-line files. The peers (vim -es reading and substituting,
// highlight colouring) run in bench/bench_ide.sh on the same files.
// usage: bench_ide DATA_FOLDER [benchmark flags]  (the files are made there
// when missing: big50k.tvsrc, big1m.tvsrc, CR LF, the examples' lines).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "ide/editor/editor.h"
#include "tests/ide/big_source.h"
#include "tests/ide/controller_fixture.h"
#include "tests/ide/test_support.h"

namespace {

using namespace tv::ide;

std::string g_folder = "/tmp/tv_ide_bench";

std::string data_file(const char* name, size_t lines) {
  const std::string path = g_folder + "/" + name;
  if (!std::filesystem::exists(path)) {
    std::filesystem::create_directories(g_folder);
    tv::ide::testing::write_bytes(path, tv::ide::testing::big_source(TV_EXAMPLES, lines));
  }
  return path;
}

void register_languages() {
  static const bool done = [] {
    tv::ide::testing::register_shipped_languages();
    return true;
  }();
  (void)done;
}

void BM_ReadFile1M(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big1m.tvsrc", 1000000);
  for (auto _ : state) {
    TVDevEdit model;
    model.InitModel("Tarvex");
    benchmark::DoNotOptimize(model.ReadFile(path));
  }
}
BENCHMARK(BM_ReadFile1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadWriteFile1M(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big1m.tvsrc", 1000000);
  const std::string out = g_folder + "/big1m.out.tvsrc";
  for (auto _ : state) {
    TVDevEdit model;
    model.InitModel("Tarvex");
    benchmark::DoNotOptimize(model.ReadFile(path));
    benchmark::DoNotOptimize(model.WriteFile(out));
  }
  std::filesystem::remove(out);
}
BENCHMARK(BM_ReadWriteFile1M)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColorAll50k(benchmark::State& state) {
  register_languages();
  TVDevEdit model;
  model.InitModel("Tarvex");
  model.ReadFile(data_file("big50k.tvsrc", 50000));
  size_t runs = 0;
  for (auto _ : state) {
    model.SetColoringEnabled(false);   // drops the cache
    model.SetColoringEnabled(true);
    runs = 0;
    for (int32_t l = 0; l < model.GetLineCount(); ++l) runs += model.GetLineColor(l)->runs.size();
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_ColorAll50k)->Unit(benchmark::kMillisecond)->Iterations(10);

// A keystroke on a coloured line of the million-line file: the edit and the
// line's colours again.
void BM_Keystroke1M(benchmark::State& state) {
  register_languages();
  TVDevEdit model;
  model.InitModel("Tarvex");
  model.ReadFile(data_file("big1m.tvsrc", 1000000));
  const int32_t line = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    model.InsertTextAt(line, 0, "x");
    benchmark::DoNotOptimize(model.GetLineColor(line));
  }
}
BENCHMARK(BM_Keystroke1M)->Arg(0)->Arg(999999)->Unit(benchmark::kMicrosecond);

// A character typed through the edit controller (with the focus, over a
// fake window) at the start of the 50,000- and the 1,000,000-line file:
// the controller's work, the model's insertion and undo merging, and the
// line's colours again, as the view would ask for them. Every 1,000
// characters the run is undone (outside the timing) so the line stays short.
void BM_TypedChar(benchmark::State& state) {
  register_languages();
  const bool big = state.range(0) == 1000000;
  TVDevEdit model;
  model.InitModel("Tarvex");
  model.ReadFile(big ? data_file("big1m.tvsrc", 1000000) : data_file("big50k.tvsrc", 50000));
  tv::ide::testing::FakeViewport view;
  tv::ide::testing::FakeClipboard clip;
  SECEditController controller(&model, EditServices{&view, &clip, nullptr});
  controller.OnSetFocus();
  int typed = 0;
  for (auto _ : state) {
    controller.OnChar("x");
    benchmark::DoNotOptimize(model.GetLineColor(0));
    if (++typed == 1000) {
      state.PauseTiming();
      (void)model.Undo();
      view.invalid.clear();
      typed = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TypedChar)->Arg(50000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Enter at the top of the million-line file (every per-line array moves by
// one slot) and its undo.
void BM_EnterAndUndo1M(benchmark::State& state) {
  register_languages();
  TVDevEdit model;
  model.InitModel("Tarvex");
  model.ReadFile(data_file("big1m.tvsrc", 1000000));
  for (auto _ : state) {
    model.InsertTextAt(0, 3, "\r\n");
    benchmark::DoNotOptimize(model.Undo());
  }
}
BENCHMARK(BM_EnterAndUndo1M)->Unit(benchmark::kMillisecond);

// A user configuration with a multi-line comment tag: a keystroke on line
// 10 of the million-line file and the colours of a 60-line screen, without
// (0) and with (1) an unclosed "/*" on line 0, which reaches to the end.
void BM_KeystrokeMultiLineTag1M(benchmark::State& state) {
  register_languages();
  SECEditLangConfig::Contents c = MakeShippedLanguage(130)->contents();
  ReadLanguageText("[Parser]\nNumTags=2\nTag1=block\nTag2=line\n"
                   "[block]\nColorGroup=Comment\nBeginTag=/*\nEndTag=*/\nMultiLine=1\n"
                   "[line]\nColorGroup=Comment\nBeginTag=!\n",
                   &c);
  auto config = std::make_shared<SECEditLangConfig>();
  config->Load(c);
  TVDevEdit model;
  model.SetLangConfig(config);
  model.ResetModel();
  model.ReadFile(data_file("big1m.tvsrc", 1000000));
  if (state.range(0)) model.InsertTextAt(0, 0, "/* ");
  for (int32_t l = 0; l < 60; ++l) (void)model.GetLineColor(l);
  for (auto _ : state) {
    model.InsertTextAt(10, 0, "x");
    for (int32_t l = 0; l < 60; ++l) benchmark::DoNotOptimize(model.GetLineColor(l));
  }
}
BENCHMARK(BM_KeystrokeMultiLineTag1M)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReplaceAll50k(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big50k.tvsrc", 50000);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<TVDevEdit>();
    model->InitModel("Tarvex");
    model->ReadFile(path);
    state.ResumeTiming();
    model->GroupCommands(true);
    for (int32_t l = 0; l < model->GetLineCount() - 1; ++l) model->InsertTextAt(l, 0, "x");
    model->GroupCommands(false);
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceAll50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UndoReplaceAll50k(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big50k.tvsrc", 50000);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<TVDevEdit>();
    model->InitModel("Tarvex");
    model->ReadFile(path);
    model->GroupCommands(true);
    for (int32_t l = 0; l < model->GetLineCount() - 1; ++l) model->InsertTextAt(l, 0, "x");
    model->GroupCommands(false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(model->Undo());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoReplaceAll50k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Replace All as the editor runs it (the search, the replacements in one
// undo group): "^" by "x" as a regular expression, 50,000 zero-length matches
// (one at the start of every line, as vim's %s/^/x/), and its one-step undo.
void BM_FindReplaceAll50k(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big50k.tvsrc", 50000);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<TVDevEdit>();
    model->InitModel("Tarvex");
    model->ReadFile(path);
    state.ResumeTiming();
    TextPattern pattern("^", {.regular_expression = true});
    ReplaceAllRequest request;
    request.pattern = &pattern;
    request.replacement = "x";
    benchmark::DoNotOptimize(replace_all(*model, request));
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FindReplaceAll50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UndoFindReplaceAll50k(benchmark::State& state) {
  register_languages();
  const std::string path = data_file("big50k.tvsrc", 50000);
  for (auto _ : state) {
    state.PauseTiming();
    auto model = std::make_unique<TVDevEdit>();
    model->InitModel("Tarvex");
    model->ReadFile(path);
    TextPattern pattern("^", {.regular_expression = true});
    ReplaceAllRequest request;
    request.pattern = &pattern;
    request.replacement = "x";
    (void)replace_all(*model, request);
    state.ResumeTiming();
    benchmark::DoNotOptimize(model->Undo());
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UndoFindReplaceAll50k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && argv[1][0] != '-') {
    g_folder = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
