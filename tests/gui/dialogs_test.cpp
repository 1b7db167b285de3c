// The colour, options and typeface dialogs with the platform's dialogs
// answered by the test: a swatch's edge opens the chooser, OK stores and
// writes the colours and reports the kinds changed; the options' OK writes
// the eleven keys, refuses a point size outside 1 to 99, and a cancelled
// font dialog keeps the menu font; the typeface list is sorted, without
// duplicates, and starts at the current face.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "common/app_support.h"
#include "channels/sarray.h"
#include "common/settings_file.h"
#include "gui/colors_dialog.h"
#include "gui/console_colors.h"
#include "gui/native_dialogs.h"
#include "gui/options_dialog.h"
#include "gui/window_test_support.h"

namespace tv::gui {
namespace {

class FakeDialogs : public NativeDialogs {
 public:
  std::optional<wxColour> colour;
  std::optional<std::pair<wxString, int>> font;
  std::vector<wxString> families;
  std::vector<wxString> messages;
  int colour_asked = 0;
  std::optional<wxColour> choose_colour(wxWindow*, const wxColour&) override {
    ++colour_asked;
    return colour;
  }
  std::optional<std::pair<wxString, int>> choose_font(wxWindow*, const wxString&, int) override { return font; }
  void message_box(wxWindow*, const wxString& text) override { messages.push_back(text); }
  void about_box(wxWindow*, const AboutTexts&) override {}
  std::vector<wxString> font_families() override { return families; }
  bool print(wxWindow*, wxPrintout&, wxPrintDialogData&, bool) override { return false; }
  bool page_setup(wxWindow*, wxPageSetupDialogData&) override { return false; }
};

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tv_dialogs_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/tv4gl_user.ini";
    saved_ = common::app_texts();
    common::app_texts().settings_path = path_;
    common::app_texts().user_settings_path = path_;
    colors$load(path_);
    set_native_dialogs(&fake_);
  }
  void TearDown() override {
    set_native_dialogs(nullptr);
    common::app_texts() = saved_;
    std::filesystem::remove_all(dir_);
    pump_events();
  }
  std::string file() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  FakeDialogs fake_;
  std::string dir_, path_;
  common::AppTexts saved_;
};

TEST_F(Dialogs, SwatchEdgeOpensTheChooserAndOkStoresTheColour) {
  fake_.colour = wxColour(1, 2, 3);
  auto* d = new ColorsDialog(nullptr);
  d->Show();
  pump_events();
  const wxRect r = d->swatch(35)->GetScreenRect();
  EXPECT_TRUE(d->press_at(r.GetBottomRight()));  // the edge pixel counts
  EXPECT_EQ(fake_.colour_asked, 1);
  EXPECT_EQ(d->working(35), 0x030201u);
  EXPECT_NE(channels::color_table()[35], 0x030201u);  // not before OK
  d->accept();
  EXPECT_EQ(channels::color_table()[35], 0x030201u);
  EXPECT_EQ(common::profile_read(path_, "colors", "visited anchor text", ""), "010203");
  EXPECT_FALSE(d->console_colours_changed() || d->active_title_changed() || d->inactive_title_changed());
  d->Destroy();
}

TEST_F(Dialogs, ChangeFlagsByColour) {
  struct Case {
    int index;
    bool console, active, inactive;
  } cases[] = {{19, false, false, false}, {5, true, false, false}, {14, true, false, false},
               {2, false, true, false},   {3, false, false, true}};
  fake_.colour = wxColour(9, 9, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    auto* d = new ColorsDialog(nullptr);
    d->Show();
    pump_events();
    ASSERT_TRUE(d->press_at(d->swatch(c.index)->GetScreenRect().GetPosition()));
    EXPECT_EQ(d->console_colours_changed(), c.console);
    EXPECT_EQ(d->active_title_changed(), c.active);
    EXPECT_EQ(d->inactive_title_changed(), c.inactive);
    d->Destroy();  // cancelled: the table keeps its colour
    EXPECT_NE(channels::color_table()[c.index], 0x090909u);
  }
}

FontOptions some_options() {
  FontOptions o;
  o.min_point_size = 6;
  o.default_point_size = 10;
  o.message_font = "Arial Black";
  o.input_font = "courier new";
  o.output_font = "courier new";
  o.dialog_input_font = "courier new";
  o.dialog_display_font = "Arial";
  return o;
}

TEST_F(Dialogs, OptionsOkWithoutChangesWritesTheElevenKeys) {
  OptionsDialog d(nullptr, some_options(), path_, path_);
  ASSERT_TRUE(d.accept());
  EXPECT_EQ(file(),
            "[fonts]\nminimum pointsize=6\ndefault pointsize=10\nStatus Message Font=Arial Black\n"
            "input font=courier new\noutput font=courier new\nmenu font=Arial\nmenu heading font=Arial\n"
            "dialog input font=courier new\ndialog display font=Arial\nmenu pointsize=10\n"
            "menu heading pointsize=10\n");
  const FontChanges& c = d.changes();
  EXPECT_FALSE(c.output_font || c.input_font || c.menu_fonts || c.default_size);
}

TEST_F(Dialogs, OptionsRefuseAPointSizeOutsideOneTo99) {
  for (const char* bad : {"0", "100", "abc", ""}) {
    SCOPED_TRACE(bad);
    OptionsDialog d(nullptr, some_options(), path_, path_);
    d.default_size_edit()->SetValue(bad);
    EXPECT_FALSE(d.accept());
    EXPECT_EQ(file(), "");  // nothing written
  }
  EXPECT_EQ(fake_.messages.size(), 4u);
  OptionsDialog d(nullptr, some_options(), path_, path_);
  d.default_size_edit()->SetValue("12");
  ASSERT_TRUE(d.accept());
  EXPECT_TRUE(d.changes().default_size);
  EXPECT_EQ(common::profile_read(path_, "fonts", "default pointsize", ""), "12");
}

TEST_F(Dialogs, CancelledFontDialogKeepsTheMenuFont) {
  ASSERT_EQ(common::profile_write(path_, "fonts", "menu font", "DejaVu Serif"), 0);
  ASSERT_EQ(common::profile_write(path_, "fonts", "menu pointsize", "14"), 0);
  OptionsDialog d(nullptr, some_options(), path_, path_);
  fake_.font.reset();
  d.choose(1103);
  EXPECT_EQ(d.menu_font(), "DejaVu Serif");
  EXPECT_EQ(d.menu_size(), 14);
  fake_.font = std::make_pair(wxString("DejaVu Sans"), 9);
  d.choose(1103);
  ASSERT_TRUE(d.accept());
  EXPECT_TRUE(d.changes().menu_fonts);
  EXPECT_EQ(common::profile_read(path_, "fonts", "menu font", ""), "DejaVu Sans");
  EXPECT_EQ(common::profile_read(path_, "fonts", "menu pointsize", ""), "9");
}

TEST_F(Dialogs, TypefaceListIsSortedWithoutDuplicatesAndStartsAtTheFace) {
  fake_.families = {"Liberation Serif", "DejaVu Sans Mono", "dejavu sans", "DejaVu Sans", "Bitstream"};
  TypefacesDialog d(nullptr, "dejavu sans m");
  wxComboBox* list = d.list();
  ASSERT_EQ(list->GetCount(), 4u);  // "DejaVu Sans" once, whatever its case
  EXPECT_EQ(list->GetString(0), "Bitstream");
  EXPECT_EQ(d.chosen(), "DejaVu Sans Mono");  // a family named after another is listed too
  TypefacesDialog first(nullptr, "nothing like it");
  EXPECT_EQ(first.chosen(), "Bitstream");
  fake_.families.clear();
  TypefacesDialog empty(nullptr, "courier new");
  EXPECT_EQ(empty.chosen(), "courier new");
}

}  // namespace
}  // namespace tv::gui
