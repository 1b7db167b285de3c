// The editor peer of bench/bench_ide.sh: the toolkit's own multi-line text
// control (GtkTextView under wxGTK) holding a file, its caret at the start or
// at the end (peer_text_control FILE [start|end]). The window is 1000 x 700.
#include <wx/file.h>
#include <wx/textctrl.h>
#include <wx/wx.h>

class PeerApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) return false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "text control peer", wxDefaultPosition, wxSize(1000, 700));
    auto* text = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_DONTWRAP | wxTE_RICH2);
    text->SetFont(wxFont(10, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "DejaVu Sans Mono"));
    wxFile in(argv[1]);
    wxString content;
    if (!in.IsOpened() || !in.ReadAll(&content, wxConvISO8859_1)) return false;
    text->SetValue(content);
    if (argc > 2 && wxString(argv[2]) == "end")
      text->SetInsertionPointEnd();
    else
      text->SetInsertionPoint(0);
    frame->Show();
    text->SetFocus();
    return true;
  }
};

wxIMPLEMENT_APP(PeerApp);
