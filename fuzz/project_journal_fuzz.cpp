// TVDEV's readers of hand-editable texts: the project file (.tvprj) and the
// keystroke journal's text form, on any text (the first byte picks which).
// Project: what the dialog reads, written and read again, reads the same
// (head comments, title, description with its empty lines gone, members);
// Open Project's members are never empty and never "//" lines. Journal: the
// binary journal made from the text is 892 + 20n bytes and reads back to the
// same header and events; its text form converts without a fault.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "ide/editor/journal_format.h"
#include "ide/workbench/project_file.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "project/journal: %s\n", what);
  std::abort();
}

std::string without_empty_lines(const std::string& d) {
  std::string out;
  size_t pos = 0;
  while (pos < d.size()) {
    size_t end = d.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = d.size();
    if (end > pos) out += (out.empty() ? "" : "\r\n") + d.substr(pos, end - pos);
    pos = end;
    while (pos < d.size() && (d[pos] == '\r' || d[pos] == '\n')) ++pos;
  }
  return out;
}

// A description piece (cut at CR or LF) that itself reads as a section line
// starts that section when read back: the format cannot hold it.
bool holds_section_piece(const std::string& d) {
  auto starts = [](std::string_view piece, std::string_view head) {
    if (piece.size() < head.size()) return false;
    for (size_t i = 0; i < head.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(piece[i])) != head[i]) return false;
    return true;
  };
  size_t pos = 0;
  while (pos <= d.size()) {
    size_t end = d.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = d.size();
    const std::string_view piece(d.data() + pos, end - pos);
    if (starts(piece, "[open]") || starts(piece, "[name]")) return true;
    pos = end + 1;
  }
  return false;
}

void project(std::string_view text) {
  using namespace tv::ide;
  const ProjectContents first = read_project_text(text);
  const std::string written = project_text(first);
  for (size_t i = 0; i < written.size(); ++i)
    if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r')) fail("LF without CR");
  const ProjectContents again = read_project_text(written);
  if (holds_section_piece(first.description)) return;
  if (again.title != first.title) fail("title changed");
  if (again.description != without_empty_lines(first.description)) fail("description changed");
  if (again.head_comments.size() != first.head_comments.size()) fail("head comments changed");
  if (again.members != first.members) fail("members changed");
  if (project_text(again) != project_text(read_project_text(project_text(again)))) fail("writer not stable");
  for (const std::string& m : project_members_to_open(text)) {
    if (m.empty()) fail("empty member opened");
    if (m.compare(0, 2, "//") == 0) fail("comment opened");
  }
  (void)project_preview(text);
}

void journal(std::string_view text) {
  using namespace tv::ide;
  JournalHeader header;
  std::vector<JournalEvent> events;
  journal_from_text(text, &header, &events);
  const std::string binary = write_binary_journal(header, events);
  if (binary.size() != kJournalHeaderSize + kJournalEventSize * events.size()) fail("binary size");
  JournalHeader h2;
  std::vector<JournalEvent> e2;
  if (!read_binary_journal(binary, &h2, &e2)) fail("binary unreadable");
  if (encode_journal_header(h2) != encode_journal_header(header)) fail("header changed");
  if (e2.size() != events.size()) fail("events lost");
  for (size_t i = 0; i < events.size(); ++i)
    if (e2[i].message != events[i].message || e2[i].param_l != events[i].param_l ||
        e2[i].param_h != events[i].param_h || e2[i].time != events[i].time)
      fail("event changed");
  const std::string back = journal_to_text(h2, e2, "fuzz");
  if (back.find("// Last line of journal file\n") == std::string::npos) fail("text unfinished");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) project(text);
  else journal(text);
  return 0;
}
