// Find in Files without a window: the filter and the whole-word rule, the
// batches of 51 lines, the stop, the included-files and open-files modes, a
// generated tree against a `grep -rn -i` oracle filtered by the word rule
// (with version files, a link back to a parent folder and CR LF lines), and
// the worker that posts its batches and never waits for the window thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ide/workbench/document.h"
#include "ide/workbench/find_in_files.h"
#include "ide/workbench/open_documents.h"
#include "workbench_support.h"

namespace tv::ide {
namespace {

using testing::ScratchDir;
using testing::write_bytes;

class RecordingSink final : public FindSink {
 public:
  void append(std::string batch) override { batches.push_back(std::move(batch)); }
  std::string all() const {
    std::string s;
    for (const std::string& b : batches) s += b;
    return s;
  }
  std::vector<std::string> batches;
};

size_t lines_in(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST(FindInFilesRules, WholeWordAndCase) {
  struct Case {
    const char* text;
    bool match_case;
    bool whole_word;
    const char* line;
    bool hit;
  } const cases[] = {
      {"foo", false, true, "x = FOO+1", true},
      {"foo", false, true, "foobar", false},
      {"foo", false, true, "the end is fooX", false},
      {"foo", false, true, "foo,bar", false},   // the comma is no delimiter
      {"foo", false, true, "(foo)", true},
      {"foo", false, true, "foo", true},
      {"foo", false, true, "foofoo foo", true},   // the third candidate passes
      {"foo", false, true, "xfoo foox", false},
      {"foo", true, false, "FOO", false},
      {"foo", true, false, "afoob", true},
      {"Foo", false, false, "xFOOx", true},
      {"", false, false, "anything", false},
      {"foo", false, true, "a_foo", false},
      {"foo", false, true, "\tfoo\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + c.line);
    FindMatcher m(c.text, c.match_case, c.whole_word);
    EXPECT_EQ(m.line_matches(c.line), c.hit);
  }
}

TEST(FindInFilesRules, ALineIsReportedOnceAndCrLfEndsIt) {
  FindMatcher m("foo", false, true);
  std::vector<std::string> got;
  (void)m.each_hit("foo foo foo\r\nbar\r\nxx FOO\r\n", [&](int32_t line, std::string_view text) {
    got.push_back(std::to_string(line) + ":" + std::string(text));
    return true;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"1:foo foo foo", "3:xx FOO"}));
}

TEST(FindInFilesRules, FilterPatterns) {
  EXPECT_EQ(split_find_filter("*.tvsrc; *.int; *.inc"), (std::vector<std::string>{"*.tvsrc", " *.int", "*.inc"}));
  EXPECT_EQ(split_find_filter("*.tvsrc;;*.int"), (std::vector<std::string>{"*.tvsrc"}));
  EXPECT_TRUE(split_find_filter("").empty());
  struct Case {
    const char* filter;
    const char* name;
    bool match;
  } const cases[] = {
      {"*.tvsrc;*.int", "a.tvsrc", true},   {"*.tvsrc;*.int", "b.int", true},
      {"*.tvsrc;*.int", "a.tvsrc-2", false}, {"*.*", "a.tvsrc-", false},
      {"*.tvsrc", "a.tvsrc.bak", true},     {"*.tvsrc", "A.TVSRC", false},
      {"*.tvsrc; *.int; *.inc", "b.int", false}, {"*.tvsrc; *.int; *.inc", "a b.int", true},
      {"*.tvsrc; *.int; *.inc", "b.inc", true},  {"*.tvsrc;;*.int", "b.int", false},
      {"prog", "myprogram.txt", true},       {"a?c", "abc", false},
      {"a?c", "xa?c", true},                  {"*.*", "noext", false},
      {"*", "noext", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.name);
    EXPECT_EQ(find_filter_matches(split_find_filter(c.filter), c.name), c.match);
  }
}

FindJob folder_job(const std::string& folder, const std::string& text, const std::string& filter) {
  FindJob job;
  job.look_in = FindLookIn::kSelectedPaths;
  job.text = text;
  job.filter = filter;
  job.folders = {folder};
  return job;
}

TEST(FindInFiles, HundredTwentyHitsGoOutInThreeBatches) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 120; ++i) text += "hit " + std::to_string(i) + "\r\n";
  write_bytes(dir.file("a.tvsrc"), text);
  write_bytes(dir.file("a.tvsrc-2"), text);   // a version: never searched
  RecordingSink sink;
  std::atomic<bool> stop{false};
  const FindCounts counts = run_find_job(folder_job(dir.path() + "/", "HIT", "*.tvsrc;*.*"), stop, sink);
  ASSERT_EQ(sink.batches.size(), 3u);
  EXPECT_EQ(lines_in(sink.batches[0]), 51u);
  EXPECT_EQ(lines_in(sink.batches[1]), 51u);
  EXPECT_EQ(lines_in(sink.batches[2]), 20u);
  EXPECT_EQ(sink.batches[0].substr(0, sink.batches[0].find('\n')), "File: " + dir.file("a.tvsrc"));
  EXPECT_EQ(sink.batches[0].substr(sink.batches[0].find('\n') + 1, 19), "    (line 1): hit 0");
  const std::string& last = sink.batches[2];
  EXPECT_EQ(last.substr(last.rfind('\n', last.size() - 2) + 1), "searched 1 files; 120 matches found in 1 files\n");
  EXPECT_EQ(counts.hits, 120);
  EXPECT_EQ(find_header("HIT"), "Searching for \"HIT\"...\n");
}

TEST(FindInFiles, StopWritesTheTerminationLineAndTheCountsSoFar) {
  ScratchDir dir;
  // 60 hits a file: the first batch goes out inside the first file, and
  // the sink stops the search there.
  std::string many;
  for (int i = 0; i < 60; ++i) many += "word\n";
  for (int f = 0; f < 5; ++f) write_bytes(dir.file("f" + std::to_string(f) + ".txt"), many);
  struct StoppingSink final : FindSink {
    void append(std::string batch) override {
      out += batch;
      stop->store(true);
    }
    std::atomic<bool>* stop = nullptr;
    std::string out;
  } sink;
  std::atomic<bool> stop{false};
  sink.stop = &stop;
  const FindCounts counts = run_find_job(folder_job(dir.path() + "/", "word", "*.txt"), stop, sink);
  EXPECT_TRUE(counts.stopped);
  EXPECT_EQ(counts.files_searched, 1);
  EXPECT_EQ(counts.hits, 50);
  char closing[128];
  std::snprintf(closing, sizeof closing, "Search terminated by user request\nsearched %d files; %d matches found in %d files\n",
                counts.files_searched, counts.hits, counts.files_with_hits);
  EXPECT_EQ(sink.out.substr(sink.out.size() - std::string(closing).size()), closing);
}

TEST(FindInFiles, IncludedFilesAndOpenDocuments) {
  ScratchDir dir;
  write_bytes(dir.file("main.tvsrc"), "call x\n");
  FindJob job;
  job.look_in = FindLookIn::kIncludedFiles;
  job.text = "x";
  job.whole_word = true;
  job.files = {dir.file("main.tvsrc"), dir.file("gone.tvinc")};
  RecordingSink sink;
  std::atomic<bool> stop{false};
  (void)run_find_job(job, stop, sink);
  EXPECT_EQ(sink.all(), "File: " + dir.file("main.tvsrc") + "\n    (line 1): call x\n" + dir.file("gone.tvinc") +
                            ": Unable to open file, error 2\nsearched 1 files; 1 matches found in 1 files\n");
  // Open files: the copies; a long line is cut to 1023 bytes; paths differing
  // only in case count as one file with hits.
  job.look_in = FindLookIn::kOpenFiles;
  job.documents = {{"/p/A.tvsrc", "x\n" + std::string(2000, 'y') + " x\n"}, {"/p/a.tvsrc", "x\n"}};
  RecordingSink docs;
  const FindCounts counts = run_find_job(job, stop, docs);
  EXPECT_EQ(counts.files_searched, 2);
  EXPECT_EQ(counts.hits, 3);
  EXPECT_EQ(counts.files_with_hits, 1);
  EXPECT_NE(docs.all().find("    (line 2): " + std::string(1023, 'y') + "\n"), std::string::npos);
}

// The oracle's word rule, written out plainly: candidates left to right,
// a rejected one skips the text's length.
bool oracle_accepts(const std::string& line, const std::string& upper_word) {
  std::string up = line;
  for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  const std::string delims = "\t .!?:;'\"+=-()@#$%^&*{}[]<>/\\";
  size_t from = 0;
  while (true) {
    const size_t at = up.find(upper_word, from);
    if (at == std::string::npos) return false;
    const bool before = at == 0 || delims.find(up[at - 1]) != std::string::npos;
    const size_t after = at + upper_word.size();
    const bool behind = after == up.size() || delims.find(up[after]) != std::string::npos;
    if (before && behind) return true;
    from = at + upper_word.size();
  }
}

bool oracle_version(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const size_t dash = name.rfind('-');
  if (dash == std::string::npos || dash < dot) return false;
  return name.find_first_not_of("0123456789", dash + 1) == std::string::npos;
}

std::string run_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(FindInFiles, GeneratedTreeAgreesWithGrep) {
  unsigned seed = std::random_device{}();
  if (const char* s = std::getenv("TV_TEST_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("seed %u (TV_TEST_SEED replays it)\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  ScratchDir dir;
  static const char* const kPieces[] = {"marker", "MARKER", "Marker", "markers", "xmarker", "marker_t", "print",
                                        " ",      ",",      "(",      ")",       "-",       "\t",       "a",
                                        "=",      "'",      "\"",     "\\",      "/",       "é",        "_"};
  std::set<std::string> files;
  for (int d = 0; d < 4; ++d) {
    const std::string sub = dir.file("d" + std::to_string(d) + "/s");
    std::filesystem::create_directories(sub);
    for (int f = 0; f < 6; ++f) {
      static const char* const kNames[] = {"p.tvsrc", "q.tvsrc", "r.tvsrc-1", "s.tvsrc.bak", "t.txt", "u.tvsrc-"};
      const std::string path = (f % 2 ? sub : dir.file("d" + std::to_string(d))) + "/" + std::to_string(f) + kNames[f];
      std::string text;
      const int lines = 50 + static_cast<int>(rng() % 200);
      for (int l = 0; l < lines; ++l) {
        const int n = static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k) text += kPieces[rng() % std::size(kPieces)];
        text += rng() % 2 ? "\r\n" : "\n";
      }
      write_bytes(path, text);
    }
  }
  // A link back to the top: the walk must not go round it.
  std::filesystem::create_directory_symlink("../..", dir.file("d1/s/up"));
  RecordingSink sink;
  std::atomic<bool> stop{false};
  FindJob job = folder_job(dir.path() + "/", "marker", "*.tvsrc");
  job.whole_word = true;
  job.subfolders = true;
  const FindCounts counts = run_find_job(job, stop, sink);
  // Ours: "path:line:text" rows.
  std::multiset<std::string> ours;
  std::string file;
  const std::string out = sink.all();
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    if (line.rfind("File: ", 0) == 0) {
      file = line.substr(6);
    } else if (line.rfind("    (line ", 0) == 0) {
      const size_t close = line.find("): ");
      ours.insert(file + ":" + line.substr(10, close - 10) + ":" + line.substr(close + 3));
    }
  }
  // grep's: case-insensitive fixed string, no link followed, CR removed,
  // then the filter and the word rule.
  std::multiset<std::string> theirs;
  const std::string grep = run_command("LC_ALL=C grep -rn -i -F --include='*.tvsrc*' -- marker '" + dir.path() + "/'");
  start = 0;
  while (start < grep.size()) {
    const size_t end = grep.find('\n', start);
    std::string line = grep.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t c1 = line.find(':');
    const size_t c2 = line.find(':', c1 + 1);
    std::string path = line.substr(0, c1);
    while (path.find("//") != std::string::npos) path.erase(path.find("//"), 1);
    const std::string name = path.substr(path.rfind('/') + 1);
    if (oracle_version(name) || name.find(".tvsrc") == std::string::npos) continue;
    if (!oracle_accepts(line.substr(c2 + 1), "MARKER")) continue;
    theirs.insert(path + ":" + line.substr(c1 + 1, c2 - c1 - 1) + ":" + line.substr(c2 + 1));
  }
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(counts.hits, static_cast<int32_t>(theirs.size()));
  EXPECT_EQ(counts.files_searched, 4 * 3);   // p, q and s.tvsrc.bak in each folder pair
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
            "searched 12 files; " + std::to_string(theirs.size()) + " matches found in " +
                std::to_string(counts.files_with_hits) + " files\n");
}

TEST(FindInFilesRun, OpenFilesAreSearchedAsCopiedWhenTheSearchStarts) {
  testing::register_shipped_languages();
  testing::ScratchApp s;
  testing::ScriptedBoxes boxes;
  testing::RecordingPrompts prompts;
  FrameState frame;
  write_bytes(s.dir.file("a.tvsrc"), "saved word\n");
  SourceDocument doc(s.app, &frame, boxes, prompts);
  ASSERT_TRUE(doc.open(s.dir.file("a.tvsrc")));
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "unsaved word\n"), 1);   // the editor's text, not the file's
  FindJob job;
  job.look_in = FindLookIn::kOpenFiles;
  job.text = "word";
  job.documents = copy_open_documents(frame);
  // Edits after the copy (the window thread goes on editing) are not seen.
  ASSERT_EQ(doc.edit().InsertTextAt(0, 0, "later word\n"), 1);
  RecordingSink sink;
  std::atomic<bool> stop{false};
  (void)run_find_job(job, stop, sink);
  EXPECT_EQ(sink.all(), "File: " + s.dir.file("a.tvsrc") + "\n    (line 1): unsaved word\n    (line 2): saved word\n"
                        "searched 1 files; 2 matches found in 1 files\n");
}

TEST(FindInFilesRun, TheWorkerNeverWaitsForTheWindowThread) {
  ScratchDir dir;
  std::string text;
  for (int i = 0; i < 500; ++i) text += "word " + std::to_string(i) + "\n";
  write_bytes(dir.file("a.txt"), text);
  // The "window thread" runs nothing while the search goes on: the closures
  // wait in a queue it empties later.
  std::mutex lock;
  std::deque<std::function<void()>> queue;
  std::condition_variable posted;
  auto poster = [&](std::function<void()> f) {
    std::lock_guard<std::mutex> hold(lock);
    queue.push_back(std::move(f));
    posted.notify_all();
  };
  struct Receiver final : FindReceiver {
    void find_append(std::string batch) override { text += batch; }
    void find_done(const FindCounts& c) override { counts = c; ++done; }
    std::string text;
    FindCounts counts;
    int done = 0;
  } receiver;
  {
    FindInFilesRun run(poster, &receiver);
    run.start(folder_job(dir.path() + "/", "word", "*.txt"));
    EXPECT_TRUE(run.running());
    // The worker gets to its end without a single closure run here.
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(posted.wait_for(hold, std::chrono::seconds(30), [&] { return queue.size() == 11; }));
    EXPECT_EQ(receiver.done, 0);
    std::deque<std::function<void()>> q = std::move(queue);
    hold.unlock();
    for (auto& f : q) f();
    EXPECT_FALSE(run.running());
  }
  EXPECT_EQ(receiver.done, 1);
  EXPECT_EQ(receiver.counts.hits, 500);
  EXPECT_EQ(lines_in(receiver.text), 502u);
  // A run destroyed before its closures ran delivers nothing.
  Receiver late;
  {
    FindInFilesRun run(poster, &late);
    run.start(folder_job(dir.path() + "/", "word", "*.txt"));
  }
  std::deque<std::function<void()>> q;
  {
    std::lock_guard<std::mutex> hold(lock);
    q = std::move(queue);
  }
  for (auto& f : q) f();
  EXPECT_EQ(late.done, 0);
  EXPECT_TRUE(late.text.empty());
}

}  // namespace
}  // namespace tv::ide
