// The console's print job and the print commands (see console_print.h).
#include "gui/console_print.h"

#include <wx/dc.h>
#include <wx/printdlg.h>

#include <algorithm>

#include "gui/console_view.h"
#include "gui/frame_commands.h"
#include "gui/main_frame.h"
#include "gui/native_dialogs.h"

namespace tv::gui {

namespace {

constexpr int kMinColumns = 80;  // a short console still prints at the console's pitch

// The printer and page chosen last (page set-up feeds the print data).
wxPrintDialogData& print_data() {
  static wxPrintDialogData data;
  return data;
}
wxPageSetupDialogData& page_data() {
  static wxPageSetupDialogData data;
  return data;
}

std::vector<std::string> console_lines(CTRVMainFrame& frame) {
  return frame.view() != nullptr ? frame.view()->ScreenLines() : std::vector<std::string>();
}

}  // namespace

ConsolePrintout::ConsolePrintout(std::vector<std::string> lines)
    : wxPrintout("Tarvex console"),
      lines_(std::move(lines)),
      font_(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)) {}

void ConsolePrintout::OnPreparePrinting() {
  wxDC* dc = GetDC();
  if (dc == nullptr) return;
  dc->SetFont(font_);
  wxCoord cell = 0, height = 0;
  dc->GetTextExtent("M", &cell, &height);
  int width = 0, page_height = 0;
  dc->GetSize(&width, &page_height);
  margin_ = width / 20;
  size_t columns = kMinColumns;
  for (const std::string& l : lines_) columns = std::max(columns, l.size());
  const double text_width = static_cast<double>(cell) * static_cast<double>(columns);
  const double room = static_cast<double>(width - 2 * margin_);
  scale_ = text_width > room && text_width > 0 ? room / text_width : 1.0;
  line_height_ = std::max<wxCoord>(height, 1);
  const double rows = static_cast<double>(page_height - 2 * margin_) / (line_height_ * scale_);
  lines_per_page_ = std::max(1, static_cast<int>(rows));
}

void ConsolePrintout::GetPageInfo(int* min_page, int* max_page, int* from, int* to) {
  const int pages = std::max<int>(1, static_cast<int>((lines_.size() + lines_per_page_ - 1) / lines_per_page_));
  *min_page = *from = 1;
  *max_page = *to = pages;
}

bool ConsolePrintout::HasPage(int page) {
  int min_page = 0, max_page = 0, from = 0, to = 0;
  GetPageInfo(&min_page, &max_page, &from, &to);
  return page >= min_page && page <= max_page;
}

bool ConsolePrintout::OnPrintPage(int page) {
  wxDC* dc = GetDC();
  if (dc == nullptr) return false;
  dc->SetUserScale(scale_, scale_);
  dc->SetFont(font_);
  dc->SetTextForeground(*wxBLACK);
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const size_t first = static_cast<size_t>(page - 1) * static_cast<size_t>(lines_per_page_);
  const wxCoord left = static_cast<wxCoord>(margin_ / scale_);
  wxCoord y = static_cast<wxCoord>(margin_ / scale_);
  for (size_t i = first; i < lines_.size() && i < first + static_cast<size_t>(lines_per_page_); ++i) {
    if (!lines_[i].empty()) dc->DrawText(wxString::From8BitData(lines_[i].data(), lines_[i].size()), left, y);
    y += line_height_;
  }
  return true;
}

bool print$command(CTRVMainFrame& frame, int id) {
  switch (id) {
    case command::kPrintSetup:
      page_data().SetPrintData(print_data().GetPrintData());
      if (native_dialogs().page_setup(&frame, page_data())) print_data().SetPrintData(page_data().GetPrintData());
      return true;
    case command::kPrint:
    case command::kPrintDirect: {
      // Print direct goes to the printer chosen last. Until a real printer
      // was chosen it asks as Print does: GTK prints without its dialog only
      // on a real printer, never on "Print to File".
      const wxPrintData& chosen = print_data().GetPrintData();
      const bool ask = id == command::kPrint || chosen.GetPrinterName().empty() || print_data().GetPrintToFile() ||
                       chosen.GetPrinterName() == "Print to File";
      ConsolePrintout printout(console_lines(frame));
      (void)native_dialogs().print(&frame, printout, print_data(), ask);
      return true;
    }
    case command::kPrintPreview: {
      auto* preview = new wxPrintPreview(new ConsolePrintout(console_lines(frame)),
                                         new ConsolePrintout(console_lines(frame)), &print_data());
      if (!preview->IsOk()) {
        delete preview;
        native_dialogs().message_box(&frame, "There is no printer to preview the console for.");
        return true;
      }
      auto* window = new wxPreviewFrame(preview, &frame, "Tarvex console - Print Preview", wxDefaultPosition,
                                        wxSize(700, 800));
      window->InitializeWithModality(wxPreviewFrame_NonModal);  // the console stays usable beside it
      window->Show();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace tv::gui
