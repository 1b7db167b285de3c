// The colour dialog and the frame's Colors command (see colors_dialog.h).
#include "gui/colors_dialog.h"

#include <map>
#include <vector>

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "channels/sarray.h"
#include "common/app_support.h"
#include "gui/components.h"
#include "gui/console_colors.h"
#include "gui/main_frame.h"
#include "gui/native_dialogs.h"

namespace tv::gui {

namespace {

struct Swatch {
  const char* label;
  const char* group;
};
// The swatches in colour-index order: label and group.
constexpr Swatch kSwatches[36] = {
    {"Active Title", "Title Bar"},          {"Inactive Title", "Title Bar"},
    {"Active Caption", "Title Bar"},        {"Inactive Caption", "Title Bar"},
    {"Background", "Main Window"},          {"Output Text", "Main Window"},
    {"Error background", "Message Balloon"}, {"Info background", "Message Balloon"},
    {"Dialog background", "Input Screen"},  {"prompt text", "Input Screen"},
    {"Input text", "Main Window"},          {"Blink text", "Input Screen"},
    {"Heading", "Menus"},                   {"Text", "Request button"},
    {"prompt background", "Input Screen"},  {"Background", "Request button"},
    {"Listbox background", "Status Msg Bar"}, {"Text", "Status Msg Bar"},
    {"Background", "Status Msg Bar"},       {"Program Name", "Title Bar"},
    {"Text", "Menus"},                      {"Background", "Menus"},
    {"Heading background", "Menus"},        {"Highlighted text", "Menus"},
    {"Highlighted bkgrnd", "Menus"},        {"%BAR", "Menus"},
    {"Inter-Item bars", "Menus"},           {"Input Text", "Input Screen"},
    {"Input background", "Input Screen"},   {"Text", "Input Area"},
    {"Background", "Input Area"},           {"Blink", "Input Area"},
    {"Text", "Dialog Box"},                 {"Background", "Dialog Box"},
    {"Anchor", "Dialog Box"},               {"Visited Anchor", "Dialog Box"},
};

wxColour colour_of(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
uint32_t bgr_of(const wxColour& c) {
  return static_cast<uint32_t>(c.Red()) | (static_cast<uint32_t>(c.Green()) << 8) | (static_cast<uint32_t>(c.Blue()) << 16);
}

}  // namespace

ColorsDialog::ColorsDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Colors") {
  const uint32_t* table = channels::color_table();
  for (size_t i = 0; i < 36; ++i) working_[i] = table[i];
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Click on a color to change it"), 0, wxALL, 6);
  auto* groups = new wxGridSizer(3, 4, 4);
  std::map<std::string, wxStaticBoxSizer*> boxes;
  std::vector<std::string> order;
  for (int i = 0; i < 36; ++i) {
    const std::string group = kSwatches[i].group;
    if (boxes.find(group) == boxes.end()) {
      boxes[group] = new wxStaticBoxSizer(wxVERTICAL, this, group);
      order.push_back(group);
    }
    wxStaticBoxSizer* box = boxes[group];
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* swatch = new wxPanel(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxSize(24, 16), wxBORDER_SIMPLE);
    swatch->SetBackgroundColour(colour_of(working_[static_cast<size_t>(i)]));
    swatch->Bind(wxEVT_LEFT_DOWN, [this, i](wxMouseEvent&) { choose(i); });
    swatch->Bind(wxEVT_LEFT_DCLICK, [this, i](wxMouseEvent&) { choose(i); });
    swatch->Bind(wxEVT_RIGHT_DOWN, [this, i](wxMouseEvent&) { choose(i); });
    swatches_[static_cast<size_t>(i)] = swatch;
    row->Add(swatch, 0, wxRIGHT | wxALIGN_CENTRE_VERTICAL, 4);
    row->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, kSwatches[i].label), 0, wxALIGN_CENTRE_VERTICAL);
    box->Add(row, 0, wxALL, 1);
  }
  for (const std::string& g : order) groups->Add(boxes[g], 0, wxEXPAND);
  top->Add(groups, 1, wxALL | wxEXPAND, 6);
  auto* buttons = new wxStdDialogButtonSizer();
  buttons->AddButton(new wxButton(this, wxID_OK, "OK"));
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxALL | wxALIGN_RIGHT, 6);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    accept();
    EndModal(wxID_OK);
  }, wxID_OK);
}

bool ColorsDialog::press_at(const wxPoint& screen_point) {
  for (int i = 0; i < 36; ++i) {
    wxRect r = swatches_[static_cast<size_t>(i)]->GetScreenRect();
    // Edges included: the rectangle's right and bottom pixels count.
    r.width += 1;
    r.height += 1;
    if (r.Contains(screen_point)) {
      choose(i);
      return true;
    }
  }
  return false;
}

void ColorsDialog::choose(int index) {
  const size_t i = static_cast<size_t>(index);
  const std::optional<wxColour> chosen = native_dialogs().choose_colour(this, colour_of(working_[i]));
  if (!chosen) return;
  working_[i] = bgr_of(*chosen);
  swatches_[i]->SetBackgroundColour(*chosen);
  swatches_[i]->Refresh();
  switch (index) {
    case 0: case 2: active_changed_ = true; break;
    case 1: case 3: inactive_changed_ = true; break;
    case 4: case 5: case 9: case 10: case 14: console_changed_ = true; break;
    default: break;
  }
  Refresh();
}

void ColorsDialog::accept() {
  uint32_t* table = channels::color_table();
  for (size_t i = 0; i < 36; ++i) table[i] = working_[i];
  (void)colors$save(common::app_texts().settings_path);  // SaveColors
}

bool colors$run_dialog(CTRVMainFrame& frame) {
  ColorsDialog dialog(&frame);
  if (dialog.ShowModal() != wxID_OK) return false;
  return dialog.console_colours_changed();
}

}  // namespace tv::gui
