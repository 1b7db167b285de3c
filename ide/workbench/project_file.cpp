// Project files: the dialog's reader and writer, Open Project's member list
// (see project_file.h).
#include "ide/workbench/project_file.h"

#include <cctype>

#include "ide/editor/text_units.h"
#include "ide/workbench/file_access.h"
#include "platform/file.h"
#include "platform/file_replace.h"

namespace tv::ide {

namespace {

// Splits text into lines, each with its "\n" (the last may have none); a CR
// before a LF is dropped, as a text-mode read does.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t lf = text.find('\n', pos);
    std::string line(text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.pop_back();
    if (lf != std::string_view::npos) line += '\n';
    out.push_back(std::move(line));
    pos = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return out;
}

std::string without_end(const std::string& line) {
  return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

bool begins_nocase(std::string_view line, std::string_view head) {
  if (line.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(head[i])))
      return false;
  return true;
}


std::string fill(const char* form, const std::string& value) {
  std::string out = form;
  out.replace(out.find("%s"), 2, value);
  return out;
}

}  // namespace

ProjectContents read_project_text(std::string_view text) {
  enum class State { kHead, kName, kDescription, kMembers };
  ProjectContents c;
  State state = State::kHead;
  for (const std::string& line : lines_of(text)) {
    switch (state) {
      case State::kHead:
        if (line.size() >= 2 && line.compare(0, 2, "//") == 0) c.head_comments.push_back(line);
        else if (begins_nocase(line, "[name]")) state = State::kName;
        else if (begins_nocase(line, "[description]")) state = State::kDescription;
        else if (begins_nocase(line, "[open]")) state = State::kMembers;
        else c.members.push_back(without_end(line));
        break;
      case State::kName:
        if (begins_nocase(line, "[open]")) {
          state = State::kMembers;
        } else {
          c.title = without_end(line);
          state = State::kHead;
        }
        break;
      case State::kDescription:
        if (begins_nocase(line, "[open]")) state = State::kMembers;
        else if (begins_nocase(line, "[name]")) state = State::kName;
        else c.description += (c.description.empty() ? "" : "\r\n") + without_end(line);
        break;
      case State::kMembers: c.members.push_back(without_end(line)); break;
    }
  }
  return c;
}

std::string project_text(const ProjectContents& c) {
  std::string out;
  auto put = [&out](std::string_view line) {
    // Every "\n" of a line becomes CR LF on disk.
    for (const char ch : line) {
      if (ch == '\n') out += '\r';
      out += ch;
    }
  };
  for (const std::string& h : c.head_comments) put(!h.empty() && h.back() == '\n' ? h : h + "\n");
  if (!c.title.empty()) {
    put("[name]\n");
    put(c.title + "\n");
  }
  if (!c.description.empty()) {
    put("[description]\n");
    size_t pos = 0;
    const std::string& d = c.description;
    while (pos < d.size()) {
      size_t end = d.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = d.size();
      if (end > pos) put(d.substr(pos, end - pos) + "\n");
      pos = end;
      while (pos < d.size() && (d[pos] == '\r' || d[pos] == '\n')) ++pos;
    }
  }
  put("[open]\n");
  for (const std::string& m : c.members) put(m + "\n");
  return out;
}

bool read_project_file(const std::string& path, ProjectContents* out) {
  std::string text;
  if (read_file_bytes(path, &text) != 0) {
    *out = ProjectContents{};
    return false;
  }
  *out = read_project_text(text);
  return true;
}

int write_project_file(const std::string& path, const ProjectContents& contents) {
  const std::string text = project_text(contents);
  return platform::file_replace_contents(path.c_str(), text.data(), text.size());
}

std::vector<std::string> project_members_to_open(std::string_view text) {
  std::vector<std::string> out;
  bool members = false;
  for (const std::string& raw : lines_of(text)) {
    const std::string line = without_end(raw);
    if (line.size() >= 2 && line.compare(0, 2, "//") == 0) continue;
    if (!members) {
      members = line.size() >= 6 && line.compare(0, 6, "[open]") == 0;
      continue;
    }
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::string project_preview(std::string_view text) {
  const std::vector<std::string> lines = lines_of(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!begins_nocase(lines[i], "[description]")) continue;
    if (i + 1 < lines.size() && !begins_nocase(lines[i + 1], "[open]")) return without_end(lines[i + 1]);
    return {};
  }
  return {};
}

std::string recent_project_label(std::string_view path) {
  constexpr size_t kShown = 30;
  constexpr size_t kTail = kShown - 3;   // after "..."
  std::vector<size_t> starts;   // the first byte of every character
  for (size_t at = 0; at < path.size(); at += utf8_sequence_length(path, at)) starts.push_back(at);
  if (starts.size() <= kShown) return std::string(path);
  return "..." + std::string(path.substr(starts[starts.size() - kTail]));
}

std::string project_caption(bool creating) { return fill(kProjectCaption, creating ? "Creating" : "Editing"); }

std::string default_project_title(const std::string& current_default) {
  if (current_default.empty()) return kNoDefaultProjectTitle;
  std::string name = current_default.substr(current_default.rfind('/') + 1);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return fill(kDefaultProjectTitle, name);
}

}  // namespace tv::ide
