// The data dictionary (NAME.def): one 512-column line and CR LF per field, in
// the column table below, which the field list's views also use. A file whose
// first 15 bytes are "*" and 14 blanks is in the new format (the name in
// columns 286-317); any other is in the old format (the name in 0-14, nothing
// from 286 on). The editor writes the new format; while an old-format
// dictionary stays open the new-only columns are neither read nor written.
// The file is replaced whole (platform/file_replace.h). The classification
// file has the same layout. Window thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

inline constexpr int kDictionaryLineColumns = 512;     // then CR LF: 514 bytes
inline constexpr int kDictionaryLineRead = 515;         // the longest line the reader returns whole
inline constexpr int kMaxDictionaryFields = 4096;
inline constexpr std::string_view kNewFormatMark = "*              ";   // "*" and 14 blanks

enum class DictionaryFormat : uint8_t { kOld, kNew };

// One field of a dictionary. Texts never hold more than their column's width.
struct DictionaryField {
  std::string name;                 // up to 32 (old format: 15)
  std::string description;          // 30
  int32_t first = 0;                // first position in the record, from 1
  int32_t length = 0;               // bytes
  std::string type;                 // two-letter code (field_types.h)
  bool numeric = false, date = false;
  std::array<bool, 4> spare{};      // columns 63-66, kept as read
  bool rj = false, zf = false, zs = false, uc = false;
  int32_t decimals = 0;
  std::string date_order = "YMD";   // "YMD", "MDY" or "DMY"
  char read_level = 'N', write_level = 'N';
  std::string prompt, heading, print_mask;   // 30 each
  std::string screen_mask;          // 40
  std::string help;                 // 70
  std::string dbfld;                // 32, new format
  int32_t occurs = 1;               // repeat count, at least 1; new format
  bool fulltime = false;            // new format
  std::string rules;                // 100, validation rules; new format
  std::string application;          // 15, new format
  std::string classification;       // 32, new format
  bool operator==(const DictionaryField&) const = default;

  // first + occurs x length: the record end this field needs.
  [[nodiscard]] int64_t end() const { return int64_t{first} + int64_t{occurs} * int64_t{length}; }
  // The last position shown in the field list: end() - 1.
  [[nodiscard]] int64_t last() const { return end() - 1; }
};

// ---- the column table ----------------------------------------------------------
enum class ColumnKind : uint8_t { kText, kInteger, kYesNo, kSFlag, kComputed };
enum class ColumnFormats : uint8_t { kBoth, kOldOnly, kNewOnly, kDisplayOnly };
struct DictionaryColumn {
  int32_t column;           // first column, -1 for the computed one
  int32_t width;
  ColumnKind kind;
  ColumnFormats formats;
  const char* heading;      // "" when the field list never shows it
  std::array<uint8_t, 3> view;   // position in the short, medium and full views, 0 = not shown
  bool long_text;           // printed on a line of its own by view/print
};
inline constexpr int kDictionaryColumnCount = 32;
[[nodiscard]] const std::array<DictionaryColumn, kDictionaryColumnCount>& dictionary_columns();

// The text a column stores for a field (unpadded; integers and flags as
// written), or "" for columns that do not apply.
[[nodiscard]] std::string column_value(const DictionaryField& f, int index);

// ---- lines -----------------------------------------------------------------------
// The lines of a dictionary or classification file: a line ends at LF (a CR
// before it dropped); a line of more than 515 characters is returned after its
// 515th, the next character dropped and the rest read as a new line; a last
// line without LF counts when it is not empty.
[[nodiscard]] std::vector<std::string> split_dictionary_lines(std::string_view text);
// One field from one line, in `format`: texts without trailing blanks,
// integers read past leading blanks (anything else reads 0), an occurs of 0 reads 1.
[[nodiscard]] DictionaryField parse_dictionary_line(std::string_view line, DictionaryFormat format);
// The 514 bytes of a field's line in `format`.
[[nodiscard]] std::string format_dictionary_line(const DictionaryField& f, DictionaryFormat format);
// The format of a file from its first bytes.
[[nodiscard]] DictionaryFormat format_of(std::string_view text);

// ---- the dictionary in memory ------------------------------------------------------
inline constexpr const char* kAddLimitText =
    "You can't add any more fields - %s already contains the maximum of 4096 fields!";

class Dictionary {
 public:
  std::vector<DictionaryField> fields;
  DictionaryFormat format = DictionaryFormat::kNew;
  int64_t record_end = 1;   // the largest first + occurs x length; the record needs record_end - 1 bytes

  // Loads `path`: 0, -1 when it cannot be opened, -2 when it is shorter than
  // 15 bytes. The list is emptied first; the record end only grows.
  int load(const std::string& path);
  // Sorts by first position and writes every field (platform/file_replace.h).
  // True; false with *error ("Can't create %s: %s") and the list kept.
  bool write(const std::string& path, std::string* error);
  // Orders the list by first position; equal positions keep their order.
  void sort_by_position();
  // The record end after an addition, change or deletion: the largest end()
  // over the list; an empty list keeps the value.
  void recompute_record_end();
  // The index of the first field named `name` (ignoring case), -1 when none.
  [[nodiscard]] int find(std::string_view name) const;
  // False once the list holds the 4096 fields a dictionary may have.
  [[nodiscard]] bool can_add() const { return fields.size() < static_cast<size_t>(kMaxDictionaryFields); }
  // Removes, for each name, the first field of exactly that name (the rows
  // of the field list that were selected), then computes the record end again.
  void remove_named(const std::vector<std::string>& names);
  // The record size the fields need: record end - 1.
  [[nodiscard]] int64_t record_size() const { return record_end - 1; }
};

// The classification file: the logical "kmx_classification", else
// "kmx_run:classification.def" (the logical expanded), resolved against the
// current source folder. Each line is parsed in `format` (the structure's
// dictionary's). A file that cannot be opened gives an empty list (and a line
// in the debug log).
[[nodiscard]] std::vector<DictionaryField> load_classifications(DictionaryFormat format, std::string_view source_folder);
[[nodiscard]] std::vector<DictionaryField> read_classification_file(const std::string& path, DictionaryFormat format);

// Opening a dictionary in the editor: loads it and, when it is in the old
// format, keeps a numbered version of the file first (NAME.def-1, the older
// ones shifted, at most `backup_count` and at least one) and only then writes
// it in the new format. 0, -1 or -2 as Dictionary::load; *converted tells
// whether the file was rewritten; when no version could be kept the file is
// left as it is (*error says why) and the list stays in the old format.
int open_dictionary(const std::string& path, int32_t backup_count, Dictionary* dict, bool* converted,
                    std::string* error);

}  // namespace tv::ide
