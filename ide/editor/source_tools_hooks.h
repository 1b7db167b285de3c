// What the language controller asks of the source tools (ide/sourcetools,
// adapted by the window side): their editor commands (templates,
// documentation, alignment, the organiser, the margin, expansions, the
// definition window), the Tab completion, the automatic wrap after typing
// and the alignment it leaves for Enter. The application gives one object
// through TVDevHost::source_tools; without one the commands sound
// "BADGOLDSOUND" and Tab inserts its tab.
// Window thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace tv::ide {

class TVDevController;

// What the source tools keep for one controller (the margin wrap's state):
// the controller owns it, so it goes with the controller.
class SourceToolsControllerState {
 public:
  virtual ~SourceToolsControllerState() = default;
};

class SourceToolsHooks {
 public:
  virtual ~SourceToolsHooks() = default;
  // Runs editor command `id` on the controller's document; false when the
  // source tools have no such command.
  virtual bool run_command(TVDevController& controller, int32_t id) = 0;
  // The Tab completion chain at the cursor; true when it changed the text
  // (no tab is then inserted).
  virtual bool complete_at_cursor(TVDevController& controller) = 0;
  // After a typed text: the automatic wrap at the right margin.
  virtual void after_typing(TVDevController& controller) = 0;
  // An Enter key-down: the alignment that the last wrap of a routine
  // statement left becomes pending.
  virtual void enter_key_down(TVDevController& /*controller*/) {}
  // Enter's indentation for the new line (`count` blanks and tabs of the
  // ended line): with the alignment pending, its column taken off (and 2
  // added after a declaration), once.
  virtual int32_t new_line_indent(TVDevController& /*controller*/, int32_t count) { return count; }
};

}  // namespace tv::ide
