// The "Fields" list of the structure editor without its window: the columns
// of the short, medium and full views, the text of each cell, the rows'
// initial order, and the text file of "view/print", written into the
// per-user temporary folder and opened with the desktop's opener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ide/structure/dictionary.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

enum class ViewLength : uint8_t { kShort = 0, kMedium = 1, kFull = 2 };
enum class SortOrder : uint8_t { kName = 0, kDescription = 1, kPosition = 2 };

// The profile's "sort structure by" values, in SortOrder's order.
inline constexpr const char* kSortProfileValues[] = {"name", "description", "firstpos"};
[[nodiscard]] SortOrder sort_order_of_profile(std::string_view value);

inline constexpr const char* kNoTempFolderText = "Unable to create temp file for editing field list";
inline constexpr const char* kLaunchNotepadText = "Unable to launch notepad - error code %d";

// The dictionary columns (indexes of dictionary_columns()) a view shows, in
// view order; the name column is the one of `format`.
[[nodiscard]] std::vector<int> view_columns(ViewLength view, DictionaryFormat format);
// A cell: texts cut to the column width, integers as numbers, flags "Y" or
// "N", the semantics column as the semantic string, the last position.
[[nodiscard]] std::string cell_text(const DictionaryField& f, int column, DictionaryFormat format);
// True for the integer columns (shown right-aligned).
[[nodiscard]] bool is_integer_column(int column);
// Each shown column's width in characters: the longest of its heading and cells.
[[nodiscard]] std::vector<size_t> column_widths(const std::vector<int>& columns,
                                                const std::vector<DictionaryField>& fields, DictionaryFormat format);
// The row order (indexes into fields) for a sort order, ascending, texts ignoring case.
[[nodiscard]] std::vector<size_t> sorted_rows(const std::vector<DictionaryField>& fields, SortOrder order);

// The text of "view/print" for the rows in `rows` order: the title line with
// the structure path and `when` ("%B %d, %Y %H:%M"), the short columns'
// headings upper-cased and a dashed line, then per row its short cells and,
// when the view has long-text columns, one "\t%s: %s" line per long text and
// an empty line.
[[nodiscard]] std::string field_list_text(const std::string& structure_path, const std::string& when,
                                          ViewLength view, const Dictionary& dict, const std::vector<size_t>& rows);
// Writes that text as NAME.txt into the per-user temporary folder (0700; the
// file opened with O_NOFOLLOW, mode 0600) and opens it with xdg-open from an
// argument vector. True; false after the message box (kNoTempFolderText,
// "Can't create %s: %s", kLaunchNotepadText with the errno). *written_path
// names the file. `open` false writes without opening (tests).
bool view_print_field_list(const std::string& name, const std::string& text, MessageBoxes& boxes,
                           std::string* written_path, bool open = true);

}  // namespace tv::ide
