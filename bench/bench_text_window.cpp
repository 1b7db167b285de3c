// Lines written into a text window beside the toolkit's own list box: the
// same 10,000 lines appended to a TextWindow (painting off during the burst,
// one repaint 25 ms after the last line, scrolled to the end) and to a
// wxListBox of the same size (the GTK list, then shown at its end), on the
// display that DISPLAY names (bench/bench_window.sh starts a private Xvfb).
// Prints the median of 3 runs of each, in ms, from the first line to the
// last line painted. (The toolkit's list grows slower with every line, so
// more lines would time the peer for minutes.)
#include <wx/app.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/text_window.h"

namespace {

constexpr int kLines = 10000;
constexpr int kRuns = 3;

void pump(int rounds) {
  for (int i = 0; i < rounds; ++i) wxTheApp->Yield(true);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string line(int i) { return "line " + std::to_string(i) + " of the text window's ten thousand lines"; }

double ours() {
  tv::gui::TextWindow::Params p;
  p.title = "bench";
  p.max_lines = -1;
  const wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
  auto* w = new tv::gui::TextWindow(nullptr, p, font, nullptr);
  pump(20);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) w->write_text(line(i), true);
  w->scroll_to_end_if_pending();
  while (!w->list()->painting()) pump(1);
  pump(2);
  w->list()->Update();
  const auto t1 = std::chrono::steady_clock::now();
  w->close_by_program();
  pump(20);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double peer() {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "peer", wxDefaultPosition, wxSize(660, 180));
  auto* list = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED | wxLB_HSCROLL);
  frame->Show();
  pump(20);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) list->Append(line(i));
  list->SetFirstItem(kLines - 1);
  pump(2);
  list->Update();
  const auto t1 = std::chrono::steady_clock::now();
  frame->Destroy();
  pump(20);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "no display\n");
    return 77;
  }
  std::vector<double> a, b;
  for (int run = 0; run < kRuns; ++run) {
    a.push_back(ours());
    b.push_back(peer());
  }
  std::printf("%d lines into a text window: %.0f ms; into the toolkit's list box: %.0f ms (medians of %d)\n", kLines,
              median(a), median(b), kRuns);
  wxEntryCleanup();
  return 0;
}
