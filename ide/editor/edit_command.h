// The edit commands behind undo and redo: one insertion or deletion, a
// composite of them done and undone as one, and the 256-slot rings of the
// undo and redo histories. A command is identified by a serial number that is
// never reused, so the model's saved marker can never be mistaken for a later
// command that happens to live at a freed address. Owned by one model
// (ide/editor/sec_edit.h); window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/edit_messages.h"
#include "ide/editor/line_store.h"

namespace tv::ide {

class SECEdit;

// The saved marker's two special values; command serials start above them.
inline constexpr uint64_t kMarkerEmpty = 0;   // the undo history was empty
inline constexpr uint64_t kMarkerNever = 1;   // no history entry equals it

class Command : public IMessage {
 public:
  Command();
  uint64_t serial() const { return serial_; }
  // Do and undo on the model; false when the step could not be made.
  virtual bool Do(SECEdit& model) = 0;
  virtual bool Undo(SECEdit& model) = 0;

 private:
  uint64_t serial_;
};

// One insertion or deletion (code 22586).
class EditCommand final : public Command {
 public:
  enum Kind : uint8_t { kInsert, kDelete };
  EditCommand(Kind kind, SECEditLineColPair range, std::string text)
      : kind_(kind), range_(range), text_(std::move(text)), last_step_(kind) {}

  uint32_t GetTypeID() const override { return kEditCommand; }
  // "Insert text having length %d at line %d, column %d" or "Delete text
  // from line %d, column %d to line %d, column %d".
  std::string description() const override;
  bool Do(SECEdit& model) override { return kind_ == kInsert ? insert_step(model) : delete_step(model); }
  bool Undo(SECEdit& model) override { return kind_ == kInsert ? delete_step(model) : insert_step(model); }

  Kind kind() const { return kind_; }
  // The step it made last: what the model's update handler applies.
  Kind last_step() const { return last_step_; }
  const SECEditLineColPair& range() const { return range_; }
  const std::string& text() const { return text_; }
  bool success() const { return success_; }

  // Typing merged into this insertion: `text`, already in the model at the
  // insertion's end on its one line, becomes part of it (its end column moves
  // right by the text's length). REQUIRES: an insertion within one line.
  void AppendTypedText(std::string_view text) {
    text_.append(text);
    range_.end.col += static_cast<int32_t>(text.size());
  }

  // Set by the model while it makes the step.
  void set_range_end(SECEditLineCol end) { range_.end = end; }
  void set_last_step(Kind k) { last_step_ = k; }
  // For a deletion across lines: whether the joined line keeps the
  // attribute record of the range's last line (else that of its first).
  bool keep_last_record = false;

 private:
  bool insert_step(SECEdit& model);
  bool delete_step(SECEdit& model);

  Kind kind_;
  SECEditLineColPair range_;
  std::string text_;
  Kind last_step_;
  bool success_ = true;
};

// A group of commands done in order and undone in reverse (code 22587).
class SECEditCompositeCommand final : public Command {
 public:
  uint32_t GetTypeID() const override { return kCompositeCommand; }
  bool Do(SECEdit& model) override;
  bool Undo(SECEdit& model) override;
  void add(std::unique_ptr<Command> command) { members_.push_back(std::move(command)); }
  bool empty() const { return members_.empty(); }
  const std::vector<std::unique_ptr<Command>>& members() const { return members_; }

 private:
  std::vector<std::unique_ptr<Command>> members_;
};

// A history: a ring of 256 commands. Pushing onto a full ring evicts the
// oldest command and hands it back.
class CommandRing {
 public:
  static constexpr size_t kSlots = 256;
  std::unique_ptr<Command> push(std::unique_ptr<Command> command);
  std::unique_ptr<Command> pop();
  const Command* top() const { return count_ ? slots_[top_].get() : nullptr; }
  Command* top_mutable() { return count_ ? slots_[top_].get() : nullptr; }
  size_t count() const { return count_; }
  void clear();

 private:
  std::array<std::unique_ptr<Command>, kSlots> slots_;
  size_t top_ = kSlots - 1;   // index of the top entry when count_ > 0
  size_t count_ = 0;
};

}  // namespace tv::ide
