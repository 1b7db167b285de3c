// A full repaint of a 200 x 60 console in the window: the console view draws
// every cell of the screen array into its back buffer and copies it to the
// window, on the display that DISPLAY names (bench/bench_window.sh starts a
// private Xvfb). Each row holds twenty runs of ten cells in alternating
// renditions (normal, bold, reverse, underline, input background), so a paint
// is 1,200 text runs. Prints the median and the 95th percentile in ms.
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "channels/console_channel.h"
#include "channels/sarray.h"
#include "gui/console_colors.h"
#include "gui/console_view.h"
#include "gui/fonts.h"
#include "gui/main_frame.h"
#include "runtime/channel_block.h"

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "no display\n");
    return 77;
  }
  tv::gui::colors$load("");
  tv::gui::font_state().consoleRows = 60;
  tv::gui::font_state().consoleCols = 200;
  static tv::runtime::ChannelBlock block{};
  block.screen_rows = 60;
  block.margin = 200;
  (void)tv::channels::console$open(&block);
  auto* frame = new tv::gui::CTRVMainFrame();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);
  tv::channels::sarray* a = tv::gui::console_array();
  static const uint32_t kAttrs[5] = {0, 1, 2, 8, 0};
  for (int r = 1; r <= 60; ++r) {
    for (int c = 1; c <= 200; ++c) {
      const int run = (c - 1) / 10 + r;
      auto* cell = reinterpret_cast<uint8_t*>(tv::channels::sarray$cell(a, r, c));
      tv::channels::sarray$fill_cell(cell, static_cast<uint8_t>('!' + (r * 7 + c) % 90), nullptr, kAttrs[run % 5],
                                    run % 5 == 4 ? 1 : 0);
    }
  }
  tv::gui::CTRVView* view = frame->view();
  std::vector<double> ms, draw;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    view->RefreshConsole(true);
    const auto tm = std::chrono::steady_clock::now();
    view->Update();
    const auto t1 = std::chrono::steady_clock::now();
    if (i >= 10) {
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      draw.push_back(std::chrono::duration<double, std::milli>(tm - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  std::sort(draw.begin(), draw.end());
  std::printf("drawing the back buffer: median %.2f ms\n", draw[draw.size() / 2]);
  const wxSize sz = view->GetClientSize();
  std::printf("full repaint 200x60 (%dx%d px): median %.2f ms, p95 %.2f ms over %zu paints\n", sz.GetWidth(),
              sz.GetHeight(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.size());
  frame->Destroy();
  wxTheApp->Yield(true);
  wxEntryCleanup();
  return 0;
}
