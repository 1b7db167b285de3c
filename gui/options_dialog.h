// The Fonts command's dialogs: OptionsDialog ("Fonts and PointSizes"), which
// edits the console's minimum and default point sizes (whole numbers 1 to
// 99) and the typefaces of the message line, screen input and output, menus,
// menu headings and form dialogs, and writes them to section "fonts" of the
// settings file; and TypefacesDialog ("Choose a typeface"), the sorted list
// of installed font families. The font dialog and the family list come
// through NativeDialogs. Window thread only.
#pragma once

#include <string>

#include <wx/dialog.h>

class wxComboBox;
class wxTextCtrl;

namespace tv::gui {

// What the options dialog edits.
struct FontOptions {
  int min_point_size = 6;
  int default_point_size = 10;
  wxString message_font;
  int message_font_size = 12;
  wxString input_font;
  wxString output_font;
  wxString dialog_input_font;
  wxString dialog_display_font;
};

// What OK changed, against the values the dialog started from.
struct FontChanges {
  bool output_font = false;
  bool input_font = false;
  bool menu_fonts = false;  // a menu or heading face or size
  bool default_size = false;
};

class OptionsDialog : public wxDialog {
 public:
  // read_path: the per-user settings file (the menu fonts are read from
  // it); write_path: the settings file OK writes.
  OptionsDialog(wxWindow* parent, const FontOptions& options, const std::string& read_path,
                const std::string& write_path);

  // The buttons' typeface choices: 1054 message, 1103 menus, 1104 menu
  // headings (the font dialog); 1055 input, 1056 output, 1123 and 1129 the
  // form dialogs' fonts (the typeface list).
  void choose(int button);
  // OK: false when a point size is not a whole number from 1 to 99 (a
  // message says so and the dialog stays); else the options are stored,
  // the eleven keys written and the changes noted.
  bool accept();

  const FontOptions& options() const { return options_; }
  const FontChanges& changes() const { return changes_; }
  wxTextCtrl* min_size_edit() const { return min_edit_; }
  wxTextCtrl* default_size_edit() const { return default_edit_; }
  const wxString& menu_font() const { return menu_font_; }
  int menu_size() const { return menu_size_; }

 private:
  FontOptions options_;
  FontOptions started_;
  std::string write_path_;
  wxTextCtrl* min_edit_ = nullptr;
  wxTextCtrl* default_edit_ = nullptr;
  wxString menu_font_, menu_heading_font_;
  int menu_size_ = 10, menu_heading_size_ = 10;
  wxString menu_font_read_, menu_heading_font_read_;
  int menu_size_read_ = 10, menu_heading_size_read_ = 10;
  FontChanges changes_;
};

class TypefacesDialog : public wxDialog {
 public:
  // face: the name the list starts at (the first entry beginning with it,
  // ignoring case, else the first entry).
  TypefacesDialog(wxWindow* parent, const wxString& face);
  wxComboBox* list() const { return list_; }
  // The selected name, or the starting face when the list is empty.
  wxString chosen() const;

 private:
  wxComboBox* list_ = nullptr;
  wxString face_;
};

}  // namespace tv::gui
