// The About box.
#include "ide/shell/about_dialog.h"

#include <wx/artprov.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "common/app_support.h"

namespace tv::ide::shell {

namespace {

constexpr int kProductName = 1064;
constexpr int kVersion = 1068;
constexpr int kLegal = 1065;
constexpr int kBuild = 1043;

}  // namespace

void ShowAboutBox(wxWindow* parent) {
  (void)common::read_version_block();
  const common::AppTexts& texts = common::app_texts();
  wxDialog dialog(parent, wxID_ANY, "About TVDEV");
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // The program's icon: the frame's when it has one, else the toolkit's.
  wxIcon icon;
  if (auto* frame = dynamic_cast<wxTopLevelWindow*>(parent); frame != nullptr) icon = frame->GetIcon();
  wxBitmap picture = icon.IsOk() ? wxBitmap(icon) : wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX);
  top->Add(new wxStaticBitmap(&dialog, wxID_ANY, picture), 0, wxALL, 12);
  auto* grid = new wxFlexGridSizer(2, 6, 12);
  auto text = [&](int id, const std::string& value) {
    return new wxStaticText(&dialog, id, wxString::FromUTF8(value));
  };
  auto* fields = new wxBoxSizer(wxVERTICAL);
  fields->Add(text(kProductName, texts.product_name_text), 0, wxBOTTOM, 8);
  grid->Add(new wxStaticText(&dialog, wxID_ANY, "Version"));
  grid->Add(text(kVersion, texts.product_version_text));
  grid->Add(new wxStaticText(&dialog, wxID_ANY, "Build Number"));
  grid->Add(text(kBuild, texts.special_build_text));
  fields->Add(grid, 0, wxBOTTOM, 8);
  fields->Add(text(kLegal, texts.copyright_text), 0);
  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(fields, 0, wxALL, 12);
  right->Add(dialog.CreateStdDialogButtonSizer(wxOK), 0, wxALIGN_RIGHT | wxALL, 12);
  top->Add(right, 1, wxEXPAND);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  (void)dialog.ShowModal();
}

}  // namespace tv::ide::shell
