// What an edit model tells its observers (the controllers and views that draw
// it), and what it asks of the person in front of it: the message codes with
// their descriptions, the observer interface, and the prompt interface through
// which the model's warnings, file errors and wait cursor go (tests answer and
// record them; the window shell shows them). Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::ide {

// The model's message codes and their descriptions, from one list.
#define TV_EDIT_MESSAGES(X)                                                  \
  X(22575, kFontUpdate, "Font Update Message")                               \
  X(22576, kSplitterSync, "Splitter Synchronization Message")                \
  X(22581, kLineCountChanged, "Line Count Changed")                          \
  X(22582, kInitController, "Initialize the controller")                     \
  X(22583, kInvalidateColoring, "Invalidate the coloring cache and refresh") \
  X(22584, kInvalidateGutter, "Invalidate the Gutter Area")                  \
  X(22585, kInvalidateLines, "Invalidate Lines %d to %d")                    \
  X(22586, kEditCommand, "")                                                 \
  X(22587, kCompositeCommand, "")

enum MessageCode : uint32_t {
#define TV_EDIT_MESSAGE_CODE(code, name, text) name = code,
  TV_EDIT_MESSAGES(TV_EDIT_MESSAGE_CODE)
#undef TV_EDIT_MESSAGE_CODE
};

// A message to the observers. Observers must not keep the pointer.
class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual uint32_t GetTypeID() const = 0;
  // The text shown for the message ("Invalidate Lines 3 to 7", a command's
  // "Insert text having length ...").
  virtual std::string description() const;
};

// A plain message of one of the codes above.
class SECEditMsg : public IMessage {
 public:
  explicit SECEditMsg(uint32_t code) : code_(code) {}
  uint32_t GetTypeID() const override { return code_; }

 private:
  uint32_t code_;
};

// 22585: repaint the lines first to last.
class SECEditPaintMsg : public IMessage {
 public:
  SECEditPaintMsg(int32_t first, int32_t last) : first_(first), last_(last) {}
  uint32_t GetTypeID() const override { return kInvalidateLines; }
  std::string description() const override;
  int32_t first() const { return first_; }
  int32_t last() const { return last_; }

 private:
  int32_t first_, last_;
};

// The description of a code (the list's text; "" for the command codes).
[[nodiscard]] std::string_view message_description(uint32_t code);

class SECEdit;

// An observer of a model. `message` is null for an update without message
// (the read-only state changed, long lines were split).
class IObserver {
 public:
  virtual ~IObserver() = default;
  virtual void OnUpdate(SECEdit* subject, const IMessage* message) = 0;
};

// What the model shows the user. Every call is a notice the user confirms
// with OK; nothing is asked back.
class EditPrompts {
 public:
  virtual ~EditPrompts() = default;
  // A warning or notice ("The file '...' exists and is read-only. ...").
  virtual void show_message(const std::string& text) = 0;
  // A file error: what was being done ("open", "read", "write"), the path and
  // the errno value; the shell words it in the system's standard terms.
  virtual void report_file_error(std::string_view action, const std::string& path, int error) = 0;
  // The wait cursor around a long file operation.
  virtual void begin_wait() {}
  virtual void end_wait() {}
};

// The prompts of a model nobody gave any: they are dropped.
EditPrompts& silent_prompts();

}  // namespace tv::ide
