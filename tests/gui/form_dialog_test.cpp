// The form dialog box on the frame's request 7087: the windows it makes sit
// where the layout placed their entries; the answer is written in element
// order from the controls' states (a radio group answers its checked
// button, a check box "0" or "1", a list its selected values, the clicked
// submit button its VALUE, hidden fields their VALUE), cut to the room and
// never holding the pair separator; a VALID refusal keeps the dialog up and
// writes nothing; Reset restores the elements' values; %order chains Tab
// through the named controls and the submit buttons; texts and defaults are
// shown as plain text; the standard Exit button ends with _EXIT and no answer.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <optional>
#include <string>
#include <vector>

#include "builtins/program_state.h"
#include "console/markup_dialog.h"
#include "gui/form_controls.h"
#include "gui/form_dialog.h"
#include "gui/frame_fixture.h"
#include "gui/native_dialogs.h"

namespace tv::gui {
namespace {

class FormDialogTest : public FrameTest {
 protected:
  // Parses the markup, applies the defaults and sends 7087 as the interpreter would.
  CDialogBox* Show(const std::string& markup, const std::string& defaults = "", size_t room = 4096) {
    form_ = console::FormHead{};
    (void)console::markup$parse_form(form_, markup);
    console::markup$apply_defaults(form_, defaults);
    answer_.clear();
    request_ = console::FormDialogRequest{};
    request_.form = &form_;
    request_.answer = &answer_;
    request_.capacity = room;
    builtins::input_flags() = builtins::InputFlags{};
    request(7087, 0, address(&request_));
    pump_events();
    return form_dialog();
  }
  void TearDown() override {
    if (CDialogBox* d = form_dialog()) d->Destroy();
    pump_events();
    FrameTest::TearDown();
  }
  // The entry of the element named `name` (the first one), or null.
  static ControlEntry* Named(CDialogBox* d, const std::string& name, int type = 0) {
    for (auto& e : d->controls().controls)
      if (e->elem != nullptr && e->elem->name == name && (type == 0 || e->type() == type)) return e.get();
    return nullptr;
  }
  template <typename T>
  static T* Window(ControlEntry* e) {
    return e != nullptr ? dynamic_cast<T*>(entry_window(*e)) : nullptr;
  }
  // The dialog ended: 7089 ran (it comes as a call after the end).
  bool Ended() {
    return pump_until([] { return form_dialog() == nullptr || !form_dialog$accepts_input(); }, 5000);
  }

  console::FormHead form_;
  std::string answer_;
  console::FormDialogRequest request_;
};

constexpr char kSep = console::kAnswerSeparator;

const char* const kSample =
    "<TARVEX TITLE='Sample'><FORM>Name <INPUT NAME=who SIZE=20> Code <INPUT TYPE=password NAME=pw>"
    "<BR>Rush <INPUT TYPE=checkbox NAME=rush CHECKED>"
    "<BR><INPUT TYPE=radio NAME=size VALUE=small CHECKED>small <INPUT TYPE=radio NAME=size VALUE=large>large"
    "<BR><SELECT NAME=colour><OPTION>red<OPTION SELECTED>green<OPTION VALUE=b>blue</SELECT>"
    "<SELECT NAME=pick MULTIPLE SIZE=3><OPTION>one<OPTION>two<OPTION>three</SELECT>"
    "<BR><TEXTAREA NAME=notes ROWS=3 COLS=20>first</TEXTAREA><INPUT TYPE=hidden NAME=hide VALUE=h1>"
    "<BR><INPUT TYPE=submit NAME=done VALUE=OK><INPUT TYPE=submit NAME=other VALUE=Later></FORM></TARVEX>";

TEST_F(FormDialogTest, WindowsSitWhereTheLayoutPlacedThem) {
  CDialogBox* d = Show(kSample);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetTitle(), "Sample");
  int windows = 0;
  for (auto& e : d->controls().controls) {
    wxWindow* w = entry_window(*e);
    if (w == nullptr || e->control->kind == ControlKind::colour_block) continue;
    ++windows;
    const wxPoint at = d->canvas()->CalcUnscrolledPosition(w->GetPosition());
    EXPECT_EQ(at.x, e->rect.left) << "type " << e->type() << " id " << e->id;
    EXPECT_EQ(at.y, e->rect.top) << "type " << e->type() << " id " << e->id;
    EXPECT_EQ(w->GetSize().x, e->rect.width()) << "type " << e->type();
    // A drop-down's rectangle holds its dropped list; the window is its edit part.
    const int height = e->control->kind == ControlKind::combo && e->edit_height > 0 ? e->edit_height : e->rect.height();
    EXPECT_EQ(w->GetSize().y, height) << "type " << e->type();
  }
  EXPECT_GE(windows, 12);
  // The first field is left of the second, the check box on a later line.
  ControlEntry* who = Named(d, "who");
  ControlEntry* pw = Named(d, "pw");
  ControlEntry* rush = Named(d, "rush");
  ASSERT_TRUE(who && pw && rush);
  EXPECT_LT(who->rect.right, pw->rect.left);
  EXPECT_GE(rush->rect.top, who->rect.bottom);
}

TEST_F(FormDialogTest, AnswerInElementOrderWithTheClickedButton) {
  CDialogBox* d = Show(kSample);
  ASSERT_NE(d, nullptr);
  Window<wxTextCtrl>(Named(d, "who"))->ChangeValue("Carl");
  Window<wxTextCtrl>(Named(d, "pw"))->ChangeValue("secret");
  Window<wxCheckBox>(Named(d, "rush"))->SetValue(false);
  ControlEntry* large = nullptr;
  for (auto& e : d->controls().controls)
    if (e->type() == DB_RADIO && e->elem->text == "large") large = e.get();
  ASSERT_NE(large, nullptr);
  d->ControlCommand(*large);  // a click selects it in its group
  Window<wxChoice>(Named(d, "colour"))->SetSelection(2);
  auto* pick = Window<wxListBox>(Named(d, "pick"));
  ASSERT_NE(pick, nullptr);
  pick->SetSelection(0);
  pick->SetSelection(2);
  ControlEntry* later = Named(d, "other");
  ASSERT_NE(later, nullptr);
  d->ControlCommand(*later);
  ASSERT_TRUE(Ended());
  const std::string expected = std::string("who=Carl") + kSep + "pw=secret" + kSep + "rush=0" + kSep + "size=large" +
                               kSep + "colour=b" + kSep + "pick=one\nthree" + kSep + "notes=first" + kSep +
                               "hide=h1" + kSep + "other=Later";
  EXPECT_EQ(answer_, expected);
}

TEST_F(FormDialogTest, EnterSubmitsWithoutAButtonAndCutsToTheRoom) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a VALUE='12345'></FORM></TARVEX>", "", 5);
  ASSERT_NE(d, nullptr);
  d->OnOK();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, "a=123");
}

TEST_F(FormDialogTest, TheSeparatorNeverEntersAValue) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a> B <INPUT NAME=b></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  Window<wxTextCtrl>(Named(d, "a"))->ChangeValue(std::string("x") + kSep + "b=evil");
  d->OnOK();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, std::string("a=xb=evil") + kSep + "b=");
}

TEST_F(FormDialogTest, ValidRefusalKeepsTheDialogUp) {
  CDialogBox* d = Show("<TARVEX><FORM>Qty <INPUT NAME=qty VALID='INTEGER'></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  auto* qty = Window<wxTextCtrl>(Named(d, "qty"));
  qty->ChangeValue("abc");
  d->OnOK();
  pump_events();
  EXPECT_EQ(form_dialog(), d);
  EXPECT_TRUE(form_dialog$accepts_input());
  EXPECT_EQ(answer_, "");
  qty->ChangeValue("42");
  d->OnOK();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, "qty=42");
}

TEST_F(FormDialogTest, ResetRestoresTheElementsValues) {
  CDialogBox* d = Show(kSample, "who=Ann");
  ASSERT_NE(d, nullptr);
  auto* who = Window<wxTextCtrl>(Named(d, "who"));
  EXPECT_EQ(who->GetValue(), "Ann");
  who->ChangeValue("changed");
  Window<wxCheckBox>(Named(d, "rush"))->SetValue(false);
  d->ResetValues();
  EXPECT_EQ(who->GetValue(), "Ann");
  EXPECT_TRUE(Window<wxCheckBox>(Named(d, "rush"))->GetValue());
}

TEST_F(FormDialogTest, TextsAndDefaultsArePlainText) {
  CDialogBox* d = Show("<TARVEX><FORM>Fish &amp; chips <INPUT NAME=a></FORM></TARVEX>", "a=<B>bold</B> &amp;");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Window<wxTextCtrl>(Named(d, "a"))->GetValue(), "<B>bold</B> &amp;");
  bool found = false;
  for (auto& e : d->controls().controls)
    if (auto* s = dynamic_cast<wxStaticText*>(entry_window(*e)); s != nullptr && s->GetLabelText().Contains("chips")) {
      EXPECT_EQ(s->GetLabelText(), "Fish & chips ");
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST_F(FormDialogTest, OrderChainsTabThroughTheNamedControlsAndTheSubmitButtons) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a> B <INPUT NAME=b> C <INPUT NAME=c></FORM></TARVEX>",
                       std::string("%order=c, a"));
  ASSERT_NE(d, nullptr);
  ControlEntry* head = d->controls().tab_head;
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->elem->name, "c");
  EXPECT_EQ(head->next_tab->elem->name, "a");
  EXPECT_EQ(head->next_tab->next_tab->type(), DB_SUBMIT);
  // The chain is circular.
  ControlEntry* e = head;
  int n = 0;
  do {
    e = e->next_tab;
    ++n;
  } while (e != head && n < 20);
  EXPECT_EQ(e, head);
}

TEST_F(FormDialogTest, ExitButtonSetsTheFlagAndAnswersNothing) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a VALUE=x></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  ControlEntry* exit = nullptr;
  for (auto& e : d->controls().controls)
    if (e->id == 1059) exit = e.get();
  ASSERT_NE(exit, nullptr);
  d->ControlCommand(*exit);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, "");
  EXPECT_EQ(builtins::input_flags().exit, 1);
  EXPECT_EQ(builtins::input_flags().back, 0);
}

// The window of the static whose text is `text`, or null.
wxWindow* StaticWindow(CDialogBox* d, const std::string& text) {
  for (auto& e : d->controls().controls)
    if (e->type() == DB_STATIC && e->text == text) return entry_window(*e);
  return nullptr;
}

TEST_F(FormDialogTest, AClickOnASortMarkerMovesTheRowsWindows) {
  CDialogBox* d = Show(
      "<TARVEX><FORM><TABLE BORDER=1><TR><TH SORT>Fruit</TH><TH SORT>Qty</TH></TR>"
      "<TR><TD>pear</TD><TD>3</TD></TR><TR><TD>apple</TD><TD>12</TD></TR><TR><TD>fig</TD><TD>7</TD></TR>"
      "</TABLE></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  std::vector<ControlEntry*> markers;
  for (auto& e : d->controls().controls)
    if (e->control && e->control->kind == ControlKind::sort_marker) markers.push_back(e.get());
  ASSERT_EQ(markers.size(), 2u);
  wxWindow* pear = StaticWindow(d, "pear");
  wxWindow* apple = StaticWindow(d, "apple");
  wxWindow* fig = StaticWindow(d, "fig");
  ASSERT_TRUE(pear && apple && fig);
  EXPECT_LT(pear->GetPosition().y, apple->GetPosition().y);
  d->ImageClicked(*markers[0]);  // by fruit, ascending
  pump_events();
  EXPECT_LT(apple->GetPosition().y, fig->GetPosition().y);
  EXPECT_LT(fig->GetPosition().y, pear->GetPosition().y);
  // Every window is where its entry now is.
  for (auto& e : d->controls().controls) {
    wxWindow* w = entry_window(*e);
    if (w == nullptr || e->control->kind == ControlKind::colour_block) continue;
    const wxPoint at = d->canvas()->CalcUnscrolledPosition(w->GetPosition());
    EXPECT_EQ(at.y, e->rect.top) << "type " << e->type() << " text " << e->text;
  }
  d->ImageClicked(*markers[1]);  // by quantity, by value: 3, 7, 12
  pump_events();
  EXPECT_LT(pear->GetPosition().y, fig->GetPosition().y);
  EXPECT_LT(fig->GetPosition().y, apple->GetPosition().y);
}

TEST_F(FormDialogTest, ACancelOfTheRequestsTakesTheDialogAlong) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a VALUE=x></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  form_dialog$cancel();
  EXPECT_EQ(form_dialog(), nullptr);
  EXPECT_FALSE(form_dialog$accepts_input());
  pump_events();
  EXPECT_EQ(answer_, "");
}

TEST_F(FormDialogTest, AFieldWithOnchangeSubmitsWhenItsTextChanged) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a ONCHANGE='submit()'> B <INPUT NAME=b></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  ControlEntry* a = Named(d, "a");
  ControlEntry* b = Named(d, "b");
  ASSERT_TRUE(a && b);
  d->ControlFocus(*a, true);
  d->ControlFocus(*a, false, entry_window(*b));  // unchanged: the dialog stays up
  pump_events();
  EXPECT_TRUE(form_dialog$accepts_input());
  d->ControlFocus(*a, true);
  Window<wxTextCtrl>(a)->ChangeValue("new");
  d->ControlFocus(*a, false, entry_window(*b));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, std::string("a=new") + kSep + "b=");
}

TEST_F(FormDialogTest, AFieldTakingTheFocusIsScrolledIntoView) {
  std::string markup = "<TARVEX HEIGHT=200><FORM>";
  for (int i = 0; i < 30; ++i) markup += "F" + std::to_string(i) + " <INPUT NAME=f" + std::to_string(i) + "><BR>";
  markup += "</FORM></TARVEX>";
  CDialogBox* d = Show(markup);
  ASSERT_NE(d, nullptr);
  ControlEntry* last = Named(d, "f29");
  ASSERT_NE(last, nullptr);
  int x = 0, y = 0;
  d->canvas()->GetViewStart(&x, &y);
  EXPECT_EQ(y, 0);
  d->FocusEntry(*last);
  pump_events();
  d->canvas()->GetViewStart(&x, &y);
  EXPECT_GT(y, 0);
  const wxRect r = entry_window(*last)->GetRect();
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.GetBottom(), d->canvas()->GetClientSize().y);
}

TEST_F(FormDialogTest, AKeyWithTheHelpRoleEndsWithoutAnAnswer) {
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a VALUE=x></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->HandleKey(172));  // F1
  ASSERT_TRUE(Ended());
  EXPECT_EQ(answer_, "");
  EXPECT_EQ(request_.last_key, 172);
}

TEST_F(FormDialogTest, APersistingFormIsRefilledInPlace) {
  CDialogBox* d = Show("<TARVEX PERSIST><FORM>A <INPUT NAME=a VALUE=one></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  d->OnOK();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(form_dialog(), d);  // still up, its buttons disabled
  console::FormHead second;
  (void)console::markup$parse_form(second, "<TARVEX PERSIST><FORM>B <INPUT NAME=b VALUE=two></FORM></TARVEX>");
  std::string answer;
  console::FormDialogRequest r;
  r.form = &second;
  r.answer = &answer;
  r.capacity = 100;
  request(7087, 0, address(&r));
  pump_events();
  EXPECT_EQ(form_dialog(), d);
  ASSERT_NE(Named(d, "b"), nullptr);
  EXPECT_EQ(Named(d, "a"), nullptr);
  d->OnCancel();  // a cancel ends a persisting dialog for good
  ASSERT_TRUE(pump_until([] { return form_dialog() == nullptr; }, 5000));
  EXPECT_EQ(answer, "");
}

TEST_F(FormDialogTest, AMissingPictureShowsTheMarker) {
  CDialogBox* d = Show("<TARVEX><FORM>P <IMG SRC='no-such-picture.png'> A <INPUT NAME=a></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  bool marker = false;
  for (auto& e : d->controls().controls)
    if (auto* c = dynamic_cast<WxFormControl*>(e->control.get()); c != nullptr && e->type() == DB_IMG)
      marker = c->picture_missing && c->picture.IsOk() && e->rect.width() > 0;
  EXPECT_TRUE(marker);
}

// The message boxes of the length limit, answered by the test.
class CountingDialogs : public NativeDialogs {
 public:
  std::vector<wxString> messages;
  std::optional<wxColour> choose_colour(wxWindow*, const wxColour&) override { return std::nullopt; }
  std::optional<std::pair<wxString, int>> choose_font(wxWindow*, const wxString&, int) override { return std::nullopt; }
  void message_box(wxWindow*, const wxString& text) override { messages.push_back(text); }
  void about_box(wxWindow*, const AboutTexts&) override {}
  std::vector<wxString> font_families() override { return {}; }
  bool print(wxWindow*, wxPrintout&, wxPrintDialogData&, bool) override { return false; }
  bool page_setup(wxWindow*, wxPageSetupDialogData&) override { return false; }
};

TEST_F(FormDialogTest, TheLengthLimitRefusesTypingAndPastingBeyondIt) {
  CountingDialogs boxes;
  set_native_dialogs(&boxes);
  CDialogBox* d = Show("<TARVEX><FORM>A <INPUT NAME=a MAXLENGTH=5></FORM></TARVEX>");
  ASSERT_NE(d, nullptr);
  auto* a = Window<wxTextCtrl>(Named(d, "a"));
  ASSERT_NE(a, nullptr);
  d->Raise();
  a->SetFocus();
  pump_until([a] { return wxWindow::FindFocus() == a; }, 3000);
  wxUIActionSimulator sim;
  sim.Text("abcdef");
  pump_until([a] { return a->GetValue().length() >= 5; }, 5000);
  pump_events();
  EXPECT_EQ(a->GetValue(), "abcde");
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0], "Too many characters!");
  sim.Char(WXK_BACK);
  pump_until([a] { return a->GetValue().length() == 4; }, 5000);
  EXPECT_EQ(a->GetValue(), "abcd");
  // Four characters, two of them selected: three more would exceed the limit.
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject("xyz"));
    wxTheClipboard->Close();
  }
  a->SetSelection(1, 3);
  a->Paste();
  pump_events();
  EXPECT_EQ(a->GetValue(), "abcd");
  ASSERT_EQ(boxes.messages.size(), 2u);
  EXPECT_EQ(boxes.messages[1], "Too Many Characters!");
  set_native_dialogs(nullptr);
}

TEST_F(FormDialogTest, ASelectionRectangleCopiesTheTextsItCovers) {
  CDialogBox* d = Show("<TARVEX><FORM><INPUT NAME=a VALUE=one SIZE=6> <INPUT NAME=b VALUE=two SIZE=6><BR>"
                       "<INPUT NAME=c VALUE=three SIZE=6> <INPUT TYPE=password NAME=p VALUE=secret SIZE=6></FORM>"
                       "</TARVEX>");
  ASSERT_NE(d, nullptr);
  ControlEntry* p = Named(d, "p");
  ControlEntry* b = Named(d, "b");
  ASSERT_TRUE(p && b);
  d->Raise();
  pump_events();
  const wxPoint from = d->canvas()->ClientToScreen(wxPoint(1, 1));
  const wxPoint to = d->canvas()->ClientToScreen(
      d->canvas()->CalcScrolledPosition(wxPoint(std::max(p->rect.right, b->rect.right) + 2, p->rect.bottom + 2)));
  wxUIActionSimulator sim;
  sim.MouseMove(from);
  pump_events();
  sim.MouseDown();
  pump_events();
  sim.MouseMove(to);
  pump_events();
  sim.MouseUp();
  pump_events();
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject("nothing yet"));
    wxTheClipboard->Close();
  }
  EXPECT_TRUE(d->CopySelection());
  wxString copied;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    (void)wxTheClipboard->GetData(data);
    copied = data.GetText();
    wxTheClipboard->Close();
  }
  // Two fields of a line joined by the blank between them, the lines by a
  // line feed; the blank after "three" is a text of its own; the password stays out.
  EXPECT_EQ(copied, "one two\nthree ");
  // The rectangle is gone: a second copy does nothing.
  EXPECT_FALSE(d->CopySelection());
}

}  // namespace
}  // namespace tv::gui
