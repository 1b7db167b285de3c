// The toolkit's dialogs behind NativeDialogs (see native_dialogs.h).
#include "gui/native_dialogs.h"

#include <wx/colordlg.h>
#include <wx/fontdlg.h>
#include <wx/fontenum.h>
#include <wx/msgdlg.h>
#include <wx/printdlg.h>

namespace tv::gui {

namespace {

class ToolkitDialogs final : public NativeDialogs {
 public:
  std::optional<wxColour> choose_colour(wxWindow* parent, const wxColour& initial) override {
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(initial);
    wxColourDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return dialog.GetColourData().GetColour();
  }
  std::optional<std::pair<wxString, int>> choose_font(wxWindow* parent, const wxString& face, int points) override {
    wxFontData data;
    data.SetInitialFont(wxFont(wxFontInfo(points).FaceName(face)));
    wxFontDialog dialog(parent, data);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    const wxFont chosen = dialog.GetFontData().GetChosenFont();
    return std::make_pair(chosen.GetFaceName(), chosen.GetPointSize());
  }
  void message_box(wxWindow* parent, const wxString& text) override {
    wxMessageBox(text, "Tarvex 4GL", wxOK, parent);
  }
  void about_box(wxWindow* parent, const AboutTexts& t) override {
    wxString text = t.product + "\nVersion " + t.version + "\nBuild " + t.build;
    if (!t.legal.empty()) text += "\n\n" + t.legal;
    if (!t.support.empty()) text += "\n\n" + t.support;
    wxMessageBox(text, "About " + t.product, wxOK | wxICON_INFORMATION, parent);
  }
  std::vector<wxString> font_families() override {
    const wxArrayString names = wxFontEnumerator::GetFacenames();
    return std::vector<wxString>(names.begin(), names.end());
  }
  bool print(wxWindow* parent, wxPrintout& printout, wxPrintDialogData& data, bool prompt) override {
    wxPrinter printer(&data);
    const bool printed = printer.Print(parent, &printout, prompt);
    if (printed) {
      data = printer.GetPrintDialogData();
      // The dialog's choice (the printer above all) is in the toolkit's
      // settings, which the print data shares; its own fields follow them.
      data.GetPrintData().ConvertFromNative();
    }
    return printed;
  }
  bool page_setup(wxWindow* parent, wxPageSetupDialogData& data) override {
    wxPageSetupDialog dialog(parent, &data);
    if (dialog.ShowModal() != wxID_OK) return false;
    data = dialog.GetPageSetupDialogData();
    return true;
  }
};

NativeDialogs* g_dialogs = nullptr;

}  // namespace

NativeDialogs& native_dialogs() {
  static ToolkitDialogs toolkit;
  return g_dialogs != nullptr ? *g_dialogs : toolkit;
}

void set_native_dialogs(NativeDialogs* dialogs) { g_dialogs = dialogs; }

}  // namespace tv::gui
