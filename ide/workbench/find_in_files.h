// Find in Files without the toolkit: the file filter and its name matching,
// the line matcher with the whole-word rule, the folder walk, the search of
// open documents' copies, and the output lines in batches. A search job runs
// on a worker thread: it owns its copy of everything it reads (folders, file
// names, the open documents' texts taken on the window thread when the
// search starts), polls an atomic stop flag and hands each batch of output to
// a FindSink, which posts it on and never waits for the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tv::ide {

// The output lines, exactly (each written with a line feed after it; the
// header's format holds one of its own).
inline constexpr const char* kFindHeaderFormat = "Searching for \"%s\"...\n";
inline constexpr const char* kFindFileFormat = "File: %s";
inline constexpr const char* kFindHitFormat = "    (line %d): %s";
inline constexpr const char* kFindOpenErrorFormat = "%s: Unable to open file, error %d";
inline constexpr const char* kFindTerminated = "Search terminated by user request";
inline constexpr const char* kFindClosingFormat = "searched %d files; %d matches found in %d files";

// The characters a whole word may stand between.
inline constexpr std::string_view kFindWordDelimiters = "\t .!?:;'\"+=-()@#$%^&*{}[]<>/\\";
// A batch goes out once it holds more than this many lines (and at the end).
inline constexpr int32_t kFindBatchLines = 50;
// A document's hit line is cut to this many bytes.
inline constexpr size_t kFindDocumentLineLimit = 1023;

// The header line: kFindHeaderFormat with the text as typed.
[[nodiscard]] std::string find_header(std::string_view text);

// The filter's patterns: split at ";"; each piece before a ";" as it stands,
// the last with its leading white space removed; an empty piece ends the
// list.
[[nodiscard]] std::vector<std::string> split_find_filter(std::string_view filter);
// Whether a file name matches one pattern: a version file (name.ext-N, an
// empty N too) never does; else each "*"-separated piece of the pattern is
// found in the name in order, unanchored, "?" plain, case respected.
[[nodiscard]] bool find_name_matches(std::string_view pattern, std::string_view name);
// Whether any pattern of the list matches (a file is searched once).
[[nodiscard]] bool find_filter_matches(const std::vector<std::string>& patterns, std::string_view name);

// The text and qualifiers of a search, prepared once.
class FindMatcher {
 public:
  FindMatcher(std::string_view text, bool match_case, bool whole_word);
  // Whether `line` (no line end) holds an accepted position.
  [[nodiscard]] bool line_matches(std::string_view line);
  // Calls hit(line_number, line_text) once for each line of `text` (lines
  // end at "\n", a "\r" before it is not part of the line; numbered from 1)
  // that holds an accepted position, in order. `hit` returns false to stop.
  // Returns false when it was stopped.
  // One matcher serves one thread (it keeps its search copy).
  bool each_hit(std::string_view text, const std::function<bool(int32_t, std::string_view)>& hit);

 private:
  // The first accepted position at or after `from` in `hay` (the search
  // copy of `text`), or npos.
  size_t next_accepted(std::string_view text, std::string_view hay, size_t from) const;

  std::string needle_;     // upper-cased when match case is off
  bool match_case_;
  bool whole_word_;
  bool searchable_;        // a non-empty text without line breaks
  std::string upper_;      // the upper-cased copy of the text being searched
};

// Where the worker's output goes: whole lines, each ending in "\n".
class FindSink {
 public:
  virtual ~FindSink() = default;
  // A batch of lines, owned by the receiver from now on.
  virtual void append(std::string batch) = 0;
};

// Where to look (the dialog's radio button ids).
enum class FindLookIn : int32_t { kOpenFiles = 1049, kSelectedPaths = 1050, kIncludedFiles = 1051 };

// An open document as the search sees it: its path and a copy of its text.
struct FindDocumentCopy {
  std::string path;
  std::string text;
};

// A search job: everything the worker reads, owned by it.
struct FindJob {
  FindLookIn look_in = FindLookIn::kOpenFiles;
  std::string text;                    // as typed
  bool match_case = false;
  bool whole_word = false;
  bool subfolders = false;
  std::string filter;                  // folders only
  std::vector<std::string> folders;    // each ending in "/"
  std::vector<std::string> files;      // included files: the main source, then its includes
  std::vector<FindDocumentCopy> documents;   // open files
};

struct FindCounts {
  int32_t files_searched = 0;
  int32_t hits = 0;
  int32_t files_with_hits = 0;
  bool stopped = false;
};

// Runs the job on the calling thread: the hits, error and termination lines
// in batches, then the closing line with the last batch. The header is not
// written (the window side shows it when the search starts). The stop flag
// is polled between files, between documents and at every hit; a folder
// entered once (by device and inode) is not entered again, so a link back
// to a parent folder ends.
FindCounts run_find_job(const FindJob& job, const std::atomic<bool>& stop, FindSink& sink);

// The window side of a running search: its batches and its end, delivered
// on the window thread in the order the worker made them.
class FindReceiver {
 public:
  virtual ~FindReceiver() = default;
  virtual void find_append(std::string batch) = 0;
  virtual void find_done(const FindCounts& counts) = 0;
};

// Puts a closure on the window thread's queue and returns at once.
using FindPoster = std::function<void(std::function<void()>)>;

// One search on its own worker thread. The worker posts owned batches
// through the poster and never waits for the window thread; the window
// thread stops it by the flag. Made, stopped and destroyed on the window
// thread; after destruction nothing more is delivered to the receiver.
class FindInFilesRun {
 public:
  FindInFilesRun(FindPoster poster, FindReceiver* receiver);
  // Stops the worker and waits for it (it never waits for this thread, so
  // the wait is short); closures still queued deliver nothing.
  ~FindInFilesRun();
  FindInFilesRun(const FindInFilesRun&) = delete;
  FindInFilesRun& operator=(const FindInFilesRun&) = delete;

  // Starts the worker with `job` (one run per object).
  void start(FindJob job);
  // Sets the stop flag: the worker writes the termination line and the
  // closing counts and ends.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // Until find_done has been delivered.
  bool running() const { return running_; }

 private:
  struct Link {
    FindReceiver* receiver = nullptr;   // window thread only; null once cut
    FindInFilesRun* run = nullptr;
  };
  FindPoster poster_;
  std::shared_ptr<Link> link_;
  std::atomic<bool> stop_{false};
  bool running_ = false;
  std::thread worker_;
};

}  // namespace tv::ide
