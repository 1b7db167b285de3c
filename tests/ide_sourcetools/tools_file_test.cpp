// The tools files: template encoding, the standard tables, expansions and the
// maintenance dialogs' rows.
#include "ide/sourcetools/tools_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/settings_file.h"

namespace tv::ide {
namespace {

std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp") + "/tvst_" + std::to_string(::getpid()) + "_" + name;
  std::remove(path.c_str());
  return path;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TemplateSection, DotsDecodeToEmptyLinesAndIndentation) {
  const std::string text = DecodeTemplate({".", "..word", "."}, nullptr);
  EXPECT_EQ(text, "\r\n  word\r\n\r\n");
}

TEST(TemplateSection, DefaultRoutineTemplateRoundTripsWithSubheads) {
  const std::string path = temp_path("tools.ini");
  SourceToolsState state;
  state.system_tools = path;
  WriteDefaultTemplates(&state, path);
  EXPECT_EQ(state.routine_subheads,
            (std::vector<std::string>{"Brief description:", "Expected on entry:", "Locals used:", "Results on exit:"}));
  EXPECT_EQ(state.routine_subhead_titles, state.routine_subheads);
  // Three empty lines first, five line breaks after "end routine", the
  // ".." line indented.
  EXPECT_TRUE(state.routine_template.starts_with("\r\n\r\n\r\n!%%%"));
  EXPECT_TRUE(state.routine_template.ends_with("routine @3\r\n  @4\r\nend routine\r\n\r\n\r\n\r\n\r\n"));
  EXPECT_NE(state.c_routine_template.find("function @3 ()\r\n  {..@4\r\n  return;\r\n//}\r\n"), std::string::npos);
  EXPECT_EQ(state.program_template, DefaultProgramTemplate());
  EXPECT_EQ(state.abbreviations.size(), 25u);
  EXPECT_EQ(common::profile_read(path, kStandardAbbreviations, "doline", ""),
            "do\\..line input #in_ch, eof eof?: rec$\\..if eof? then exit do\\loop");
  // The frame lines: "!" and 65 "%".
  EXPECT_NE(slurp(path).find("\n!" + std::string(65, '%') + "\n"), std::string::npos);
  std::remove(path.c_str());
}

TEST(TemplateSection, ProgramTemplateHas33Lines) {
  const std::string& t = DefaultProgramTemplate();
  size_t breaks = 0;
  for (char c : t) breaks += c == '\n';
  EXPECT_EQ(breaks, 32u);
  EXPECT_TRUE(t.ends_with("\r\nend"));
  EXPECT_NE(t.find("! Purpose: @5\r\n"), std::string::npos);
}

TEST(ToolsStartup, SubheadsAreCollectedFromExistingFiles) {
  // A start that reads existing tools files still knows the subheads.
  const std::string sys = temp_path("sys.ini"), user = temp_path("user.ini");
  {
    SourceToolsState first;
    first.system_tools = sys;
    first.user_tools = user;
    LoadSourceTools(&first, true, true);
  }
  SourceToolsState again;
  again.system_tools = sys;
  again.user_tools = user;
  LoadSourceTools(&again, false, false);
  ASSERT_EQ(again.routine_subheads.size(), 4u);
  ASSERT_EQ(again.routine_subhead_titles.size(), 4u);
  EXPECT_EQ(again.routine_subhead_titles[1], "Expected on entry:");
  EXPECT_FALSE(again.routine_template.empty());
  std::remove(sys.c_str());
  std::remove(user.c_str());
}

TEST(ToolsStartup, StandardAbbreviationWinsOverUserOne) {
  const std::string sys = temp_path("sys2.ini"), user = temp_path("user2.ini");
  SourceToolsState s;
  s.system_tools = sys;
  s.user_tools = user;
  LoadSourceTools(&s, true, true);
  ASSERT_EQ(common::profile_write(user, kUserAbbreviations, "OS", "mine"), 0);
  ASSERT_EQ(common::profile_write(user, kUserAbbreviations, "zz", "zed"), 0);
  for (int load = 0; load < 2; ++load) {
    LoadAllAbbreviations(&s);
    EXPECT_EQ(s.abbreviations["os"], "open structure.@: name.");
    EXPECT_EQ(s.abbreviations["zz"], "zed");
  }
  std::remove(sys.c_str());
  std::remove(user.c_str());
}

TEST(Expansions, ItemsAndContinuations) {
  ExpansionMap map;
  ParseExpansions(&map, {"hdr=\"a+b\" + date$", "sig = author$ +newline$+ tab$ + \"x\\ty\\n\" &", "+ mondy$ + dmy$",
                         "no equals here", "f=\"@note\"", "hdr=\"again\""});
  ASSERT_EQ(map.count("hdr"), 1u);
  EXPECT_EQ(map["hdr"], (std::vector<ExpansionItem>{{ExpansionItem::kText, "again"}}));
  const std::vector<ExpansionItem> sig = map["sig "];
  ASSERT_EQ(sig.size(), 6u);
  EXPECT_EQ(sig[0], (ExpansionItem{ExpansionItem::kIdentity, "author$"}));
  EXPECT_EQ(sig[1].kind, ExpansionItem::kLineBreak);
  EXPECT_EQ(sig[2].kind, ExpansionItem::kTab);
  EXPECT_EQ(sig[3], (ExpansionItem{ExpansionItem::kText, "x\ty\r\n"}));
  EXPECT_EQ(sig[4], (ExpansionItem{ExpansionItem::kDate, "%B %d, %Y"}));
  EXPECT_EQ(sig[5], (ExpansionItem{ExpansionItem::kDate, "%d-%b-%Y"}));
  ExpansionMap plus;
  ParseExpansions(&plus, {"q=\"a+b\"+date$"});
  EXPECT_EQ(plus["q"], (std::vector<ExpansionItem>{{ExpansionItem::kText, "a+b"}, {ExpansionItem::kDate, "%m/%d/%y"}}));
}

TEST(SubstRows, WholeSectionIsReadBeforeWritingBack) {
  // A section far longer than 2,048 bytes keeps its tail through the
  // dialog's read and write.
  const std::string path = temp_path("long.ini");
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) lines.push_back("k" + std::to_string(i) + "=value number " + std::to_string(i));
  ASSERT_EQ(common::profile_write_section_lines(path, kUserExpansions, lines), 0);
  const std::vector<SubstRow> rows = ReadSubstRows(path, kUserExpansions, false);
  ASSERT_EQ(rows.size(), 400u);
  EXPECT_EQ(rows.back(), (SubstRow{"k399", "value number 399"}));
  ASSERT_EQ(common::profile_write_section_lines(path, kUserExpansions, BuildSectionText(rows)), 0);
  EXPECT_EQ(ReadSubstRows(path, kUserExpansions, false), rows);
  std::remove(path.c_str());
}

TEST(SubstRows, ContinuationsDotsAndRepeats) {
  const auto rows = FillFromSection({"p.=print.", "long=one &", "two", "skip", "P=again"}, true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (SubstRow{"p", "again"}));
  EXPECT_EQ(rows[1], (SubstRow{"long", "one &\r\ntwo"}));
  EXPECT_EQ(BuildSectionText({rows[1]}), (std::vector<std::string>{"long=one &", "two"}));
}

TEST(SubstRows, PleaseEnterArticle) {
  EXPECT_EQ(PleaseEnterText("code"), "Please enter a code");
  EXPECT_EQ(PleaseEnterText("expansion"), "Please enter an expansion");
  EXPECT_EQ(PleaseEnterText("abbreviation"), "Please enter an abbreviation");
}

}  // namespace
}  // namespace tv::ide

#include "ide/sourcetools/subst_map.h"

namespace tv::ide {
namespace {

TEST(SubstMap, ButtonsChecksAndWholeSectionSave) {
  const std::string path = temp_path("maint.ini");
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("c" + std::to_string(i) + "=\"text number " + std::to_string(i) + "\"");
  ASSERT_EQ(common::profile_write_section_lines(path, kUserExpansions, lines), 0);
  SubstMapModel m(false);
  m.Load(path);
  ASSERT_EQ(m.rows().size(), 300u);
  // The texts of an empty field.
  SubstMapModel::Check c = m.Add("", "x");
  EXPECT_EQ(c.message, "Please enter a code");
  EXPECT_EQ(c.focus, 0);
  c = m.Add("k", "");
  EXPECT_EQ(c.message, "Please enter an expansion");
  EXPECT_EQ(c.focus, 1);
  SubstMapModel a(true);
  EXPECT_EQ(a.Add("", "v").message, "Please enter an abbreviation");
  // Unchanged row: nothing happens.
  m.Select(0);
  EXPECT_TRUE(m.Change("c0", "\"text number 0\"").message.empty());
  EXPECT_FALSE(m.modified());
  m.Select(1);
  (void)m.Change("c1", "\"changed\"");
  EXPECT_TRUE(m.modified());
  EXPECT_EQ(m.selected(), -1);
  m.Select(2);
  m.Delete();
  (void)m.Add("new", "\"added\"");
  ASSERT_EQ(m.Save(path), 0);
  // The whole list came back: 300 - 1 + 1 rows, the tail kept.
  SubstMapModel again(false);
  again.Load(path);
  ASSERT_EQ(again.rows().size(), 300u);
  EXPECT_EQ(again.rows()[1].value, "\"changed\"");
  EXPECT_EQ(again.rows()[298], (SubstRow{"c299", "\"text number 299\""}));
  EXPECT_EQ(again.rows().back(), (SubstRow{"new", "\"added\""}));
  std::remove(path.c_str());
}

TEST(SubstMap, SwitchingListsAsksAndCancelKeepsTheFlag) {
  const std::string user = temp_path("switch_user.ini"), folder = temp_path("switch_folder.ini");
  ASSERT_EQ(common::profile_write_section_lines(user, kUserExpansions, {"u1=\"one\""}), 0);
  ASSERT_EQ(common::profile_write_section_lines(folder, kUserExpansions, {"f1=\"first\"", "f2=\"second\""}), 0);
  SubstMapModel m(false);
  m.Load(user);
  EXPECT_EQ(m.LeaveQuestion(false), "");   // nothing changed: no question
  (void)m.Add("u2", "\"two\"");
  EXPECT_EQ(m.LeaveQuestion(false), "Do you want to save the changes you made to the system expansion list?");
  EXPECT_EQ(m.LeaveQuestion(true), "Do you want to save the changes you made to the user expansion list?");
  // Cancel: the list switches and the flag stays; the change is not written.
  ASSERT_EQ(m.SwitchList(user, folder, SubstMapModel::LeaveAnswer::kKeep), 0);
  EXPECT_EQ(m.rows().size(), 2u);
  EXPECT_TRUE(m.modified());
  EXPECT_EQ(ReadSubstRows(user, kUserExpansions, false).size(), 1u);
  // No: the flag is cleared.
  ASSERT_EQ(m.SwitchList(folder, user, SubstMapModel::LeaveAnswer::kDrop), 0);
  EXPECT_FALSE(m.modified());
  // Yes: the list left is saved first.
  (void)m.Add("u3", "\"three\"");
  ASSERT_EQ(m.SwitchList(user, folder, SubstMapModel::LeaveAnswer::kSave), 0);
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(m.rows().front(), (SubstRow{"f1", "\"first\""}));
  const std::vector<SubstRow> saved = ReadSubstRows(user, kUserExpansions, false);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.back(), (SubstRow{"u3", "\"three\""}));
  std::remove(user.c_str());
  std::remove(folder.c_str());
}

}  // namespace
}  // namespace tv::ide
