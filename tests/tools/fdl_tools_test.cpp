// fdl2kdx and kdx2fdl: the round trip of a file's definition, the programs'
// texts and exit codes.
#include <gtest/gtest.h>

#include "kdx/open_close.h"
#include "tests/tools/tools_fixture.h"
#include "tools/fdl_mains.h"

namespace tv::tools {
namespace {

using testing::TempDir;

// The definition a text describes, for comparing two texts.
FdlDefinition definition_of(const std::string& fdl_path) {
  FdlDefinition d;
  d.file_name = "x";   // the NAME line is the only line that may differ
  EXPECT_EQ(fdl_parse(fdl_path.c_str(), &d), 1u);
  return d;
}

TEST(FdlTools, CreateThenDescribeGivesAnEquivalentText) {
  TempDir dir;
  const std::string fdl = dir.write("in.fdl",
                                    "FILE\n NAME \"first.kdx\"\n NOCOMPRESS\n CRCTYPE full\n"
                                    "RECORD\n FORMAT fixed\n SIZE 80\n"
                                    "KEY 0\n DUPLICATES no\n CHANGES no\n NAME \"Code\"\n TYPE int4\n"
                                    " SEG0_LENGTH 4\n SEG0_POSITION 0\n SEG1_LENGTH 4\n SEG1_POSITION 8\n"
                                    "KEY 1\n NAME \"Text\"\n SEG0_LENGTH 30\n SEG0_POSITION 20\n SEG0_DTYPE stnocase\n"
                                    " SEG1_LENGTH 2\n SEG1_POSITION 60\n SEG1_DTYPE dint2\n");
  const std::string kdx_file = dir.file("made.kdx");
  std::string printed;
  ASSERT_EQ(testing::run_main(fdl2kdx_main, {"fdl2kdx", fdl, kdx_file}, &printed), 0) << printed;
  EXPECT_EQ(printed, "FDL2KDX V11.024\n");
  const std::string out = dir.file("out.fdl");
  ASSERT_EQ(testing::run_main(kdx2fdl_main, {"kdx2fdl", kdx_file, out}, &printed), 0) << printed;
  EXPECT_EQ(printed, "");
  const std::string text = testing::read_text(out);
  // A key whose segments share one type is written with TYPE and no SEGn_DTYPE.
  EXPECT_NE(text.find("KEY 0\n\tCHANGES                 no\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tTYPE                    int4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tSEG1_DTYPE              dint2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tNAME                    \"" + kdx_file + "\"\n"), std::string::npos) << text;

  const FdlDefinition a = definition_of(fdl);
  const FdlDefinition b = definition_of(out);
  EXPECT_EQ(a.fileflags & 0x38Fu, b.fileflags & 0x38Fu);
  EXPECT_EQ(a.inirecsize, b.inirecsize);
  EXPECT_EQ(a.fillpct, b.fillpct);
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (size_t k = 0; k < a.keys.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.keys[k].keyname, b.keys[k].keyname);
    EXPECT_EQ(a.keys[k].keyflag, b.keys[k].keyflag);
    EXPECT_EQ(a.keys[k].keysize, b.keys[k].keysize);
    ASSERT_EQ(a.keys[k].segs.size(), b.keys[k].segs.size());
    for (size_t s = 0; s < a.keys[k].segs.size(); ++s) {
      EXPECT_EQ(a.keys[k].segs[s].segoff, b.keys[k].segs[s].segoff);
      EXPECT_EQ(a.keys[k].segs[s].segsize, b.keys[k].segs[s].segsize);
      EXPECT_EQ(a.keys[k].segs[s].segdatatype, b.keys[k].segs[s].segdatatype);
    }
  }
  // The text written is read back into the same file: once more gives the same text.
  const std::string again = dir.file("again.kdx");
  ASSERT_EQ(testing::run_main(fdl2kdx_main, {"fdl2kdx", out, again}, &printed), 0) << printed;
  const std::string out2 = dir.file("out2.fdl");
  ASSERT_EQ(testing::run_main(kdx2fdl_main, {"kdx2fdl", again, out2}, &printed), 0);
  std::string t2 = testing::read_text(out2);
  const size_t at = t2.find(again);
  ASSERT_NE(at, std::string::npos);
  t2.replace(at, again.size(), kdx_file);
  EXPECT_EQ(t2, text);
}

TEST(FdlTools, ProgramTextsAndExitCodes) {
  TempDir dir;
  const std::string usage =
      "FDL2KDX V11.024\n\nCommand Format:\n  FDL2KDX fdlfilespec [outfilespec]\n"
      "    fdlfilespec: FDL File name to use for creating file\n"
      "    outfilespec: OPTIONAL File name to create (otherwise from FDL)\n\n";
  const std::string no_name = dir.write("noname.fdl", "RECORD\n SIZE 10\nKEY 0\n SEG0_LENGTH 4\n");
  const std::string bad = dir.write("bad.fdl", "RECORD\n SIZE ten\n");
  struct Case {
    const char* what;
    int (*main)(int, char**);
    std::vector<std::string> args;
    int rc;
    std::string printed;   // exact, or a prefix when it ends in "*"
  };
  const Case cases[] = {
      {"help", fdl2kdx_main, {"fdl2kdx", "-HELP"}, 1, usage},
      {"question mark", fdl2kdx_main, {"fdl2kdx", "-?"}, 1, usage},
      {"no argument", fdl2kdx_main, {"fdl2kdx"}, 1, usage},
      {"empty argument", fdl2kdx_main, {"fdl2kdx", ""}, 1, usage},
      {"missing fdl", fdl2kdx_main, {"fdl2kdx", dir.file("none.fdl")}, 1,
       "FDL2KDX V11.024\n??" + dir.file("none.fdl") + ": file not found\nError in creating file - KDX Errnum = 130\n"},
      {"syntax error", fdl2kdx_main, {"fdl2kdx", bad, dir.file("b.kdx")}, 1,
       "FDL2KDX V11.024\nError in creating file - KDX Errnum = 134\n"},
      {"no name anywhere", fdl2kdx_main, {"fdl2kdx", no_name}, 1, "FDL2KDX V11.024\nError in creating file - KDX Errnum = *"},
      {"no input", kdx2fdl_main, {"kdx2fdl"}, 1, "You must specify an Input File\n"},
      {"no output", kdx2fdl_main, {"kdx2fdl", dir.file("a.kdx")}, 1, "You must specify an Output File\n"},
      {"no such file", kdx2fdl_main, {"kdx2fdl", dir.file("none.kdx"), dir.file("o.fdl")}, 1,
       "??" + dir.file("none.kdx") + ": file not found\nError doing FIX = 26\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string printed;
    EXPECT_EQ(testing::run_main(c.main, c.args, &printed), c.rc);
    if (!c.printed.empty() && c.printed.back() == '*') {
      EXPECT_EQ(printed.rfind(c.printed.substr(0, c.printed.size() - 1), 0), 0u) << printed;
    } else {
      EXPECT_EQ(printed, c.printed);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.fdl")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.kdx")));
}

TEST(FdlTools, OutputFileThatCannotBeCreatedIs24) {
  TempDir dir;
  testing::make_file(dir, dir.file("f.kdx"), 3);
  std::string printed;
  EXPECT_EQ(testing::run_main(kdx2fdl_main, {"kdx2fdl", dir.file("f.kdx"), dir.file("no/such/dir.fdl")}, &printed),
            1);
  EXPECT_EQ(printed, "Error doing FIX = 24\n");
}

TEST(FdlTools, CreateReplacesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("r.kdx");
  testing::make_file(dir, path, 20);
  testing::make_file(dir, path, 0);
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_open(&ctx, path.c_str(), kdx::KDX_MODE_READER, 0), 1u);
  EXPECT_EQ(ctx->plg->totreccnt, 0u);
  EXPECT_EQ(ctx->plg->numkeys, 2u);
  (void)kdx::kdx_close(ctx);
}

}  // namespace
}  // namespace tv::tools
