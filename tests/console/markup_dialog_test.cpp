// The markup dialog's interpreter side with a bridge played by the test: the
// form sent with request 7087 is the parsed text (trailing blanks, line feeds
// and NULs trimmed) with the defaults applied; the window side's answer is
// cut to the room and its last key becomes the terminator; a form stays
// readable for 20 showings; with the headless bridge the answer is empty.
#include <gtest/gtest.h>

#include <string>

#include "console/markup_dialog.h"
#include "interp/window_bridge.h"

namespace tv::console {
namespace {

// Answers 7087 as a dialog would: records the form, writes the answer.
class AnsweringBridge final : public interp::WindowBridge {
 public:
  std::string reply = "a=typed";
  int32_t key = 13;
  int requests = 0;
  const FormHead* form = nullptr;
  uint32_t send_to_window_thread(uint32_t message, uint64_t, uint64_t lparam) override {
    if (message != 7087) return 0;
    ++requests;
    auto* r = reinterpret_cast<FormDialogRequest*>(lparam);
    form = r->form;
    *r->answer = reply;
    r->last_key = key;
    return 0;
  }
  bool on_window_thread() const override { return false; }
  int run() override { return 0; }
};

class MarkupDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = interp::window_bridge();
    interp::set_window_bridge(&bridge_);
  }
  void TearDown() override { interp::set_window_bridge(saved_); }
  AnsweringBridge bridge_;
  interp::WindowBridge* saved_ = nullptr;
};

TEST_F(MarkupDialogTest, TheFormCarriesTheDefaultsAndTheAnswerComesBack) {
  std::string answer = "old";
  int32_t terminator = 0;
  bridge_.key = 172;
  const std::string markup = "<TARVEX TITLE=T><FORM>A <INPUT NAME=a VALUE=x> B <INPUT NAME=b></FORM></TARVEX> \n\t";
  ASSERT_EQ(run_markup_dialog(answer, 100, markup, std::string("b=given"), terminator), 0);
  EXPECT_EQ(bridge_.requests, 1);
  EXPECT_EQ(answer, "a=typed");
  EXPECT_EQ(terminator, 172);
  ASSERT_NE(bridge_.form, nullptr);
  EXPECT_EQ(bridge_.form->title, "T");
  std::string b;
  for (const FormElem& e : bridge_.form->elements)
    if (e.name == "b") b = e.text;
  EXPECT_EQ(b, "given");
}

TEST_F(MarkupDialogTest, TheAnswerIsCutToTheRoom) {
  std::string answer;
  int32_t terminator = 0;
  bridge_.reply = "a=0123456789";
  ASSERT_EQ(run_markup_dialog(answer, 5, "<TARVEX><FORM><INPUT NAME=a></FORM></TARVEX>", "", terminator), 0);
  EXPECT_EQ(answer, "a=012");
}

TEST_F(MarkupDialogTest, AFormStaysForTwentyShowings) {
  std::string answer;
  int32_t terminator = 0;
  ASSERT_EQ(run_markup_dialog(answer, 10, "<TARVEX TITLE=first><FORM></FORM></TARVEX>", "", terminator), 0);
  const FormHead* first = markup_dialog$latest();
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 19; ++i) ASSERT_EQ(run_markup_dialog(answer, 10, "<TARVEX><FORM></FORM></TARVEX>", "", terminator), 0);
  // Nineteen later showings leave the first form as it was.
  EXPECT_EQ(first->title, "first");
}

TEST(MarkupDialogHeadless, TheAnswerIsEmpty) {
  interp::HeadlessBridge headless;
  interp::WindowBridge* saved = interp::window_bridge();
  interp::set_window_bridge(&headless);
  std::string answer = "left over";
  int32_t terminator = 0;
  EXPECT_EQ(run_markup_dialog(answer, 10, "<TARVEX><FORM><INPUT NAME=a VALUE=x></FORM></TARVEX>", "", terminator), 0);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(terminator, 13);
  interp::set_window_bridge(saved);
}

}  // namespace
}  // namespace tv::console
