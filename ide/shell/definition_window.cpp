// The definition window (see definition_window.h).
#include "ide/shell/definition_window.h"

#include <gdk/gdk.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <map>

#include "ide/shell/editor_view.h"
#include "ide/shell/main_frame.h"

namespace tv::ide::shell {

namespace {

const wxColour kBackground(240, 240, 255);
const wxColour kTitle(255, 0, 0);
const wxColour kMain(0, 255, 0);
const wxColour kLine(0, 0, 255);

class CShowDefinition final : public wxFrame {
 public:
  CShowDefinition(CMainFrame* frame, const DefinitionLayout& layout)
      : wxFrame(frame, wxID_ANY, wxString::FromUTF8(layout.caption.empty() ? "show definition" : layout.caption),
                wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT | wxFRAME_TOOL_WINDOW) {
    auto* panel = new wxScrolledWindow(this, wxID_ANY);
    panel->SetBackgroundColour(kBackground);
    SetBackgroundColour(kBackground);
    // Horizontal units of 8 pixels, vertical of 4.
    panel->SetScrollRate(8, 4);
    wxFont font(wxFontInfo(10).Family(wxFONTFAMILY_SWISS));
    int y = 0, widest = 0;
    auto add = [&](const std::string& text, const wxColour& colour) {
      auto* label = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(text), wxPoint(0, y), wxDefaultSize,
                                     0);
      label->SetFont(font);
      label->SetForegroundColour(colour);
      label->SetBackgroundColour(kBackground);
      const wxSize size = label->GetBestSize();
      label->SetSize(size);
      widest = std::max(widest, size.GetWidth());
      y += size.GetHeight() + 5;
    };
    for (const DefinitionSection& s : layout.sections) {
      y += 10;
      if (!s.title.empty()) add(s.title, kTitle);
      for (const DefinitionLine& line : s.lines) add(line.text, line.main ? kMain : kLine);
    }
    panel->SetVirtualSize(widest + 10, y);
    const wxRect main = frame->GetScreenRect();
    const int width = std::min(widest + 40, main.GetWidth());
    const int height = std::min(y + 60, main.GetHeight());
    SetClientSize(width, std::min(y + 10, main.GetHeight()));
    const wxSize outer = GetSize();
    SetPosition(wxPoint(main.GetRight() - outer.GetWidth() - 30, main.GetBottom() - std::max(height, outer.GetHeight()) - 100));
  }
};

std::map<CMainFrame*, wxWindow*>& windows() {
  static std::map<CMainFrame*, wxWindow*> map;
  return map;
}

}  // namespace

void ShowDefinitionWindow(CMainFrame* frame, const DefinitionLayout& layout) {
  auto& map = windows();
  if (auto it = map.find(frame); it != map.end() && it->second) {
    it->second->Destroy();
    map.erase(it);
  }
  auto* window = new CShowDefinition(frame, layout);
  window->Bind(wxEVT_CLOSE_WINDOW, [frame, window](wxCloseEvent& e) {
    auto& m = windows();
    if (auto it = m.find(frame); it != m.end() && it->second == window) m.erase(it);
    e.Skip();
  });
  map[frame] = window;
  window->Show();
  // The window does not keep the focus: typing goes on in the editor.
  if (CTVDevView* view = frame->activeController()) view->SetFocus();
  // A modal dialog that has just closed (Resolve Ambiguity) gives the main
  // window back its place on top afterwards: the definition window is
  // raised again once that is done, without taking the focus (the
  // toolkit's Raise would activate it).
  frame->CallAfter([frame, window] {
    auto& m = windows();
    if (auto it = m.find(frame); it == m.end() || it->second != window) return;
    if (GdkWindow* gdk = window->GTKGetDrawingWindow()) gdk_window_raise(gdk_window_get_toplevel(gdk));
  });
}

}  // namespace tv::ide::shell
