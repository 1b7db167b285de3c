// The source tools' tables and the tools files they live in: the three
// templates with their section encoding, the routine subheads, the
// abbreviation map, the global and folder expansion maps, and the rows of the
// two maintenance dialogs. The tools files are settings files
// (common/settings_file.h): the system file tvdev_tools.ini holds [program
// template], [routine template], [c_routine template], [routine subheads],
// [standard abbreviations] and [standard expansions]; the user's file
// tvdev_tools_<user>.ini holds [user abbreviations] and [user expansions]; a
// source folder may hold its own tvdev_tools_<user>.ini with expansions.
// Window thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tv::ide {

// Section names, exactly.
inline constexpr const char* kProgramTemplateSection = "program template";
inline constexpr const char* kRoutineTemplateSection = "routine template";
inline constexpr const char* kCRoutineTemplateSection = "c_routine template";
inline constexpr const char* kRoutineSubheadsSection = "routine subheads";
inline constexpr const char* kStandardAbbreviations = "standard abbreviations";
inline constexpr const char* kUserAbbreviations = "user abbreviations";
inline constexpr const char* kStandardExpansions = "standard expansions";
inline constexpr const char* kUserExpansions = "user expansions";

// The largest value an abbreviation keeps, and the largest file an expansion
// inserts.
inline constexpr size_t kAbbreviationValueLimit = 254;
inline constexpr size_t kExpansionFileLimit = 100000;

// The default templates (lines end in CR LF; ".." lines are as written to
// the file, before the read turns them into two blanks).
[[nodiscard]] const std::string& DefaultProgramTemplate();
[[nodiscard]] const std::string& DefaultRoutineTemplate();
[[nodiscard]] const std::string& DefaultCRoutineTemplate();

// One item of an expansion.
struct ExpansionItem {
  enum Kind { kText, kDate, kIdentity, kLineBreak, kTab };
  Kind kind = kText;
  // kText: the text (quotes removed, \n and \t turned); kDate: the
  // strftime pattern; kIdentity: "author$", "company$" or "initials$".
  std::string text;
  bool operator==(const ExpansionItem&) const = default;
};
using ExpansionMap = std::map<std::string, std::vector<ExpansionItem>>;
// Keys in lower case.
using AbbreviationMap = std::map<std::string, std::string>;

// What the application holds for the source tools from start-up to exit.
struct SourceToolsState {
  std::string program_template, routine_template, c_routine_template;
  std::vector<std::string> routine_subheads, routine_subhead_titles;
  AbbreviationMap abbreviations;
  ExpansionMap global_expansions, folder_expansions;
  std::string system_tools, user_tools;   // the two tools files
  std::string folder_tools;               // the source folder's file, "" when none
  std::string program_folder;             // ends in "/": holds "expansions/"
  std::string user;                       // lower case, "" when unknown
  std::string program_name;               // set by New around the program template
};

// ---- templates -----------------------------------------------------------------
// The section lines of a template text: one entry per line, an empty line
// as ".", the last line its own entry.
[[nodiscard]] std::vector<std::string> EncodeTemplate(std::string_view text);
// The template text of section lines: "." an empty line, a leading ".." of
// an entry longer than two characters two blanks, each line ended by CR LF.
// With `subheads`, every entry longer than two characters that begins with
// "!" and whose rest (leading blanks removed) begins with a letter is
// appended to it without the "!" and those blanks.
[[nodiscard]] std::string DecodeTemplate(const std::vector<std::string>& lines, std::vector<std::string>* subheads);
// WriteTemplateSection: the encoded text as `section` of `path`. 0 or errno.
int WriteTemplateSection(const std::string& path, std::string_view section, std::string_view text);
// ReadTemplateSection: `*text` becomes the decoded section; an absent or
// empty section leaves it as it was (false).
bool ReadTemplateSection(const std::string& path, std::string_view section, std::string* text,
                         std::vector<std::string>* subheads);
// The subhead titles: [routine subheads] of the system file when it has
// entries, else copies of the subheads.
void LoadSubheadTitles(SourceToolsState* state);
// WriteDefaultTemplates: the defaults written to `path`, the routine
// templates read back with their subheads, the standard abbreviations put in
// the map and written to the system file.
void WriteDefaultTemplates(SourceToolsState* state, const std::string& path);

// ---- abbreviations and expansions ------------------------------------------------
// The 25 standard abbreviations in order.
struct Abbreviation {
  const char* key;
  const char* value;
};
[[nodiscard]] const std::vector<Abbreviation>& StandardAbbreviations();
// LoadAbbreviations: every key of `section` (lower case) with its value (cut
// to kAbbreviationValueLimit), replacing a key already there.
void LoadAbbreviations(AbbreviationMap* map, std::string_view section, const std::string& path);
// WriteStandardAbbreviations: the standard table into the map and into
// [standard abbreviations] of `system_path`.
void WriteStandardAbbreviations(AbbreviationMap* map, const std::string& system_path);
// The expansion definitions of a section's lines (codes as written; a later
// definition replaces an earlier one).
void ParseExpansions(ExpansionMap* map, const std::vector<std::string>& lines);
// LoadExpansions: ParseExpansions over `section` of `path`.
void LoadExpansions(ExpansionMap* map, std::string_view section, const std::string& path);
// The folder's tools file: folder + "tvdev_tools_" + user + ".ini" when it
// exists, else "". `folder` ends in "/".
[[nodiscard]] std::string FolderToolsPath(const std::string& folder, const std::string& user);
// The folder map emptied and reloaded from the folder's file ("standard
// expansions", then "user expansions").
void LoadFolderExpansions(SourceToolsState* state, const std::string& folder);
// The global map rebuilt: "user expansions" of the user's file, then
// "standard expansions" of the system file.
void LoadGlobalExpansions(SourceToolsState* state);
// The abbreviation map rebuilt: "user abbreviations" of the user's file,
// then "standard abbreviations" of the system file (so a standard key wins).
void LoadAllAbbreviations(SourceToolsState* state);

// LoadSourceTools, the start-up steps: the user's tables (or the defaults
// written into a user file that was just made), the templates, their
// subheads and the standard tables of the system file (or the defaults
// written into a system file that was just made).
void LoadSourceTools(SourceToolsState* state, bool user_file_made, bool system_file_made);

// ---- the maintenance dialogs' rows ---------------------------------------------------
struct SubstRow {
  std::string key, value;
  bool operator==(const SubstRow&) const = default;
};
// FillFromSection: the rows of a section's lines, read whole: "key=value"
// lines; a value ending in "&" goes on with the next line (joined by CR LF,
// the "&" kept); for abbreviations a key ending in "." loses it; a key seen
// again sets the value of its first row.
[[nodiscard]] std::vector<SubstRow> FillFromSection(const std::vector<std::string>& lines, bool abbreviations);
// The rows of `section` of `path`, read whole (never a first part only).
[[nodiscard]] std::vector<SubstRow> ReadSubstRows(const std::string& path, std::string_view section,
                                                  bool abbreviations);
// BuildSectionText: one "key=value" line per row (each part cut to 254
// characters; a value's CR LF continuations become lines of their own).
[[nodiscard]] std::vector<std::string> BuildSectionText(const std::vector<SubstRow>& rows);
// "Please enter a%s%s" for a field name: "n " before a vowel, else " ".
[[nodiscard]] std::string PleaseEnterText(std::string_view field);

}  // namespace tv::ide
