// Immediate mode at a terminal: the recall history, the indentation column,
// and the prompt's read loop over the line editor.
#include "console/immediate_mode.h"

#include <deque>

#include "builtins/program_state.h"
#include "channels/key_table.h"
#include "console/line_editor.h"
#include "console/word_expansion.h"
#include "interp/ask_set_hooks.h"
#include "interp/debugger_hooks.h"
#include "interp/startup_steps.h"
#include "platform/terminal.h"
#include "runtime/debugger_link.h"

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

// The io of the prompt being read (the terminal's unless a window's is in use).
PromptIo* g_prompt_io = nullptr;
LineEditIo& prompt_io() { return g_prompt_io != nullptr ? *g_prompt_io : console$terminal_io(); }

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
    case channels::kKeyUp: {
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
    case channels::kKeyDown:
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
    case channels::kKeyFind:
      if (history$search(typed) == 0) return history$entry(h.recall);
      console$beep(prompt_io());
      return std::string(typed);
    case channels::kKeyEscape:
    case channels::kKeyF1:
    case kF2:
    case kF3: return std::string(typed);
    default:
      console$beep(prompt_io());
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

namespace {

bool g_banner = true;  // the banner shows before the first prompt

// The banner on the terminal (not on the program's output, so never
// mirrored to a debugger). With a debugger attached its line end is sent as
// an output event first, and only sent when the debugger redirects output.
void show_banner(PromptIo& io) {
  if (!g_banner) return;
  g_banner = false;
  io.write(std::string("Tarvex ") + kVersionText);
  const runtime::DebuggerLinkHooks& link = runtime::debugger_link_hooks();
  if (link.active != nullptr && link.active()) {
    if (link.output != nullptr) link.output({}, "console", true, {}, 0);
    if (link.mirror_mode != nullptr && link.mirror_mode() == 2) return;
  }
  io.write("\r\n");
}

// The step keys' commands (while a debugger link is open).
const char* step_command(int32_t key) {
  switch (key) {
    case channels::kKeyEscape:
    case kF2: return "step\r\n";
    case channels::kKeyF1: return "step over\r\n";
    case kF3: return "step out\r\n";
    default: return nullptr;
  }
}

// A look at the debugger link between keys: requests served, and a command
// line it has ready (a request's or a step key's) taken.
int link_poll(std::string& line) {
  const interp::DebuggerHooks& hooks = interp::debugger_hooks();
  return hooks.prompt_poll == nullptr ? -1 : hooks.prompt_poll(line);
}

}  // namespace

int immediate$terminal_get_line(std::string& line) { return immediate$read_line(console$terminal_io(), line); }

int immediate$read_line(PromptIo& io, std::string& line) {
  // The program's input state is kept across the prompt (typing at the
  // prompt never changes what a running program's INPUT left behind).
  const builtins::InputFlags saved = builtins::input_flags();
  const int32_t saved_terminator = channels::key$terminator();
  struct InUse {
    PromptIo* before;
    explicit InUse(PromptIo& io) : before(g_prompt_io) { g_prompt_io = &io; }
    ~InUse() { g_prompt_io = before; }
  } in_use{io};
  const auto restore = [&] {
    builtins::input_flags() = saved;
    channels::key$set_terminator(saved_terminator);
  };
  io.start_line();
  show_banner(io);
  // While the debugger link runs, the wait for keys also serves its requests.
  const interp::DebuggerHooks& hooks = interp::debugger_hooks();
  std::string from_link;
  bool link_open = false;
  {
    std::string probe;
    const int rc = link_poll(probe);
    link_open = rc >= 0;
    if (rc == 1) {
      line = probe;
      restore();
      return 1;
    }
  }
  struct Waker {
    PromptIo& io;
    ~Waker() { io.set_waker(-1, {}); }
  } waker{io};
  if (link_open) {
    const int fd = hooks.prompt_wake_fd != nullptr ? hooks.prompt_wake_fd() : -1;
    io.set_waker(fd, [&from_link] { return link_poll(from_link) == 1; });
  }
  std::string offered;  // the recalled or typed text the next prompt offers
  for (;;) {
    LineEditRequest request;
    request.prompt = ">>> ";
    request.flags = kLineEditCommandLine;
    std::string buffer = offered;
    request.initial_length = static_cast<int32_t>(offered.size());
    const int32_t width = io.screen_width();
    const int st = io.edit(width, buffer, request);
    line.assign(buffer, 0, static_cast<size_t>(request.result_length));
    if (st == kLineEditWoken) {
      // The debugger has a command line ready: it replaces what was typed.
      io.write("\r\x1b[K");
      line = from_link;
      break;
    }
    if (st == kLineEditInterrupted) {
      // CTRL/C drops the line; a fresh prompt follows.
      io.write("\r\n");
      line.clear();
      break;
    }
    if (st != 0) {
      io.write("\r\n");
      restore();
      interp::exit$program();
      return 0;
    }
    const int32_t indent = immediate$block_indent(line);
    const int32_t key = channels::key$terminator();
    if (key == channels::kKeyReturn) {
      history$add(line);
      history$reset_position();
      if (indent > 0) io.set_indent_column(indent);
      io.write("\r\n");
      break;
    }
    // Erase the line and prompt again with what the key recalls.
    io.write("\r\x1b[K");
    if (const char* command = step_command(key)) {
      line.clear();
      // With a debugger link open the key steps the stopped program: the
      // command goes to the type-ahead buffer, which the next look takes.
      if (link_open && interp::channel_service_hooks().queue_command != nullptr) {
        interp::channel_service_hooks().queue_command(command);
        std::string queued;
        if (link_poll(queued) == 1) {
          line = queued;
          history$reset_position();
          if (indent > 0) io.set_indent_column(indent);
          break;
        }
      }
      history$reset_position();
      if (indent > 0) io.set_indent_column(indent);
    }
    offered = history$recall(key, line);
  }
  restore();
  return 1;
}

void install_immediate_mode() { interp::set_terminal_line_reader(immediate$terminal_get_line); }

}  // namespace tv::console
