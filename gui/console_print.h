// Printing the console: the print job of the screen's text and the four
// print commands of the main frame (page set-up, print with the dialog,
// print at once on the printer last chosen, print preview). The dialogs
// stand behind NativeDialogs, so tests answer them. Window thread.
#pragma once

#include <wx/font.h>
#include <wx/print.h>

#include <string>
#include <vector>

namespace tv::gui {

class CTRVMainFrame;

// The console's text as a print job: the lines in a fixed-pitch face, scaled
// down (never up) so that the longest line, and at least 80 columns, fit
// between the margins of the page's width; as many pages as the lines need.
class ConsolePrintout final : public wxPrintout {
 public:
  explicit ConsolePrintout(std::vector<std::string> lines);
  void OnPreparePrinting() override;
  bool OnPrintPage(int page) override;
  bool HasPage(int page) override;
  void GetPageInfo(int* min_page, int* max_page, int* from, int* to) override;
  const std::vector<std::string>& lines() const { return lines_; }
  int lines_per_page() const { return lines_per_page_; }

 private:
  std::vector<std::string> lines_;
  wxFont font_;
  double scale_ = 1.0;
  int margin_ = 0;           // device units on every side
  int line_height_ = 1;      // logical units at the scale
  int lines_per_page_ = 60;  // set by OnPreparePrinting
};

// The print commands: 57606 page set-up, 57607 print (the dialog first),
// 57608 print at once on the printer chosen last (the dialog while none or
// only "Print to File" was chosen), 57609 print preview (a window of its own
// beside the console). The printer and page chosen are kept for the next
// command. False for any other command.
bool print$command(CTRVMainFrame& frame, int id);

}  // namespace tv::gui
