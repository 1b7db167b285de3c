// "Document routine" and the debug trace.
#include "ide/sourcetools/routine_doc.h"

#include <gtest/gtest.h>

#include "support.h"

namespace tv::ide {
namespace {

using testing::SourceModel;

const SECEditLangConfig* tarvex() {
  testing::register_language();
  return LanguageRegistry::instance().Find("Tarvex").get();
}

const std::string F = "!" + std::string(65, '%');

// A header as the routine template writes it.
std::string header(const std::string& statement, const std::string& body) {
  return "x = 1\n\n" + F + "\n! d o _ i t \n" + F + "\n!\n! Brief description:\n!    does it\n!\n! Expected on entry:\n!    \n!\n" +
         "! Locals used:\n!    \n!\n! Results on exit:\n!    \n!\n" + F + "\n" + statement + "\n" + body + "end routine\nend";
}

// Answers the dialog by giving every row a definition and keeping its
// sections (an "-ignore-" row becomes Local; "skip" is set to "-ignore-").
struct AutoUi : RoutineDocUi {
  std::vector<std::string> warnings;
  std::vector<DocVariable> shown;
  bool ok = true;
  void warning(const std::string& text) override { warnings.push_back(text); }
  bool edit_variables(std::vector<DocVariable>* rows) override {
    shown = *rows;
    for (DocVariable& r : *rows) {
      if (r.definition == " ") r.definition = "the " + r.name;
      if (r.name == "skip") r.sections = "-ignore-";
      else if (r.sections == "-ignore-") r.sections = "Local";
    }
    return ok;
  }
};

TEST(DocumentRoutine, TemplateHeaderTwiceGivesTheSameText) {
  SourceModel m(header("routine do_it with Alpha, BETA returning total", "  total = alpha + beta + count\n  helper_call\n"));
  AutoUi ui;
  int32_t line = 0;
  ASSERT_TRUE(DocumentRoutine(m.model, &line, {21, 2}, tarvex(), ui));
  const std::string once = m.text();
  EXPECT_NE(once.find("! Expected on entry:\n!>\talpha = the alpha\n!>\tbeta  = the beta\n!\n!\n! Locals used:\n"
                      "!>\tcount = the count\n!\n!\n! Results on exit:\n!>\ttotal = the total\n!\n" + F + "\nroutine do_it"),
            std::string::npos)
      << once;
  EXPECT_EQ(once.find("helper_call ="), std::string::npos);   // a line that is only a name is a call
  EXPECT_EQ(ui.shown.front().name, "alpha");
  EXPECT_EQ(ui.shown.front().sections, "Expected");
  ASSERT_TRUE(DocumentRoutine(m.model, &line, {22, 2}, tarvex(), ui));
  EXPECT_EQ(m.text(), once);
}

TEST(DocumentRoutine, TwoSectionsIgnoredVariablesAndBadHeaders) {
  // A variable documented in two sections shows both; one left at
  // "-ignore-" loses its line.
  std::string text = header("routine do_it with a", "  a = skip\n");
  text.replace(text.find("! Locals used:\n!    \n"), 19, "! Locals used:\n!>\ta = again\n!>\tskip = old\n");
  text.replace(text.find("! Expected on entry:\n!    \n"), 26, "! Expected on entry:\n!>\ta = first\n");
  SourceModel m(text);
  AutoUi ui;
  int32_t line = 0;
  ASSERT_TRUE(DocumentRoutine(m.model, &line, {20, 0}, tarvex(), ui));
  ASSERT_FALSE(ui.shown.empty());
  EXPECT_EQ(ui.shown.front().name, "a");
  EXPECT_EQ(ui.shown.front().sections, "Expected,Local");
  EXPECT_EQ(m.text().find("skip ="), std::string::npos);
  // Only Expected and Results: the format message.
  std::string two = header("routine do_it with a", "  a = 1\n");
  two.replace(two.find("! Locals used:"), 14, "! Others used:");
  SourceModel bad(two);
  EXPECT_FALSE(DocumentRoutine(bad.model, &line, {20, 0}, tarvex(), ui));
  EXPECT_EQ(ui.warnings.back(), "Routine header is not in the required format - unable to document");
  // A C-style header has no top frame: nothing happens.
  const std::string g = "//" + std::string(65, '%');
  SourceModel c("\n" + g + "\n// Expected\n// Local\n// Results\n" + g + "\nroutine do_it with a\nend routine\n");
  const size_t before = ui.warnings.size();
  EXPECT_FALSE(DocumentRoutine(c.model, &line, {7, 0}, tarvex(), ui));
  EXPECT_EQ(ui.warnings.size(), before);
  // A "//////" top frame is accepted.
  SourceModel slashes("\n////////\n// Expected\n// Local\n// Results\n" + g + "\nroutine do_it with a\nend routine\nx");
  EXPECT_TRUE(DocumentRoutine(slashes.model, &line, {7, 0}, tarvex(), ui));
  EXPECT_NE(slashes.text().find("!>\ta = the a"), std::string::npos);
}

TEST(DocumentRoutine, NoVariablesMessage) {
  SourceModel m(header("routine do_it", "  print \"x\"\n"));
  AutoUi ui;
  int32_t line = 0;
  EXPECT_FALSE(DocumentRoutine(m.model, &line, {20, 0}, tarvex(), ui));
  ASSERT_FALSE(ui.warnings.empty());
  EXPECT_EQ(ui.warnings.back(), "There are no variables to document");
}

TEST(DocumentRoutine, BodyWordRules) {
  SourceModel m(header("routine do_it", "  open structure cust: name 'x'\n  z9$ = cust(name_f) + fn(k)\n"
                                          "  print \"<b>\" ! note here\n  do_other\n"));
  RoutineHeader h;
  ASSERT_TRUE(LocateRoutineHeader(m.model, {20, 0}, &h));
  ASSERT_TRUE(ScanHeaderTags(m.model, &h));
  std::vector<DocVariable> vars;
  CollectRoutineVariables(m.model, h, tarvex(), &vars);
  std::vector<std::string> names;
  for (const DocVariable& v : vars) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"cust()", "name", "fn()", "k"}));
}

TEST(DebugTrace, LongInitialsAreKeptWhole) {
  const std::string initials(5000, 'Q');
  const std::string text = DebugTraceText(initials, "May 01, 2026");
  EXPECT_EQ(text, "!++ debug " + initials + " May 01, 2026");
}

}  // namespace
}  // namespace tv::ide
