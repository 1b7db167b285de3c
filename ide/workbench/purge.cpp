// Purge of version files and its report (see purge.h).
#include "ide/workbench/purge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "common/debug_log.h"
#include "platform/dir.h"
#include "platform/file.h"

namespace tv::ide {

namespace {

std::string format1(const char* form, const std::string& a) {
  std::string out = form;
  out.replace(out.find("%s"), 2, a);
  return out;
}

std::string format2(const char* form, const std::string& a, int n) {
  std::string out = format1(form, a);
  out.replace(out.find("%d"), 2, std::to_string(n));
  return out;
}

bool is_real_folder(const std::string& path) {
  platform::PathInfo info;
  return !platform::path_is_link(path.c_str()) && platform::path_stat(path.c_str(), &info) == 0 && info.is_dir;
}

// A file's own version: its name, "-" and digits or nothing (rule 1).
bool own_version(const std::string& name, const std::string& base) {
  if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0 || name[base.size()] != '-') return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return base.find('.') != std::string::npos;
}

// The walk behind purge_path and purge_plan: `act` gets each file to delete
// and answers the errno of its deletion.
template <typename Act>
void walk(const std::string& path_in, bool subfolders, PurgeReport* report, Act&& act) {
  std::string path = path_in;
  std::string base_folder, pattern, own_base;
  const bool folder = is_real_folder(path);
  if (folder) {
    if (path.back() != '/') path += '/';
    base_folder = path;
    pattern = "*.*";
  } else {
    const size_t slash = path.rfind('/');
    base_folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    own_base = slash == std::string::npos ? path : path.substr(slash + 1);
    pattern = own_base + "*";
  }
  platform::DirSearch* search = nullptr;
  int error = platform::dir_search_open(base_folder.c_str(), pattern.c_str(), &search);
  std::vector<std::string> names;
  if (error == 0) {
    char name[4096];
    for (;;) {
      const int rc = platform::dir_search_next(search, name, sizeof name);
      if (rc == ENAMETOOLONG) continue;
      if (rc != 0) break;
      names.emplace_back(name);
    }
    platform::dir_search_close(search);
    if (names.empty()) error = ENOENT;
  }
  if (error != 0) {
    if (report != nullptr) report->text += format2(kPurgeNotFound, (folder ? path : base_folder) + pattern, error);
    return;
  }
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    const std::string full = base_folder + name;
    if (folder) {
      if (is_real_folder(full)) {
        if (subfolders) walk(full, true, report, act);
        continue;
      }
      platform::PathInfo info;
      if (platform::path_stat(full.c_str(), &info) == 0 && info.is_dir) continue;   // a link to a folder
      if (!common::has_numbered_extension(name)) continue;
    } else if (!own_version(name, own_base)) {
      continue;
    }
    const int rc = act(full);
    if (report == nullptr) continue;
    if (rc == 0) {
      report->purged = true;
      report->text += format1(kPurgedLine, full);
    } else {
      report->text += format2(kPurgeFailedLine, name, rc);
    }
  }
}

}  // namespace

void purge_path(const std::string& path, bool subfolders, PurgeReport* report) {
  walk(path, subfolders, report, [](const std::string& full) { return platform::file_remove(full.c_str()); });
}

std::vector<std::string> purge_plan(const std::vector<std::string>& paths, bool subfolders) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    if (p.empty()) continue;
    walk(p, subfolders, nullptr, [&](const std::string& full) {
      out.push_back(full);
      return 0;
    });
  }
  return out;
}

std::string purge_question(const std::vector<std::string>& chosen, const std::vector<std::string>& plan, size_t shown) {
  std::string list;
  for (const std::string& c : chosen) list += (list.empty() ? "" : "\n") + c;
  list += "\n\nThese versions will be deleted (" + std::to_string(plan.size()) + "):";
  for (size_t i = 0; i < plan.size() && i < shown; ++i) list += "\n" + plan[i];
  if (plan.size() > shown) list += "\n... and " + std::to_string(plan.size() - shown) + " more";
  return format1(kPurgeQuestion, list);
}

void purge_finish(PurgeReport* report) {
  if (!report->purged) report->text += kNothingPurged;
}

std::vector<std::string> purge_result_lines(const std::string& report) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (report.size() - pos >= 3) {
    const size_t cr = report.find('\r', pos);
    if (cr == std::string::npos) {
      lines.push_back(report.substr(pos));
      break;
    }
    lines.push_back(report.substr(pos, cr - pos));
    pos = std::min(report.size(), cr + 2);
  }
  return lines;
}

}  // namespace tv::ide
