// EDIT at the headless prompt without a display: the program goes to a
// temporary file, the editor named by $VISUAL runs on it (not the window
// program tvdev, even when it is built beside tv4gl), and the edited text
// becomes the program under its old name; EXIT then reports the unsaved edit
// once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EditProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tv4gl_edit_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "ep.tvsrc") << "PRINT \"one\"\nPRINT \"end\"\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs tv4gl -headless at the prompt with the editor script's body and the
  // typed lines; standard output.
  std::string run(const std::string& editor_body, const std::string& input) {
    const fs::path editor = dir_ / "editor.sh";
    std::ofstream(editor) << "#!/bin/sh\n" << editor_body << "\n";
    fs::permissions(editor, fs::perms::owner_all);
    std::ofstream(dir_ / "stdin.txt") << input;
    // No display: the terminal's editor, even with tvdev built beside tv4gl.
    const std::string cmd = "cd '" + dir_.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY VISUAL='" +
                            editor.string() + "' '" TV4GL_PATH "' -headless <stdin.txt >stdout.txt 2>&1";
    const int w = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(w));
    return read_file(dir_ / "stdout.txt");
  }
  fs::path dir_;
};

TEST_F(EditProcessTest, TheEditedTextBecomesTheProgramUnderItsName) {
  const std::string out = run("sed -i 's/one/two/' \"$1\"", "OLD \"ep\"\nRUN\nEDIT\nRUN\nEXIT\nEXIT\n");
  const size_t one = out.find("one\nend\n");
  const size_t two = out.find("two\nend\n");
  ASSERT_NE(one, std::string::npos) << out;
  ASSERT_NE(two, std::string::npos) << out;
  EXPECT_LT(one, two);
  // RUN shows the program's name: still ep.tvsrc, not the temporary file's.
  EXPECT_EQ(out.find("tv4gl_program_"), std::string::npos) << out;
  EXPECT_NE(out.find("ep.tvsrc\ntwo"), std::string::npos) << out;
  EXPECT_NE(out.find("Program edited, but not saved or replaced"), std::string::npos) << out;
  EXPECT_EQ(read_file(dir_ / "ep.tvsrc"), "PRINT \"one\"\nPRINT \"end\"\n");  // the file itself is untouched
}

TEST_F(EditProcessTest, AnEditorThatChangesNothingKeepsTheProgram) {
  const std::string out = run("true", "OLD \"ep\"\nEDIT\nRUN\nEXIT\nEXIT\n");
  EXPECT_NE(out.find("one\nend\n"), std::string::npos) << out;
}

}  // namespace
