// Output directory checks, input items and the progress line of kdxbackup and
// kdxrestore.
#include "tools/backup_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/rcutl_system.h"
#include "platform/dir.h"
#include "platform/file_replace.h"
#include "platform/std_stream.h"
#include "tools/filescan.h"
#include "tools/tool_output.h"
#include "tools/tool_path.h"

namespace tv::tools {

namespace {

// Folders compare by device and inode: two spellings of one folder are one.
bool same_dir(const char* a, const char* b) { return platform::file_same(a, b); }

bool is_dir(const char* path) {
  platform::PathInfo info;
  return platform::path_stat(path, &info) == 0 && info.is_dir;
}

}  // namespace

kdx::KDX_STATUS backup_add_specs(const char* inputs, const char* out_arg, const BackupEachFile& each) {
  char outdir[kMaxFilespec];
  kdxtool_path_normal_dir(out_arg, outdir);
  if (outdir[0] == '\0' || !is_dir(outdir)) {
    kdxtool_console_lock();
    std::printf("???Output PATH %s is NOT Valid\n", out_arg);
    kdxtool_console_unlock();
    return kdx::ks::BADFILESPEC;
  }
  const std::string list(inputs);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(start, comma - start);
    start = comma + 1;
    if (item.empty()) continue;
    if (item.size() + 4 >= kMaxFilespec) return kdx::ks::BADFILESPEC;
    char spec[kMaxFilespec];
    std::snprintf(spec, sizeof spec, "%s", item.c_str());
    // A folder stands for all of its files ("*.*" and "*" both mean every file).
    if (is_dir(spec)) {
      const size_t n = std::strlen(spec);
      std::snprintf(spec + n, sizeof spec - n, "%s*", (n > 0 && spec[n - 1] == '/') ? "" : "/");
    } else if (std::strcmp(spec + std::max<size_t>(std::strlen(spec), 3) - 3, "*.*") == 0) {
      spec[std::strlen(spec) - 2] = '\0';
    }
    char indir[kMaxFilespec];
    kdxtool_path_dir(spec, indir);
    if (same_dir(indir[0] != '\0' ? indir : ".", outdir)) {
      kdxtool_console_lock();
      std::printf("???Output path %s NOT different from input %s.\n", outdir, spec);
      kdxtool_console_unlock();
      return kdx::ks::BADFILESPEC;
    }
    kdxtool_filescan* scan = nullptr;
    kdx::KDX_STATUS st = kdxtool_filescan_open(&scan, spec);
    if (!kdx::kdx_ok(st)) {
      char msg[kMaxFilespec + 40];
      std::snprintf(msg, sizeof msg, "Failure to init filescan for %s", spec);
      kdxtool_print_status_locked(msg, st);
      return st;
    }
    char name[kMaxFilespec];
    bool found = false;
    for (int ok = kdxtool_filescan_first(scan, name); ok != 0 && kdx::kdx_ok(st);
         ok = kdxtool_filescan_next(scan, name)) {
      found = true;
      if (is_dir(name)) continue;
      st = each(name, outdir);
    }
    kdxtool_filescan_close(scan);
    // A file named without a wildcard that is not there is an error, not a
    // run over no files that reports success.
    if (!found && std::strpbrk(spec, "*?") == nullptr) {
      kdxtool_console_lock();
      const bool missing = kdxtool_say_if_missing(spec);
      kdxtool_console_unlock();
      if (missing) return kdx::ks::OPENERR;
    }
    if (!kdx::kdx_ok(st)) return st;
  }
  return kdx::ks::SUCCESS;
}

std::string backup_clean_line(const std::string& line) {
  std::string s = line;
  size_t cut = std::min(s.find('!'), s.find("//"));
  if (cut != std::string::npos) s.resize(cut);
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (static_cast<unsigned char>(c) <= 32) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

kdx::KDX_STATUS backup_read_include(const char* name, const BackupEachLine& each) {
  std::ifstream f(name);
  if (!f) return kdx::ks::OPENERR;
  std::string line;
  while (std::getline(f, line)) {
    if (line.size() > 1024) line.resize(1024);
    const std::string clean = backup_clean_line(line);
    if (clean.empty()) continue;
    std::printf("Processing line \"%s\"\n", clean.c_str());
    const size_t blank = clean.find(' ');
    const std::string inputs = clean.substr(0, blank);
    std::string out = blank == std::string::npos ? std::string() : clean.substr(blank + 1);
    out = out.substr(0, out.find(' '));
    if (!each(clean, inputs, out)) break;
  }
  return kdx::ks::SUCCESS;
}

void backup_print_failure(const std::string& name, kdx::KDX_STATUS status, int os_error) {
  char text[kdx::kKdxStatusTextMax + 1];
  if (kdx::kdx_status_text(text, status) == 0) text[0] = '\0';
  std::printf("  %s\n    %s\n", name.c_str(), text);
  if (os_error != 0) {
    char os[257];
    common::rcutl_os_error_text(os, sizeof os, os_error);
    std::printf("      %s\n", os);
  }
}

void backup_progress_line(uint64_t done_bytes, uint64_t total_bytes, uint64_t elapsed_ms, bool end) {
  static const bool terminal = platform::std_is_terminal(platform::kStdErr);
  if (!terminal) return;
  const double mb = 1024.0 * 1024.0;
  const double secs = elapsed_ms > 0 ? elapsed_ms / 1000.0 : 0.001;
  const double rate = done_bytes / mb / secs;
  const double left = rate > 0 && total_bytes > done_bytes ? (total_bytes - done_bytes) / mb / rate : 0.0;
  kdxtool_console_lock();
  std::fprintf(stderr, "\r  %.0f of %.0f MB, %.1f MB/s, %.0f seconds left   %s", done_bytes / mb,
               total_bytes / mb, rate, left, end ? "\n" : "");
  std::fflush(stderr);
  kdxtool_console_unlock();
}

}  // namespace tv::tools
