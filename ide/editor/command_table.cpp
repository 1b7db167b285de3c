// The language controller's command table and use counts (command_table.h).
#include "ide/editor/command_table.h"

#include "ide/editor/key_map.h"

namespace tv::ide {

const std::array<EditorCommand, kEditorCommandCount> EditorCommandTable = {{
    {1151, "gold"},
    {1123, "Align equal signs"},
    {1134, "Move to beginning of this or previous line"},
    {1137, "Move to bottom of file"},
    {1147, "Move to beginning of line"},
    {1133, "Move to beginning of next line"},
    {1139, "Move left one character"},
    {1138, "Move right one character"},
    {1128, "Comment"},
    {1159, "Copy selected line"},
    {1160, "Copy paragraph"},
    {1104, "Cut"},
    {1109, "Delete to beginning of line"},
    {1124, "Generate debug trace"},
    {1099, "Delete"},
    {1115, "Delete current character"},
    {1114, "Delete to end of word"},
    {1111, "Delete current line"},
    {1112, "Delete current word"},
    {1105, "Delete to end of line"},
    {1122, "Document routine"},
    {57634, "Copy"},
    {57636, "Find"},
    {57644, "Redo"},
    {57641, "Replace"},
    {57642, "Select all"},
    {57643, "Undo"},
    {1146, "Move to end of line"},
    {1135, "Move to end or beginning of line"},
    {1131, "Find next"},
    {1015, "Fixup Right Margin, (default: current line)"},
    {1028, "Fixup Right Margin (default: current paragraph)"},
    {1023, "Fixup Right Margin, (default: current line, no fill)"},
    {1022, "Fixup Right Margin (default: current paragraph, no fill)"},
    {1125, "Go down"},
    {1149, "Go up"},
    {1148, "Highlight line"},
    {1118, "Highlight paragraph"},
    {1130, "Insert blank line prior"},
    {1140, "Move down one line"},
    {1141, "Move up one line"},
    {1083, "Next bookmark"},
    {1013, "Organize code"},
    {1142, "Page Down"},
    {1143, "Page Up"},
    {1103, "Paste"},
    {1116, "Paste current character"},
    {1110, "Paste current line"},
    {1113, "Paste current word"},
    {1084, "Previous bookmark"},
    {1120, "Program template"},
    {1108, "Reverse case"},
    {1126, "Start recording a macro"},
    {1127, "Repeat"},
    {1119, "Restore selection"},
    {1121, "Routine template"},
    {1251, "Select enclosed text"},
    {1249, "SmartCopy"},
    {1150, "Sort text"},
    {1129, "Substitute expansion"},
    {1082, "Toggle bookmark"},
    {1014, "Toggle select mode"},
    {1136, "Move to top of file"},
    {1106, "Convert to lower case"},
    {1107, "Convert to upper case"},
    {1166, "Trim paste"},
    {1117, "Where was I?"},
    {1144, "Move left one word"},
    {1145, "Move right one word"},
    {1164, "Delete from cursor to next word"},
    {1017, "Tab"},
    {1018, "BackTab"},
    {1152, "Text:"},
    {1153, "Macro:"},
    {1019, "Define find"},
    {1020, "Show definition"},
    {1021, "Go to definition"},
    {1034, "Save and Exit"},
    {57600, "New file"},
    {32845, "Launch TVDEV"},
    {57601, "Open file"},
    {32868, "Purge files"},
    {1161, "Save file"},
    {1162, "Open temp file"},
    {32850, "Launch console window"},
    {1016, "Command prompt"},
    {1042, "Set Overstrike"},
    {1047, "Set Insert"},
    {1052, "Toggle insert/overstrike"},
}};

const std::array<int32_t, kCommandUsageCount> CommandUsageTable = {
    1106, 1107, 1108, 1109, 1146, 1105, 1147, 1111, 1110, 1112, 1113, 1114, 1115, 1116, 1249, 1251, 1164, 1133,
    1134, 1135, 1130, 1136, 1148, 1159, 1118, 1160, 1137, 1119, 1120, 1121, 1122, 1123, 1124, 1125, 1149, 1126,
    1127, 1128, 1129, 1117, 57641, 57636, 1131, 1132, 1138, 1145, 1144, 1140, 1141, 1139, 1143, 1142, 1103, 1104,
    1166, 1150, 1028, 1015, 1022, 1023, 1013, 1016, 1019, 1020, 1021, 1034, 1042, 1047, 1052,
};

int32_t FindCommandId(std::string_view name) {
  for (const EditorCommand& row : EditorCommandTable)
    if (key_text_equal(row.name, name)) return row.id;
  return 0;
}

const char* GetCommandName(int32_t id) {
  for (const EditorCommand& row : EditorCommandTable)
    if (row.id == id) return row.name;
  return nullptr;
}

void CommandUsage::CountCommandUse(int32_t id) {
  for (size_t i = 0; i < CommandUsageTable.size(); ++i)
    if (CommandUsageTable[i] == id) {
      ++counts_[i];
      return;
    }
}

int32_t CommandUsage::count(int32_t id) const {
  for (size_t i = 0; i < CommandUsageTable.size(); ++i)
    if (CommandUsageTable[i] == id) return counts_[i];
  return 0;
}

}  // namespace tv::ide
