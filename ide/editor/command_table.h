// The language controller's numbered commands: EditorCommandTable (every id
// with the name the [keymap] section uses for it) and the use counts the
// "Function Usage Statistics" dialog shows. Constant tables; the counts are a
// value the application owns. Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tv::ide {

// The ids the key map treats specially.
inline constexpr int32_t kCommandGold = 1151;    // the GOLD key itself, never executed
inline constexpr int32_t kCommandText = 1152;    // "Text:": the entry inserts its text
inline constexpr int32_t kCommandMacro = 1153;   // "Macro:": the entry plays its keystrokes

// One row: the command id and its [keymap] name.
struct EditorCommand {
  int32_t id;
  const char* name;
};

// The 89 rows in table order (lookups walk it in this order).
inline constexpr size_t kEditorCommandCount = 89;
extern const std::array<EditorCommand, kEditorCommandCount> EditorCommandTable;

// The id whose name equals `name` whole, ignoring case; 0 when none.
[[nodiscard]] int32_t FindCommandId(std::string_view name);
// GetCommandName: the name of `id`, or null when the table has no such row.
[[nodiscard]] const char* GetCommandName(int32_t id);

// The commands that are counted, in table order (69 ids; 1132 has a row but
// no key-map command).
inline constexpr size_t kCommandUsageCount = 69;
extern const std::array<int32_t, kCommandUsageCount> CommandUsageTable;

// The use counts of one run of the program (never stored; all 0 at start).
class CommandUsage {
 public:
  // CountCommandUse: one more use of `id`; ids not in CommandUsageTable are
  // ignored.
  void CountCommandUse(int32_t id);
  // The count of `id` (0 for an id not in the table).
  [[nodiscard]] int32_t count(int32_t id) const;

 private:
  std::array<int32_t, kCommandUsageCount> counts_{};
};

}  // namespace tv::ide
