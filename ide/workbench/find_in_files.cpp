// Find in Files: filter, matcher, folder walk and batched output (see
// find_in_files.h).
#include "ide/workbench/find_in_files.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "common/debug_log.h"
#include "platform/dir.h"
#include "ide/workbench/file_access.h"

namespace tv::ide {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

void upper_into(std::string_view text, std::string* out) {
  out->resize(text.size());
  char* o = out->data();
  const char* in = text.data();
  for (size_t i = 0, n = text.size(); i < n; ++i) o[i] = ascii_upper(in[i]);
}

bool is_delimiter(char c) { return kFindWordDelimiters.find(c) != std::string_view::npos; }

// Version files (name.ext-N, an empty N too) are never searched.
bool is_version_file_name(std::string_view name) { return common::has_numbered_extension(name); }

std::string format_line(const char* format, std::string_view a) {
  const int n = std::snprintf(nullptr, 0, format, std::string(a).c_str());
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  (void)std::snprintf(out.data(), out.size() + 1, format, std::string(a).c_str());
  return out;
}

// The job's output: lines gathered and sent in batches.
class Output {
 public:
  explicit Output(FindSink& sink) : sink_(sink) {}
  void line(std::string_view text) {
    buffer_.append(text);
    buffer_ += '\n';
    if (++lines_ > kFindBatchLines) flush();
  }
  void flush() {
    if (buffer_.empty()) return;
    sink_.append(std::move(buffer_));
    buffer_ = std::string();
    lines_ = 0;
  }

 private:
  FindSink& sink_;
  std::string buffer_;
  int32_t lines_ = 0;
};

// One search: the counts, the last file written, and the reading buffer.
class Search {
 public:
  Search(const FindJob& job, const std::atomic<bool>& stop, FindSink& sink)
      : job_(job), stop_(stop), out_(sink), matcher_(job.text, job.match_case, job.whole_word),
        patterns_(split_find_filter(job.filter)) {}

  FindCounts run() {
    switch (job_.look_in) {
      case FindLookIn::kSelectedPaths:
        for (const std::string& folder : job_.folders) {
          if (stopped()) break;
          search_folder(folder);
        }
        break;
      case FindLookIn::kIncludedFiles:
        for (const std::string& file : job_.files) {
          if (stopped()) break;
          search_file(file);
        }
        break;
      case FindLookIn::kOpenFiles:
        for (const FindDocumentCopy& doc : job_.documents) {
          if (stopped()) break;
          search_document(doc);
        }
        break;
    }
    if (stopped()) {
      counts_.stopped = true;
      out_.line(kFindTerminated);
    }
    char closing[160];
    std::snprintf(closing, sizeof closing, kFindClosingFormat, counts_.files_searched, counts_.hits,
                  counts_.files_with_hits);
    out_.line(closing);
    out_.flush();
    return counts_;
  }

 private:
  bool stopped() const { return stop_.load(std::memory_order_relaxed); }

  void hit(const std::string& path, int32_t line, std::string_view text) {
    if (path.size() != last_path_.size() || strncasecmp(path.c_str(), last_path_.c_str(), path.size()) != 0) {
      out_.line(format_line(kFindFileFormat, path));
      last_path_ = path;
      ++counts_.files_with_hits;
    }
    std::string row = "    (line ";
    row += std::to_string(line);
    row += "): ";
    row.append(text);
    out_.line(row);
    ++counts_.hits;
  }

  void search_text(const std::string& path, std::string_view text, size_t line_limit) {
    (void)matcher_.each_hit(text, [&](int32_t line, std::string_view row) {
      hit(path, line, row.substr(0, std::min(row.size(), line_limit)));
      return !stopped();
    });
  }

  void search_file(const std::string& path) {
    if (const int error = read_file_bytes(path, &text_); error != 0) {
      const int n = std::snprintf(nullptr, 0, kFindOpenErrorFormat, path.c_str(), error);
      std::string row(static_cast<size_t>(n), '\0');
      (void)std::snprintf(row.data(), row.size() + 1, kFindOpenErrorFormat, path.c_str(), error);
      out_.line(row);
      return;
    }
    ++counts_.files_searched;
    search_text(path, text_, std::string::npos);
  }

  void search_document(const FindDocumentCopy& doc) {
    ++counts_.files_searched;
    search_text(doc.path, doc.text, kFindDocumentLineLimit);
  }

  void search_folder(const std::string& folder) {
    platform::PathInfo info;
    if (platform::path_stat(folder.c_str(), &info) != 0 || !info.is_dir) return;
    // A folder reached again (a link to a parent or to a folder searched
    // already) is not searched twice: the walk always ends.
    if (!entered_.insert({info.device, info.inode}).second) return;
    platform::DirSearch* dir = nullptr;
    if (platform::dir_search_open(folder.c_str(), "*", &dir) != 0) return;
    char name[4096];
    std::string path;
    for (;;) {
      if (stopped()) break;
      const int rc = platform::dir_search_next(dir, name, sizeof name);
      if (rc == ENAMETOOLONG) continue;
      if (rc != 0) break;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      path = folder + name;
      platform::PathInfo entry;
      if (platform::path_stat(path.c_str(), &entry) != 0) continue;
      if (entry.is_dir) {
        if (job_.subfolders) search_folder(path + "/");
      } else if (find_filter_matches(patterns_, name)) {
        search_file(path);
      }
    }
    platform::dir_search_close(dir);
  }

  const FindJob& job_;
  const std::atomic<bool>& stop_;
  Output out_;
  FindMatcher matcher_;
  std::vector<std::string> patterns_;
  FindCounts counts_;
  std::string last_path_;
  std::string text_;
  std::set<std::pair<uint64_t, uint64_t>> entered_;
};

}  // namespace

std::string find_header(std::string_view text) { return format_line(kFindHeaderFormat, text); }

std::vector<std::string> split_find_filter(std::string_view filter) {
  std::vector<std::string> patterns;
  size_t start = 0;
  for (;;) {
    const size_t semi = filter.find(';', start);
    std::string_view piece = filter.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (semi == std::string_view::npos) {
      while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    }
    if (piece.empty()) break;
    patterns.emplace_back(piece);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return patterns;
}

bool find_name_matches(std::string_view pattern, std::string_view name) {
  if (is_version_file_name(name)) return false;
  size_t at = 0;
  size_t start = 0;
  for (;;) {
    const size_t star = pattern.find('*', start);
    const std::string_view piece = pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!piece.empty()) {
      const size_t found = name.find(piece, at);
      if (found == std::string_view::npos) return false;
      at = found + piece.size();
    }
    if (star == std::string_view::npos) return true;
    start = star + 1;
  }
}

bool find_filter_matches(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return find_name_matches(p, name); });
}

FindMatcher::FindMatcher(std::string_view text, bool match_case, bool whole_word)
    : match_case_(match_case), whole_word_(whole_word) {
  if (match_case)
    needle_.assign(text);
  else
    upper_into(text, &needle_);
  searchable_ = !needle_.empty() && needle_.find_first_of("\r\n") == std::string::npos;
}

size_t FindMatcher::next_accepted(std::string_view text, std::string_view hay, size_t from) const {
  const size_t n = needle_.size();
  while (from + n <= hay.size()) {
    const void* found = memmem(hay.data() + from, hay.size() - from, needle_.data(), n);
    if (found == nullptr) return std::string_view::npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(found) - hay.data());
    if (!whole_word_) return at;
    // The characters beside the match, in the line as read: none before
    // at the line's start, none after at its end (a "\r" before the "\n"
    // ends the line too).
    const bool start_ok = at == 0 || text[at - 1] == '\n' || is_delimiter(text[at - 1]);
    const size_t after = at + n;
    const bool end_ok = after >= text.size() || text[after] == '\n' ||
                        (text[after] == '\r' && (after + 1 == text.size() || text[after + 1] == '\n')) ||
                        is_delimiter(text[after]);
    if (start_ok && end_ok) return at;
    from = at + n;
  }
  return std::string_view::npos;
}

bool FindMatcher::each_hit(std::string_view text, const std::function<bool(int32_t, std::string_view)>& hit) {
  if (!searchable_) return true;
  std::string_view hay = text;
  if (!match_case_) {
    upper_into(text, &upper_);
    hay = upper_;
  }
  size_t counted = 0;   // the lines before here are counted
  int32_t line = 1;
  size_t from = 0;
  while (from < text.size()) {
    const size_t at = next_accepted(text, hay, from);
    if (at == std::string_view::npos) break;
    size_t start = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    line += static_cast<int32_t>(std::count(text.begin() + static_cast<ptrdiff_t>(counted),
                                            text.begin() + static_cast<ptrdiff_t>(start), '\n'));
    counted = start;
    size_t end = text.find('\n', at);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    if (!hit(line, text.substr(start, end - start))) return false;
    from = next;   // a line is reported once
  }
  return true;
}

bool FindMatcher::line_matches(std::string_view line) {
  bool found = false;
  (void)each_hit(line, [&](int32_t, std::string_view) {
    found = true;
    return false;
  });
  return found;
}

FindCounts run_find_job(const FindJob& job, const std::atomic<bool>& stop, FindSink& sink) {
  return Search(job, stop, sink).run();
}

namespace {

// The worker's sink: each batch posted as an owned string.
class PostingSink final : public FindSink {
 public:
  PostingSink(const FindPoster& poster, std::function<void(std::string)> deliver)
      : poster_(poster), deliver_(std::move(deliver)) {}
  void append(std::string batch) override {
    poster_([deliver = deliver_, batch = std::move(batch)]() mutable { deliver(std::move(batch)); });
  }

 private:
  const FindPoster& poster_;
  std::function<void(std::string)> deliver_;
};

}  // namespace

FindInFilesRun::FindInFilesRun(FindPoster poster, FindReceiver* receiver)
    : poster_(std::move(poster)), link_(std::make_shared<Link>()) {
  link_->receiver = receiver;
  link_->run = this;
}

FindInFilesRun::~FindInFilesRun() {
  link_->receiver = nullptr;
  link_->run = nullptr;
  stop();
  if (worker_.joinable()) worker_.join();
}

void FindInFilesRun::start(FindJob job) {
  if (running_ || worker_.joinable()) return;
  running_ = true;
  // The closures hold the link, not this object: run on the window thread,
  // they find it cut once the run is gone.
  std::shared_ptr<Link> link = link_;
  auto deliver = [link](std::string batch) {
    if (link->receiver != nullptr) link->receiver->find_append(std::move(batch));
  };
  worker_ = std::thread([this, job = std::move(job), link, deliver]() {
    PostingSink sink(poster_, deliver);
    const FindCounts counts = run_find_job(job, stop_, sink);
    poster_([link, counts] {
      if (link->run != nullptr) link->run->running_ = false;
      if (link->receiver != nullptr) link->receiver->find_done(counts);
    });
  });
}

}  // namespace tv::ide
