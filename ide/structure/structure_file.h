// The structure file (NAME.str) as TVDEV's structure editor reads and writes
// it: three CR LF lines, STR (format code, security level), DAT (data set,
// engine, four access levels) and DEF (dictionary, four access levels), in the
// columns of tables/structure_format.h that tv4gl's OPEN STRUCTURE reads. The
// file is replaced whole (platform/file_replace.h), never emptied and
// rewritten. Also the checks of a data set and the resolution of the names in
// it. Window thread only (no shared state).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tv::ide {

// ---- texts -------------------------------------------------------------------
inline constexpr const char* kNewStructureText = "%s is a new structure";
inline constexpr const char* kNotStructureText = "%s is not a structure file - can't continue";
inline constexpr const char* kCantCreateText = "Can't create %s: %s";
inline constexpr const char* kKdxExtensionText = "Dataset file name's extension must be .kdx!";
inline constexpr const char* kOdbcFormText = "data set for odbc must be in the form \"<table> IN <data source>\"";
inline constexpr const char* kNameTooLongText = "%s is longer than the 64 characters a structure file holds";
inline constexpr const char* kStrExtensionText =
    "A structure file can only have an 'str' extension. Changing to %s.str";
inline constexpr const char* kDefExtensionText = "The dictionary file must have an extension of 'def'";

// The engines the editor offers, in the order of its combo box.
inline constexpr std::string_view kEditorEngines[] = {"FASTFILE", "KDX", "ODBC", "MONGODB"};

// The values a structure file holds.
struct StructureValues {
  std::string format_code;                                 // 3 characters; "01A" for a new structure
  char security = 'N';                                     // security level, one letter
  std::string data_set;                                    // at most 64 characters
  std::string engine;                                      // "KDX", "FASTFILE", "ODBC", "MONGODB", ...
  std::string dictionary;                                  // at most 64 characters; "NONE": no dictionary
  std::array<char, 4> data_levels{'N', 'N', 'N', 'N'};     // read, update, write, delete
  std::array<char, 4> dictionary_levels{'N', 'N', 'N', 'N'};
  bool operator==(const StructureValues&) const = default;
};

// The values of a structure that has no file yet: engine "KDX", format "01A",
// data set NAME.KDX, dictionary NAME.DEF, every level "N".
[[nodiscard]] StructureValues new_structure_values(std::string_view name);

// Appends the default extension to a data set without any ".": ".KDX" for
// the engine "KDX", ".TVFF" for "FASTFILE" (engines compared ignoring case);
// an empty data set and the other engines are left alone.
[[nodiscard]] std::string with_default_extension(std::string_view data_set, std::string_view engine);

// The three lines of `values` (with CR LF): the data set takes its default
// extension first, and an empty level is stored as "N". Empty and *error set
// (kNameTooLongText with the name) when the data set or the dictionary is
// longer than 64 characters, which the columns cannot hold.
[[nodiscard]] std::string structure_file_text(StructureValues& values, std::string* error);

// Reads the lines of a structure file into *values (lines may end in LF or CR
// LF). Each of STR (at least 7 characters), DAT and DEF (at least 81) may come
// once, in any order, as tv4gl's reader takes them; a shorter or unknown line,
// a repeated tag or a fourth line makes it no structure file: false, and
// *values emptied. The values of missing lines keep what they held.
[[nodiscard]] bool parse_structure_text(std::string_view text, StructureValues* values);

// The outcome of reading NAME.str.
enum class StructureRead { kRead, kNew, kNotStructure, kError };
// Reads `path` into *values: kRead; kNew with new_structure_values(name) when
// the file does not exist; kNotStructure (values emptied) as above; kError
// with *error ("Can't create"-style: the path and the system's text) when it
// cannot be read.
[[nodiscard]] StructureRead read_structure_file(const std::string& path, std::string_view name,
                                                StructureValues* values, std::string* error);
// Writes `values` to `path` through a fresh file renamed over the old one.
// True; false with *error (kCantCreateText or kNameTooLongText filled in).
[[nodiscard]] bool write_structure_file(const std::string& path, StructureValues& values, std::string* error);

// The data set check before a save: nullptr when it passes, else the message
// (kKdxExtensionText, kOdbcFormText). Only KDX and ODBC data sets are checked.
[[nodiscard]] const char* data_set_problem(std::string_view engine, std::string_view data_set);

// Splits a chosen structure path at its last "/" (or "\" or ":") into the
// folder (with its separator) and the upper-cased name without a trailing
// ".str" (ignoring case); any other extension stays part of the name.
void split_structure_path(std::string_view path, std::string* folder, std::string* name);
// True when `path` ends in ".str" (ignoring case).
[[nodiscard]] bool has_str_extension(std::string_view path);
// `path` without its extension (the part after the last "." of its file name).
[[nodiscard]] std::string without_extension(std::string_view path);

// A file name of the structure as the editor resolves it: a leading "@"
// stands for the current source folder (with a "/" added when it lacks one),
// a name with "/", "\" or ":" is used as it is, any other lies in the
// structure folder. "NONE" and "" are returned unchanged.
[[nodiscard]] std::string resolve_structure_name(std::string_view name, std::string_view structure_folder,
                                                 std::string_view source_folder);

// The Data Dictionary field's text as the structure keeps it: a name in the
// structure folder is upper case (the field is an upper-case edit), a path
// that names its folder ("/", "\\" or ":") keeps its case, which a file
// system that tells case apart needs to find it (a path browsed for).
[[nodiscard]] std::string dictionary_text_as_stored(std::string_view text);

// ASCII helpers shared by the structure editor's modules.
[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b);
[[nodiscard]] std::string upper_ascii(std::string_view text);
[[nodiscard]] std::string trim_blanks(std::string_view text);
// Reads the whole file: 0 or the errno (ENOENT for a missing file, EFBIG over `limit` bytes).
[[nodiscard]] int read_whole_file(const std::string& path, std::string* out, size_t limit = 64u << 20);

}  // namespace tv::ide
