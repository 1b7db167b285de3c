// Immediate mode at a terminal: the recall history, the indentation column,
// and the prompt's read loop over the line editor.
#include "console/immediate_mode.h"

#include <deque>

#include "builtins/program_state.h"
#include "console/key_table.h"
#include "console/line_editor.h"
#include "console/word_expansion.h"
#include "interp/startup_steps.h"
#include "platform/terminal.h"

namespace tv::console {

namespace {

// Recall history: entries_[0] is position 1 (the newest). Positions 0 and
// 101 hold no entry. Each entry keeps its whole text.
struct History {
  std::deque<std::string> entries;
  int32_t recall = 0;  // position UP/DOWN/PF2 move from (0: before the newest)
  int32_t step = 0;    // position PREV/NEXT move from
};
History& history() {
  static History h;
  return h;
}

constexpr int32_t kPf2 = 151, kPrev = 196, kNext = 197, kF2 = 173, kF3 = 174, kCtrlV = 22;

bool exists(int32_t position) {
  return position >= 1 && position <= static_cast<int32_t>(history().entries.size());
}
int32_t held(int32_t p) { return p < 0 ? 0 : (p > kHistoryEntries + 1 ? kHistoryEntries + 1 : p); }

constexpr const char* kBlockWords[] = {"IF", "EXTRACT", "FOR", "DO", "ROUTINE", "WHEN", "USE", "CASE"};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

void history$add(std::string_view line) {
  History& h = history();
  if (line.empty()) return;
  if (!h.entries.empty() && h.entries.front() == line) return;
  // Both positions grow by one so that they keep naming the same entries.
  if (h.recall > 0) h.recall = std::min(h.recall + 1, kHistoryEntries);
  if (h.step > 0) h.step = std::min(h.step + 1, kHistoryEntries);
  if (static_cast<int32_t>(h.entries.size()) == kHistoryEntries) h.entries.pop_back();
  h.entries.emplace_front(line);
}

std::string history$entry(int32_t position) {
  return exists(position) ? history().entries[static_cast<size_t>(position - 1)] : std::string();
}
int32_t history$recall_position() { return history().recall; }
int32_t history$step_position() { return history().step; }
void history$reset_position() { history().recall = 0; }
void history$clear() { history() = History{}; }

std::string history$step(int32_t delta, int32_t& position) {
  const int32_t p = position + delta;
  if (p <= 0) {
    position = 0;
    return {};
  }
  if (exists(p)) {
    position = p;
    return history$entry(p);
  }
  int32_t q = p;
  if (delta == 1 && !exists(p - 1)) q = p - 1;
  position = held(q);
  return {};
}

int history$search(std::string_view typed) {
  History& h = history();
  if (typed.empty()) return -1;
  for (int32_t p = 1; p <= static_cast<int32_t>(h.entries.size()); ++p) {
    const std::string& e = h.entries[static_cast<size_t>(p - 1)];
    size_t i = 0;
    while (i < e.size() && (e[i] == ' ' || e[i] == '\t' || e[i] == '\0')) ++i;
    if (i >= e.size() || e[i] != typed[0]) continue;
    size_t at = i + 1;
    bool all = true;
    for (size_t k = 1; k < typed.size() && all; ++k) {
      const size_t f = e.find(typed[k], at);
      if (f == std::string::npos) all = false;
      else at = f + 1;
    }
    if (all) {
      h.recall = h.step = p;
      return 0;
    }
  }
  return -1;
}

std::string history$recall(int32_t key, std::string_view typed) {
  History& h = history();
  switch (key) {
    case kKeyUp: {
      const int32_t p = h.recall + 1;
      if (exists(p)) {
        h.recall = h.step = p;
        return history$entry(p);
      }
      int32_t q = p;
      if (!exists(p - 1)) q = p - 1;
      h.recall = held(q);
      return {};
    }
    case kKeyDown:
    case kCtrlV: {
      const int32_t p = h.recall - 1;
      if (p < 1) {
        h.recall = h.step = 0;
        return {};
      }
      h.recall = h.step = held(p);
      return history$entry(p);
    }
    case kPrev: return history$step(1, h.step);
    case kNext: return history$step(-1, h.step);
    case kPf2:
    case kKeyFind:
      if (history$search(typed) == 0) return history$entry(h.recall);
      console$beep(console$terminal_io());
      return std::string(typed);
    case kKeyEscape:
    case kKeyF1:
    case kF2:
    case kF3: return std::string(typed);
    default:
      console$beep(console$terminal_io());
      return std::string(typed);
  }
}

int32_t immediate$block_indent(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || (line[i] >= '0' && line[i] <= '9'))) ++i;
  if (line.empty()) return 0;
  int32_t p = i >= line.size() ? static_cast<int32_t>(line.size()) : static_cast<int32_t>(i) + 1;
  if (i >= line.size()) return p;
  const size_t blank = line.find(' ', i);
  const std::string word = upper(line.substr(i, blank == std::string_view::npos ? std::string_view::npos : blank - i));
  int k = 0;
  for (size_t w = 0; w < sizeof kBlockWords / sizeof kBlockWords[0]; ++w)
    if (word == kBlockWords[w]) k = static_cast<int>(w) + 1;
  if (k > 0) p += 2;
  if (k == 1) {
    const std::vector<std::string> tokens = tab$split_tokens(line);
    std::string last;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
      if (!it->empty()) {
        last = *it;
        break;
      }
    if (last != "THEN") p -= 2;
  }
  return p;
}

int immediate$terminal_get_line(std::string& line) {
  // The program's input state is kept across the prompt (typing at the
  // prompt never changes what a running program's INPUT left behind).
  const builtins::InputFlags saved = builtins::input_flags();
  const int32_t saved_terminator = key$terminator();
  TerminalIo& io = console$terminal_io();
  std::string offered;  // the recalled or typed text the next prompt offers
  for (;;) {
    LineEditRequest request;
    request.prompt = ">>> ";
    request.flags = kLineEditCommandLine;
    std::string buffer = offered;
    request.initial_length = static_cast<int32_t>(offered.size());
    const int32_t width = io.screen_width();
    const int st = console$edit_at_terminal(width, buffer, request);
    line.assign(buffer, 0, static_cast<size_t>(request.result_length));
    if (st == kLineEditInterrupted) {
      // CTRL/C drops the line; a fresh prompt follows.
      io.write("\r\n");
      line.clear();
      break;
    }
    if (st != 0) {
      io.write("\r\n");
      builtins::input_flags() = saved;
      key$set_terminator(saved_terminator);
      interp::exit$program();
      return 0;
    }
    const int32_t indent = immediate$block_indent(line);
    const int32_t key = key$terminator();
    if (key == kKeyReturn) {
      history$add(line);
      history$reset_position();
      if (indent > 0) io.set_indent_column(indent);
      io.write("\r\n");
      break;
    }
    // Erase the line and prompt again with what the key recalls.
    io.write("\r\x1b[K");
    if (key == kKeyEscape || key == kKeyF1 || key == kF2 || key == kF3) {
      line.clear();
      history$reset_position();
      if (indent > 0) io.set_indent_column(indent);
    }
    offered = history$recall(key, line);
  }
  builtins::input_flags() = saved;
  key$set_terminator(saved_terminator);
  return 1;
}

void install_immediate_mode() { interp::set_terminal_line_reader(immediate$terminal_get_line); }

}  // namespace tv::console
