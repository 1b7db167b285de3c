// The options and typeface dialogs, and the frame's Fonts command (see
// options_dialog.h).
#include "gui/options_dialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "common/app_support.h"
#include "common/settings_file.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/main_frame.h"
#include "gui/native_dialogs.h"
#include "gui/shell_requests.h"
#include "gui/text_measure.h"

namespace tv::gui {

namespace {

// A point size from an edit: a whole number from 1 to 99, else -1.
int point_size_of(const wxString& text) {
  long v = 0;
  wxString t = text;
  if (!t.Trim().Trim(false).ToLong(&v) || v < 1 || v > 99) return -1;
  return static_cast<int>(v);
}

int int_of(const std::string& text, int fallback) {
  try {
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

}  // namespace

OptionsDialog::OptionsDialog(wxWindow* parent, const FontOptions& options, const std::string& read_path,
                             const std::string& write_path)
    : wxDialog(parent, wxID_ANY, "Fonts and PointSizes"), options_(options), started_(options), write_path_(write_path) {
  const std::string size = std::to_string(options.default_point_size);
  auto read = [&](const char* key, const std::string& fallback) {
    std::string v = common::profile_read(read_path, "fonts", key, fallback).substr(0, 31);
    return v.empty() ? fallback : v;
  };
  menu_font_ = menu_font_read_ = wx_text(read("menu font", "Arial"));
  menu_heading_font_ = menu_heading_font_read_ = wx_text(read("menu heading font", "Arial"));
  menu_size_ = menu_size_read_ = int_of(read("menu pointsize", size), options.default_point_size);
  menu_heading_size_ = menu_heading_size_read_ = int_of(read("menu heading pointsize", size), options.default_point_size);

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* sizes = new wxFlexGridSizer(2, 4, 6);
  sizes->Add(new wxStaticText(this, wxID_ANY, "Minimum pointsize for display:"), 0, wxALIGN_CENTRE_VERTICAL);
  min_edit_ = new wxTextCtrl(this, 1037, wxString::Format("%d", options.min_point_size));
  sizes->Add(min_edit_);
  sizes->Add(new wxStaticText(this, wxID_ANY, "Default pointsize for display:"), 0, wxALIGN_CENTRE_VERTICAL);
  default_edit_ = new wxTextCtrl(this, 1044, wxString::Format("%d", options.default_point_size));
  sizes->Add(default_edit_);
  top->Add(sizes, 0, wxALL, 8);
  top->Add(new wxStaticText(this, wxID_ANY, "Change typeface for:"), 0, wxLEFT | wxRIGHT, 8);
  static const struct {
    int id;
    const char* label;
  } kButtons[] = {{1054, "Current Message..."}, {1055, "Screen Input..."},      {1056, "Screen Output..."},
                  {1103, "Menus..."},           {1104, "Menu Headings..."},     {1123, "Dialog Box input..."},
                  {1129, "Dialog Box Display..."}};
  auto* faces = new wxGridSizer(2, 4, 4);
  for (const auto& b : kButtons) {
    faces->Add(new wxButton(this, b.id, b.label), 0, wxEXPAND);
    Bind(wxEVT_BUTTON, [this, id = b.id](wxCommandEvent&) { choose(id); }, b.id);
  }
  top->Add(faces, 0, wxALL | wxEXPAND, 8);
  auto* buttons = new wxStdDialogButtonSizer();
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (accept()) EndModal(wxID_OK);
  }, wxID_OK);
}

void OptionsDialog::choose(int button) {
  auto font_dialog = [this](wxString* face, int* size) {
    if (auto chosen = native_dialogs().choose_font(this, *face, *size)) {
      *face = chosen->first;
      *size = chosen->second;
    }
  };
  auto typefaces = [this](wxString* face) {
    TypefacesDialog dialog(this, *face);
    if (dialog.ShowModal() == wxID_OK) *face = dialog.chosen();
  };
  switch (button) {
    case 1054: font_dialog(&options_.message_font, &options_.message_font_size); break;
    case 1103: font_dialog(&menu_font_, &menu_size_); break;
    case 1104: font_dialog(&menu_heading_font_, &menu_heading_size_); break;
    case 1055: typefaces(&options_.input_font); break;
    case 1056: typefaces(&options_.output_font); break;
    case 1123: typefaces(&options_.dialog_input_font); break;
    case 1129: typefaces(&options_.dialog_display_font); break;
    default: break;
  }
}

bool OptionsDialog::accept() {
  const int min_size = point_size_of(min_edit_->GetValue());
  const int default_size = point_size_of(default_edit_->GetValue());
  if (min_size < 0 || default_size < 0) {
    native_dialogs().message_box(this, "Please enter an integer between 1 and 99.");
    (min_size < 0 ? min_edit_ : default_edit_)->SetFocus();
    return false;
  }
  changes_ = FontChanges{};
  changes_.output_font = options_.output_font != started_.output_font;
  changes_.input_font = options_.input_font != started_.input_font;
  changes_.menu_fonts = menu_font_ != menu_font_read_ || menu_heading_font_ != menu_heading_font_read_ ||
                        menu_size_ != menu_size_read_ || menu_heading_size_ != menu_heading_size_read_;
  changes_.default_size = default_size != started_.default_point_size;
  options_.min_point_size = min_size;
  options_.default_point_size = default_size;
  const std::pair<const char*, std::string> keys[] = {
      {"minimum pointsize", std::to_string(min_size)},
      {"default pointsize", std::to_string(default_size)},
      {"Status Message Font", utf8(options_.message_font)},
      {"input font", utf8(options_.input_font)},
      {"output font", utf8(options_.output_font)},
      {"menu font", utf8(menu_font_)},
      {"menu heading font", utf8(menu_heading_font_)},
      {"dialog input font", utf8(options_.dialog_input_font)},
      {"dialog display font", utf8(options_.dialog_display_font)},
      {"menu pointsize", std::to_string(menu_size_)},
      {"menu heading pointsize", std::to_string(menu_heading_size_)},
  };
  for (const auto& [key, value] : keys) (void)common::profile_write(write_path_, "fonts", key, value);
  return true;
}

TypefacesDialog::TypefacesDialog(wxWindow* parent, const wxString& face)
    : wxDialog(parent, wxID_ANY, "Choose a typeface"), face_(face) {
  list_ = new wxComboBox(this, 1110, "", wxDefaultPosition, wxSize(260, 200), 0, nullptr,
                         wxCB_SIMPLE | wxCB_SORT | wxCB_READONLY);
  for (const wxString& name : native_dialogs().font_families()) {
    bool known = false;
    for (unsigned i = 0; i < list_->GetCount() && !known; ++i) known = list_->GetString(i).IsSameAs(name, false);
    if (!known) list_->Append(name);
  }
  int selected = list_->GetCount() > 0 ? 0 : wxNOT_FOUND;
  for (unsigned i = 0; i < list_->GetCount(); ++i)
    if (list_->GetString(i).Lower().StartsWith(face.Lower())) {
      selected = static_cast<int>(i);
      break;
    }
  if (selected != wxNOT_FOUND) list_->SetSelection(selected);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(list_, 1, wxALL | wxEXPAND, 8);
  auto* buttons = new wxStdDialogButtonSizer();
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 8);
  SetSizerAndFit(top);
}

wxString TypefacesDialog::chosen() const {
  const int i = list_->GetSelection();
  return i == wxNOT_FOUND ? face_ : list_->GetString(static_cast<unsigned>(i));
}

void options$run_dialog(CTRVMainFrame& frame) {
  FontOptions o;
  o.min_point_size = frame.minPointSize;
  o.default_point_size = frame$point_size() > 0 ? frame$point_size() : 10;
  o.message_font = frame.statusFontName;
  o.message_font_size = frame.statusPointSize;
  o.dialog_input_font = frame.dialogInputFontName;
  o.dialog_display_font = frame.dialogDisplayFontName;
  if (frame.view() != nullptr) o.output_font = o.input_font = frame.view()->ConsoleFont().GetFaceName();
  const common::AppTexts& texts = common::app_texts();
  OptionsDialog dialog(&frame, o, texts.user_settings_path, texts.settings_path);
  if (dialog.ShowModal() != wxID_OK) return;
  const FontOptions& n = dialog.options();
  frame.minPointSize = n.min_point_size;
  frame.dialogInputFontName = n.dialog_input_font;
  frame.dialogDisplayFontName = n.dialog_display_font;
  const FontChanges& c = dialog.changes();
  if (c.default_size || c.output_font) {
    // The console font at the new default size in the output face.
    FontState& fonts = font_state();
    if (!n.output_font.empty()) fonts.face = n.output_font;
    fonts.defaultPointSize = n.default_point_size;
    if (!font$initial(frame, n.default_point_size)) native_dialogs().message_box(&frame, "Unable to create new font!");
    fonts.pointSize = fonts.savedPointSize = n.default_point_size;
  } else if (c.input_font && !n.input_font.empty()) {
    (void)font$set_face(frame, n.input_font);
  }
  // The message font follows its name or size.
  if (n.message_font != frame.statusFontName || n.message_font_size != frame.statusPointSize) {
    const wxFont font(wxFontInfo(n.message_font_size).FaceName(n.message_font));
    frame.statusFontName = n.message_font;
    frame.statusPointSize = n.message_font_size;
    if (font.IsOk()) frame.statusFont = font;  // a font that cannot be made keeps the old one
  }
}

}  // namespace tv::gui
