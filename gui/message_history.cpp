// The message-history window and the frame's history list (see message_history.h).
#include "gui/message_history.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>

#include "gui/components.h"
#include "gui/main_frame.h"
#include "gui/text_measure.h"

namespace tv::gui {

namespace {
std::vector<MessageHistoryEntry>& history() {
  static std::vector<MessageHistoryEntry> list;
  return list;
}
constexpr int kListId = 1130;
}  // namespace

const std::vector<MessageHistoryEntry>& history$entries() { return history(); }

void history$add(CTRVMainFrame&, int kind, std::string_view text) { history().push_back({kind, std::string(text)}); }

void history$free(CTRVMainFrame&) {
  history().clear();
  history().shrink_to_fit();
}

void history$show(CTRVMainFrame& frame) {
  MessageHistory window(&frame, history());
  window.ShowModal();
}

MessageHistory::MessageHistory(wxWindow* parent, const std::vector<MessageHistoryEntry>& entries)
    : wxDialog(parent, wxID_ANY, "Message History", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxCLOSE_BOX) {
  const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  list_ = new LineList(this, kListId, font, true);
  // The content: the widest line and the summed line heights, at least the
  // caption's height and its width + 20.
  int width = 0;
  for (const MessageHistoryEntry& e : entries) width = std::max(width, list_->GetTextExtent(wx_text(e.text)).x);
  int height = static_cast<int>(entries.size()) * list_->line_height();
  const wxSize caption = GetTextExtent(GetTitle());
  height = std::max(height, caption.y);
  width = std::max(width, caption.x + 20);
  content_ = wxSize(width, height);
  list_->set_horizontal_extent(width);
  for (const MessageHistoryEntry& e : entries) list_->add_line(wx_text(e.text), e.kind);
  // At most half the screen each way; what does not fit scrolls.
  const wxSize screen = wxGetDisplaySize();
  const int scrollbar = std::max(0, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
  wxSize client = content_;
  if (client.y > screen.y / 2) {
    client.y = screen.y / 2;
    client.x += scrollbar;
  }
  if (client.x > screen.x / 2) {
    client.x = screen.x / 2;
    client.y += std::max(0, wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this));
  }
  SetClientSize(client);
  list_->SetSize(GetClientSize());
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    list_->SetSize(GetClientSize());
    event.Skip();
  });
  CentreOnScreen();
  list_->SetFocus();
  list_->scroll(LineList::Scroll::kBottom);  // the newest messages in view
}

}  // namespace tv::gui
