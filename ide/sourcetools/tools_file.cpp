// The source tools' tables and their tools files (see tools_file.h).
#include "ide/sourcetools/tools_file.h"

#include <cctype>

#include "common/settings_file.h"
#include "platform/file.h"
#include "platform/std_stream.h"

namespace tv::ide {

namespace {

const std::string kFrame = "!" + std::string(65, '%');
const std::string kCFrame = "//" + std::string(65, '%');

std::string join_crlf(const std::vector<std::string>& lines, bool last_break) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || last_break) out += "\r\n";
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool file_exists(const std::string& path) { return !path.empty() && platform::file_readable(path.c_str()); }

}  // namespace

const std::string& DefaultProgramTemplate() {
  static const std::string text = join_crlf(
      {kFrame, "! Program: @1", "! System : ", "! Author : @2", "! Company: @3", "! Date   : @4", "! Purpose: @5",
       "! ", kFrame, "", "", kFrame, "!         I n i t i a l i z a t i o n", kFrame, "", "", "", kFrame,
       "!         M a i n   L o g i c   A r e a", kFrame, "", "", "", "stop", "", "", kFrame,
       "!         R o u t i n e s", kFrame, "", "", "", "end"},
      false);
  return text;
}

const std::string& DefaultRoutineTemplate() {
  static const std::string text = join_crlf(
      {"", "", "", kFrame, "! @1", kFrame, "!", "! Brief description:", "!    @2", "!", "! Expected on entry:",
       "!    @5", "!", "! Locals used:", "!    @6", "!", "! Results on exit:", "!    @7", "!", kFrame, "routine @3",
       "..@4", "end routine", "", "", "", "", ""},
      false);
  return text;
}

const std::string& DefaultCRoutineTemplate() {
  static const std::string text = join_crlf(
      {"", "", kCFrame, "// @1", kCFrame, "//", "// Brief description:", "//    @2", "//", "// Expected on entry:",
       "//    @5", "//", "// Locals used:", "//    @6", "//", "// Results on exit:", "//    @7", "//", kCFrame,
       "function @3 ()", "..{..@4", "..return;", "//}", "", "", "", "", ""},
      false);
  return text;
}

// ---- templates ---------------------------------------------------------------

std::vector<std::string> EncodeTemplate(std::string_view text) {
  // Every line feed ends an entry; an empty line is "."; the text's last
  // line is an entry of its own (the section so ends in an empty entry,
  // stored as "." too, when the text ends in a line break).
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lf == std::string_view::npos) {
      if (!line.empty()) lines.emplace_back(line);
      break;
    }
    lines.emplace_back(line.empty() ? std::string_view(".") : line);
    start = lf + 1;
  }
  return lines;
}

std::string DecodeTemplate(const std::vector<std::string>& lines, std::vector<std::string>* subheads) {
  std::string text;
  for (const std::string& entry : lines) {
    std::string line = entry;
    if (line == ".") {
      line.clear();
    } else if (line.size() > 2 && line.compare(0, 2, "..") == 0) {
      line.replace(0, 2, "  ");
    }
    if (subheads && line.size() > 2 && line[0] == '!') {
      const std::string_view rest = trim_left(std::string_view(line).substr(1));
      if (!rest.empty() && std::isalpha(static_cast<unsigned char>(rest[0]))) subheads->emplace_back(rest);
    }
    text += line + "\r\n";
  }
  return text;
}

int WriteTemplateSection(const std::string& path, std::string_view section, std::string_view text) {
  return common::profile_write_section_lines(path, section, EncodeTemplate(text));
}

bool ReadTemplateSection(const std::string& path, std::string_view section, std::string* text,
                         std::vector<std::string>* subheads) {
  std::vector<std::string> lines;
  if (!common::profile_read_section_lines(path, section, &lines) || lines.empty()) return false;
  *text = DecodeTemplate(lines, subheads);
  return true;
}

void LoadSubheadTitles(SourceToolsState* state) {
  std::vector<std::string> titles;
  if (common::profile_read_section_lines(state->system_tools, kRoutineSubheadsSection, &titles) && !titles.empty())
    state->routine_subhead_titles = titles;
  else
    state->routine_subhead_titles = state->routine_subheads;
}

void WriteDefaultTemplates(SourceToolsState* state, const std::string& path) {
  state->program_template = DefaultProgramTemplate();
  (void)WriteTemplateSection(path, kProgramTemplateSection, DefaultProgramTemplate());
  (void)WriteTemplateSection(path, kRoutineTemplateSection, DefaultRoutineTemplate());
  (void)WriteTemplateSection(path, kCRoutineTemplateSection, DefaultCRoutineTemplate());
  state->routine_subheads.clear();
  (void)ReadTemplateSection(path, kRoutineTemplateSection, &state->routine_template, &state->routine_subheads);
  (void)ReadTemplateSection(path, kCRoutineTemplateSection, &state->c_routine_template, &state->routine_subheads);
  LoadSubheadTitles(state);
  WriteStandardAbbreviations(&state->abbreviations, state->system_tools);
}

// ---- abbreviations -------------------------------------------------------------

const std::vector<Abbreviation>& StandardAbbreviations() {
  static const std::vector<Abbreviation> table = {
      {"os", "open structure.@: name."},
      {"ot", "open table.@: name."},
      {"of", "open file @: name."},
      {"es", "extract structure.@\\..\\end extract"},
      {"et", "extract table.@\\..\\end extract"},
      {"ee", "end extract"},
      {"fe", "for each.@\\..\\next."},
      {"in", "include.@"},
      {"ex", "exclude.@"},
      {"sb", "sort by.@"},
      {"p", "print.@"},
      {"pu", "print using.@"},
      {"ss", "set structure.@, field.:."},
      {"st", "set table.@, field.:."},
      {"pa", "print at.@"},
      {"li", "line input.@"},
      {"pc", "print #@:."},
      {"oc", "open #@: name."},
      {"if", "if  @  then\\..\\end if"},
      {"ed", "end do"},
      {"sc", "select case @\\..case.\\end select"},
      {"tvc", "[[%tvcode]]\\..\\[[/%tvcode]]"},
      {"tvs", "[[%tvscript]]\\\\[[/%tvscript]]"},
      {"do", "do\\..\\loop"},
      {"doline", "do\\..line input #in_ch, eof eof?: rec$\\..if eof? then exit do\\loop"},
  };
  return table;
}

void LoadAbbreviations(AbbreviationMap* map, std::string_view section, const std::string& path) {
  std::vector<common::ProfileEntry> entries;
  if (!common::profile_read_section(path, section, &entries)) return;
  for (auto& [key, value] : entries) {
    std::string v = value.empty() ? std::string(" ") : value;
    if (v.size() > kAbbreviationValueLimit) v.resize(kAbbreviationValueLimit);
    (*map)[lower(key)] = std::move(v);
  }
}

void WriteStandardAbbreviations(AbbreviationMap* map, const std::string& system_path) {
  std::vector<common::ProfileValue> values;
  for (const Abbreviation& a : StandardAbbreviations()) {
    (*map)[a.key] = a.value;
    values.push_back({kStandardAbbreviations, a.key, a.value});
  }
  if (!system_path.empty()) (void)common::profile_write_values(system_path, values);
}

void LoadAllAbbreviations(SourceToolsState* state) {
  state->abbreviations.clear();
  LoadAbbreviations(&state->abbreviations, kUserAbbreviations, state->user_tools);
  LoadAbbreviations(&state->abbreviations, kStandardAbbreviations, state->system_tools);
}

// ---- expansions ------------------------------------------------------------------

namespace {

ExpansionItem classify(std::string_view item) {
  ExpansionItem out;
  if (!item.empty() && item.front() == '"') {
    std::string text;
    for (size_t i = 0; i < item.size(); ++i) {
      const char c = item[i];
      if (c == '"') continue;
      if (c == '\\' && i + 1 < item.size() && (item[i + 1] == 'n' || item[i + 1] == 't')) {
        text += item[i + 1] == 'n' ? "\r\n" : "\t";
        ++i;
        continue;
      }
      text += c;
    }
    out.text = std::move(text);
    return out;
  }
  if (item == "dmy$") return {ExpansionItem::kDate, "%d-%b-%Y"};
  if (item == "date$") return {ExpansionItem::kDate, "%m/%d/%y"};
  if (item == "mondy$") return {ExpansionItem::kDate, "%B %d, %Y"};
  if (item == "author$" || item == "company$" || item == "initials$")
    return {ExpansionItem::kIdentity, std::string(item)};
  if (item == "newline$") return {ExpansionItem::kLineBreak, "\n"};
  if (item == "tab$") return {ExpansionItem::kTab, "\t"};
  out.text = std::string(item);
  return out;
}

void split_items(std::string_view text, std::vector<ExpansionItem>* items) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '+')) ++i;
    if (i >= text.size()) break;
    size_t end;
    if (text[i] == '"') {
      const size_t close = text.find('"', i + 1);
      end = close == std::string_view::npos ? std::string_view::npos : text.find('+', close + 1);
    } else {
      end = text.find('+', i);
    }
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = trim_right(text.substr(i, end - i));
    if (!item.empty()) items->push_back(classify(item));
    i = end;
  }
}

}  // namespace

void ParseExpansions(ExpansionMap* map, const std::vector<std::string>& lines) {
  std::string code;
  std::vector<ExpansionItem> items;
  bool pending = false;
  for (const std::string& line : lines) {
    std::string_view text = line;
    if (!pending) {
      const size_t eq = text.find('=');
      if (eq == std::string_view::npos) continue;
      code = std::string(text.substr(0, eq));
      text = text.substr(eq + 1);
      items.clear();
    }
    text = trim_right(text);
    pending = !text.empty() && text.back() == '&';
    if (pending) text.remove_suffix(1);
    split_items(text, &items);
    if (!pending) (*map)[code] = std::move(items), items.clear();
  }
  // A definition whose last line still asked for more is kept as it stands.
  if (pending) (*map)[code] = std::move(items);
}

void LoadExpansions(ExpansionMap* map, std::string_view section, const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty() || !common::profile_read_section_lines(path, section, &lines)) return;
  ParseExpansions(map, lines);
}

std::string FolderToolsPath(const std::string& folder, const std::string& user) {
  const std::string path = folder + "tvdev_tools_" + user + ".ini";
  return file_exists(path) ? path : std::string();
}

void LoadFolderExpansions(SourceToolsState* state, const std::string& folder) {
  state->folder_expansions.clear();
  state->folder_tools = FolderToolsPath(folder, state->user);
  LoadExpansions(&state->folder_expansions, kStandardExpansions, state->folder_tools);
  LoadExpansions(&state->folder_expansions, kUserExpansions, state->folder_tools);
}

void LoadGlobalExpansions(SourceToolsState* state) {
  state->global_expansions.clear();
  LoadExpansions(&state->global_expansions, kUserExpansions, state->user_tools);
  LoadExpansions(&state->global_expansions, kStandardExpansions, state->system_tools);
}

void LoadSourceTools(SourceToolsState* state, bool user_file_made, bool system_file_made) {
  if (!user_file_made) {
    LoadAbbreviations(&state->abbreviations, kUserAbbreviations, state->user_tools);
    LoadExpansions(&state->global_expansions, kUserExpansions, state->user_tools);
  } else {
    WriteDefaultTemplates(state, state->user_tools);
  }
  if (!system_file_made) {
    // The subheads are collected from the routine templates read here too,
    // so Show Definition finds titled sections after any start.
    state->routine_subheads.clear();
    (void)ReadTemplateSection(state->system_tools, kProgramTemplateSection, &state->program_template, nullptr);
    (void)ReadTemplateSection(state->system_tools, kRoutineTemplateSection, &state->routine_template,
                              &state->routine_subheads);
    (void)ReadTemplateSection(state->system_tools, kCRoutineTemplateSection, &state->c_routine_template,
                              &state->routine_subheads);
    LoadSubheadTitles(state);
    LoadAbbreviations(&state->abbreviations, kStandardAbbreviations, state->system_tools);
    LoadExpansions(&state->global_expansions, kStandardExpansions, state->system_tools);
  } else {
    WriteDefaultTemplates(state, state->system_tools);
  }
}

// ---- the maintenance dialogs' rows -----------------------------------------------

std::vector<SubstRow> FillFromSection(const std::vector<std::string>& lines, bool abbreviations) {
  std::vector<SubstRow> rows;
  auto add = [&](std::string key, std::string value) {
    if (abbreviations && !key.empty() && key.back() == '.') key.pop_back();
    rows.push_back({key, value});
    for (SubstRow& r : rows)
      if (lower(r.key) == lower(key)) {
        r.value = value;
        break;
      }
  };
  std::string key, value;
  bool pending = false;
  for (const std::string& raw : lines) {
    const std::string_view line = trim_right(raw);
    if (pending) {
      value += "\r\n";
      value += line;
    } else {
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      key = std::string(line.substr(0, eq));
      value = std::string(line.substr(eq + 1));
    }
    pending = !value.empty() && value.back() == '&';
    if (!pending) add(key, value);
  }
  if (pending) add(key, value);
  return rows;
}

std::vector<SubstRow> ReadSubstRows(const std::string& path, std::string_view section, bool abbreviations) {
  std::vector<std::string> lines;
  (void)common::profile_read_section_lines(path, section, &lines);
  return FillFromSection(lines, abbreviations);
}

std::vector<std::string> BuildSectionText(const std::vector<SubstRow>& rows) {
  std::vector<std::string> out;
  for (const SubstRow& r : rows) {
    std::string key = r.key.substr(0, kAbbreviationValueLimit);
    std::string value = r.value.substr(0, kAbbreviationValueLimit);
    std::string line = key + "=";
    size_t start = 0;
    for (;;) {
      const size_t br = value.find("\r\n", start);
      line += value.substr(start, br == std::string::npos ? std::string::npos : br - start);
      if (br == std::string::npos) break;
      out.push_back(std::move(line));
      line.clear();
      start = br + 2;
    }
    out.push_back(std::move(line));
  }
  return out;
}

std::string PleaseEnterText(std::string_view field) {
  const char c = field.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
  const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
  return std::string("Please enter a") + (vowel ? "n " : " ") + std::string(field);
}

}  // namespace tv::ide
