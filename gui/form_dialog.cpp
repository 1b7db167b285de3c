// The form dialog box (see form_dialog.h).
#include "gui/form_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>

#include "builtins/program_state.h"
#include "channels/console_channel.h"
#include "channels/key_table.h"
#include "channels/sarray.h"
#include "console/validation_rules.h"
#include "gui/components.h"
#include "gui/console_view.h"
#include "gui/form_controls.h"
#include "gui/frame_commands.h"
#include "gui/main_frame.h"
#include "gui/shell_requests.h"
#include "gui/text_measure.h"
#include "interp/routine_calls.h"
#include "interp/status_table.h"
#include "runtime/signal_error.h"
#include "runtime/system_results.h"

namespace tv::gui {

namespace {

CDialogBox* g_dialog = nullptr;
bool g_accepts_input = false;
// A CALL routine of a field runs (on this thread, while the program waits
// for the dialog).
int g_callback_depth = 0;

// Attribute bits of an element (the markup parser's).
constexpr uint32_t kOnChange = 0x100000;
constexpr uint32_t kOnClick = 0x200000;
constexpr uint32_t kSubmitAttr = 0x1000000;

// Colours of the colour table: dialog box text and background, anchor text, visited anchor.
constexpr int kDialogText = 32, kDialogBackground = 33, kAnchorText = 34, kVisitedAnchor = 35;

uint32_t table_colour(int index) {
  const uint32_t* t = channels::color_table();
  return t != nullptr ? t[index] : 0;
}

constexpr int32_t kExitId = 1059, kBackId = 1100, kHelpId = 1102, kResetId = 1015;

bool focusable_type(int32_t t) {
  switch (t) {
    case DB_TEXT: case DB_COMBOBOX: case DB_LISTBOX: case DB_SUBMIT: case DB_RESET: case DB_PASSWORD:
    case DB_CHECKBOX: case DB_RADIO: case DB_TEXTAREA: case DB_CUSTOM:
      return true;
    default:
      return false;
  }
}

// A radio button checked or cleared (cleared: its hidden partner checked).
void set_radio(ControlEntry& e, bool on) {
  auto* c = dynamic_cast<WxFormControl*>(e.control.get());
  if (c == nullptr) return;
  if (on) {
    if (auto* r = dynamic_cast<wxRadioButton*>(c->window)) r->SetValue(true);
  } else if (auto* p = dynamic_cast<wxRadioButton*>(c->partner)) {
    p->SetValue(true);
  }
}

bool is_multiline(const ControlEntry& e) { return (e.window_style & style::ES_MULTILINE) != 0; }

std::string narrow(const wxString& s) {
  const wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

}  // namespace

CDialogBox* form_dialog() { return g_dialog; }
bool form_dialog$accepts_input() { return g_accepts_input; }

// ---- Construction -----------------------------------------------------------------------

CDialogBox::CDialogBox(CTRVMainFrame& frame, console::FormDialogRequest* request)
    : wxDialog(&frame, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxRESIZE_BORDER),
      frame_(frame),
      timeout_(this, 3) {
  canvas_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
  canvas_->SetScrollRate(1, 1);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(canvas_, 1, wxEXPAND);
  SetSizer(sizer);
  layout_ = std::make_unique<FormLayout>(*this, controls_);
  // A BACKGROUND picture is drawn stretched over the whole client area; a
  // selection rectangle over it.
  canvas_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
    wxPaintDC dc(canvas_);
    const wxSize size = canvas_->GetClientSize();
    if (backPicture_.IsOk() && size.x > 0 && size.y > 0)
      dc.DrawBitmap(wxBitmap(backPicture_.Scale(size.x, size.y)), 0, 0);
    if (selShown_ && selStart_ != selEnd_) {
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      const wxPoint a = canvas_->CalcScrolledPosition(selStart_);
      const wxPoint b = canvas_->CalcScrolledPosition(selEnd_);
      dc.DrawRectangle(wxRect(a, b));
    }
  });
  canvas_->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    e.Skip();
    RestartTimeout();
    if (!Accepting()) return;
    selStart_ = selEnd_ = canvas_->CalcUnscrolledPosition(e.GetPosition());
    selShown_ = dragging_ = true;
    // The drag goes on over the controls: the canvas keeps the mouse until
    // the button comes up (a drag ending on a control would end nowhere).
    if (!canvas_->HasCapture()) canvas_->CaptureMouse();
    canvas_->Refresh();
  });
  canvas_->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    e.Skip();
    if (!dragging_ || !e.LeftIsDown()) return;
    selEnd_ = canvas_->CalcUnscrolledPosition(e.GetPosition());
    canvas_->Refresh();
  });
  canvas_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    e.Skip();
    if (dragging_) selEnd_ = canvas_->CalcUnscrolledPosition(e.GetPosition());
    dragging_ = false;
    if (canvas_->HasCapture()) canvas_->ReleaseMouse();
    canvas_->Refresh();
  });
  canvas_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
  // The right button's menu: the message history.
  Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
    wxMenu menu;
    // The toolkit takes menu item ids below 32767 only.
    menu.Append(menu$id(command::kHistory), "Message &History");
    if (GetPopupMenuSelectionFromUser(menu) == menu$id(command::kHistory)) history$show(frame_);
  });
  Bind(wxEVT_CHAR_HOOK, &CDialogBox::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CDialogBox::OnClose, this);
  Bind(wxEVT_TIMER, &CDialogBox::OnTimeout, this, 3);
  Init(request);
}

CDialogBox::~CDialogBox() {
  timeout_.Stop();
  if (canvas_->HasCapture()) canvas_->ReleaseMouse();
  // The windows go with the dialog; the entries only forget them.
  for (auto& e : controls_.controls)
    if (auto* c = dynamic_cast<WxFormControl*>(e->control.get())) c->window = c->partner = nullptr;
  if (g_dialog == this) g_dialog = nullptr;
}

void CDialogBox::Init(console::FormDialogRequest* request) {
  request_ = request;
  form_ = request->form;
  persist_ = form_->persist != 0;
  building_ = true;
  ended_ = false;
  submitPending_ = false;
  focusCtrl_ = nullptr;
  clickedImage_ = nullptr;
  lastKey_ = 13;
  bkColor_ = form_->has_colour ? static_cast<uint32_t>(form_->background_colour) : table_colour(kDialogBackground);
  canvas_->SetBackgroundColour(colour_of(bkColor_));
  SetBackgroundColour(colour_of(bkColor_));
}

void CDialogBox::FitToWorkArea() {
  const wxRect view = frame_.view() != nullptr ? wxRect(frame_.view()->GetClientSize()) : wxRect(frame_.GetClientSize());
  const int d = wxDisplay::GetFromWindow(&frame_);
  const wxRect work = wxDisplay(d == wxNOT_FOUND ? 0 : static_cast<unsigned>(d)).GetClientArea();
  const int max_w = work.width, max_h = work.height;
  auto one = [](int given, bool percent, int client, int limit, bool autoscale, int dpi) {
    int v = 0;
    if (given == -1) v = client;
    else if (percent) v = static_cast<int>(static_cast<float>(limit) * static_cast<float>(given) / 100.0f);
    else if (autoscale) v = std::min(dpi == 96 ? given : given * dpi / 96, limit);
    else v = std::min(given, limit);
    return v;
  };
  const wxSize dpi = wxScreenDC().GetPPI();
  const int frame_w = 3;
  width_ = one(form_->width, form_->width_is_percent != 0, view.width, max_w, form_->autoscale != 0, dpi.x) -
           2 * frame_w;
  height_ = one(form_->height, form_->height_is_percent != 0, view.height, max_h, form_->autoscale != 0, dpi.y) -
            2 * frame_w;
  width_ = std::max(width_, 120);
  height_ = std::max(height_, 80);
}

void CDialogBox::Build() {
  controls_.form = form_;
  LayoutSetup setup;
  setup.client_width = width_;
  setup.dialog_height = height_ - system_metrics().cy_caption;
  setup.text_colour = static_cast<int32_t>(table_colour(kDialogText));
  setup.anchor_colour = static_cast<int32_t>(table_colour(kAnchorText));
  setup.background = static_cast<int32_t>(bkColor_);
  setup.has_background_picture = backPicture_.IsOk() ? 1 : 0;
  setup.fit_to_content = 1;
  layout_->Reset(setup);
  layout_->CreateControlList();
  layout_->Layout();
}

void CDialogBox::OnInitDialog() {
  FitToWorkArea();
  basePoints_ = std::max(frame$point_size(), 6);
  backPicture_ = wxImage();
  if (!form_->background.empty()) (void)picture$load(form_->background, backPicture_);
  Build();
  ShowForm(false);
}

void CDialogBox::Start(console::FormDialogRequest* request) {
  FormControls old;
  old.controls.swap(controls_.controls);
  old.radio_groups.swap(controls_.radio_groups);
  old.anchor_groups.swap(controls_.anchor_groups);
  controls_.tab_head = nullptr;
  Init(request);
  FitToWorkArea();
  backPicture_ = wxImage();
  if (!form_->background.empty()) (void)picture$load(form_->background, backPicture_);
  canvas_->Scroll(0, 0);
  Build();
  FreeControls(old);
  ShowForm(true);
}

void CDialogBox::FreeControls(FormControls& old) {
  for (auto& e : old.controls) e->control.reset();
  old.controls.clear();
}

void CDialogBox::ShowForm(bool refill) {
  canvas_->Refresh();
  SetTitle(wx_text(form_->title));
  if (form_->autosubmit >= 0) timeout_.StartOnce(std::max(form_->autosubmit * 1000, 1));
  ControlEntry* first = controls_.tab_head;
  if (first == nullptr && form_->focus_wanted) {
    for (auto& e : controls_.controls)
      if (e->elem != nullptr && (e->elem->state_bits & 5) != 0 && entry_window(*e) != nullptr) {
        first = e.get();
        break;
      }
  }
  if (first == nullptr) {
    // The first control that takes the focus, as the dialog manager picks it.
    for (auto& e : controls_.controls)
      if (focusable_type(e->type()) && entry_window(*e) != nullptr && entry_window(*e)->IsEnabled()) {
        first = e.get();
        break;
      }
  }
  (void)refill;
  Show();
  Raise();
  if (first != nullptr) FocusEntry(*first);
  building_ = false;
}

void CDialogBox::DisableButtons() {
  for (auto& e : controls_.controls)
    if (e->type() == DB_SUBMIT || e->type() == DB_RESET)
      if (wxWindow* w = entry_window(*e)) w->Disable();
}

bool CDialogBox::Accepting() const { return g_accepts_input && !ended_ && request_ != nullptr; }

// ---- Type-ahead and keys ----------------------------------------------------------------

void CDialogBox::ReplayTypeAhead() {
  replaying_ = true;
  finishPending_ = false;
  while (channels::typeahead$pending() > 0 && !finishPending_) {
    const int c = channels::console$next_char();
    if (c < 0) break;
    (void)HandleKey(c);
  }
  replaying_ = false;
  if (finishPending_) {
    finishPending_ = false;
    if (finishIsOK_) OnOK();
    else OnCancel();
  }
}

void CDialogBox::RestartTimeout() {
  if (form_ != nullptr && form_->autosubmit >= 0 && !ended_)
    timeout_.StartOnce(std::max(form_->autosubmit * 1000, 1));
}

void CDialogBox::OnTimeout(wxTimerEvent&) {
  if (Accepting()) OnOK();
}

bool CDialogBox::HandleKey(int32_t code) {
  channels::key$set_last_code(code);
  lastKey_ = code;
  const channels::KeyEntry k = channels::key$entry(code);
  const int32_t mapped = k.code;
  ControlEntry* focused = EntryOf(wxWindow::FindFocus());
  switch (mapped) {
    case 9: OnTab(false); return true;
    case channels::kKeyBacktab: OnTab(true); return true;
    case channels::kKeyUp: case channels::kKeyDown: case channels::kKeyLeft: case channels::kKeyRight:
      (void)ArrowKey(mapped == channels::kKeyRight || mapped == channels::kKeyDown);
      return true;
    case 13: {
      const int32_t id = focused != nullptr ? focused->id : 0;
      builtins::InputFlags& f = builtins::input_flags();
      if (id == kExitId || id == kBackId || id == kHelpId) {
        (id == kExitId ? f.exit : id == kBackId ? f.back : f.help) = 1;
        OnCancel();
      } else {
        OnOK();
      }
      return true;
    }
    default:
      break;
  }
  if (k.flags & (channels::kKeyBack | channels::kKeyExit | channels::kKeyHelp)) {
    OnCancel();
    return true;
  }
  // A character goes to the focused field as typed; function keys without a
  // role do nothing.
  if (focused != nullptr && focused->control && focused->control->kind == ControlKind::edit) {
    auto* edit = dynamic_cast<CDlgEdit*>(entry_window(*focused));
    if (edit != nullptr && edit->IsEditable()) {
      if (code == 8 || code == 127) {
        const long end = edit->GetLastPosition();
        if (end > 0) edit->Remove(end - 1, end);
      } else if (code >= 32 && code < 127 &&
                 (edit->limit() == 0 || static_cast<int32_t>(edit->GetValue().length()) < edit->limit())) {
        const char c = static_cast<char>(code);
        edit->AppendText(wx_text(std::string_view(&c, 1)));
      }
    }
  }
  return true;
}

void CDialogBox::OnCharHook(wxKeyEvent& event) {
  RestartTimeout();
  if (!Accepting()) return;  // swallowed until the next form
  const int key = event.GetKeyCode();
  if (key == WXK_TAB) {
    (void)HandleKey(event.ShiftDown() ? channels::kKeyBacktab : 9);
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    channels::key$set_last_code(13);
    lastKey_ = 13;
    OnEnter();
    return;
  }
  if (key == WXK_ESCAPE) return;  // Escape leaves the dialog as it is
  if ((key == WXK_LEFT || key == WXK_RIGHT || key == WXK_UP || key == WXK_DOWN) &&
      ArrowKey(key == WXK_RIGHT || key == WXK_DOWN))
    return;
  if ((key == 'C' || key == 'c') && event.ControlDown() && selShown_ && CopySelection()) return;
  if (key >= WXK_F1 && key <= WXK_F12) {
    (void)HandleKey(channels::kKeyF1 + (key - WXK_F1));
    return;
  }
  const int uc = event.GetUnicodeKey();
  if (uc != WXK_NONE && uc >= 32 && uc < 256) {
    channels::key$set_last_code(uc);
    lastKey_ = uc;
  }
  event.Skip();
}

void CDialogBox::OnClose(wxCloseEvent& event) {
  if (event.CanVeto()) event.Veto();
  if (!Accepting()) return;
  builtins::input_flags().exit = 1;
  OnCancel();
}

bool CDialogBox::ArrowKey(bool forward) {
  // Within a radio group the arrows move the focus from button to button
  // (Right and Down to the next); every other control keeps its own arrows.
  ControlEntry* focused = EntryOf(wxWindow::FindFocus());
  if (focused == nullptr || focused->type() != DB_RADIO) return false;
  for (const RadioGroup& g : controls_.radio_groups) {
    if (focused->id < g.first_id || focused->id > g.last_id) continue;
    std::vector<ControlEntry*> members;
    for (auto& e : controls_.controls)
      if (e->type() == DB_RADIO && e->id >= g.first_id && e->id <= g.last_id && entry_window(*e) != nullptr &&
          entry_window(*e)->IsEnabled())
        members.push_back(e.get());
    const auto at = std::find(members.begin(), members.end(), focused);
    if (at == members.end() || members.size() < 2) return true;
    const size_t here = static_cast<size_t>(at - members.begin());
    ControlEntry* next = members[forward ? (here + 1) % members.size() : (here + members.size() - 1) % members.size()];
    entry_window(*next)->SetFocus();
    focusCtrl_ = next;
    return true;
  }
  return false;
}

ControlEntry* CDialogBox::EntryOf(const wxWindow* w) {
  if (w == nullptr) return nullptr;
  for (auto& e : controls_.controls) {
    wxWindow* own = entry_window(*e);
    if (own == nullptr) continue;
    if (own == w || e->dropdown_child == w) return e.get();
    for (const wxWindow* p = w->GetParent(); p != nullptr && p != canvas_; p = p->GetParent())
      if (p == own) return e.get();
  }
  return nullptr;
}

void CDialogBox::FocusEntry(ControlEntry& entry) {
  ControlEntry* target = &entry;
  for (const RadioGroup& g : controls_.radio_groups) {
    if (entry.id < g.first_id || entry.id > g.last_id) continue;
    for (auto& e : controls_.controls)
      if (e->type() == DB_RADIO && e->id >= g.first_id && e->id <= g.last_id)
        if (auto* r = dynamic_cast<wxRadioButton*>(entry_window(*e)); r != nullptr && r->GetValue()) target = e.get();
    break;
  }
  if (wxWindow* w = entry_window(*target)) {
    w->SetFocus();
    ScrollIntoView(w);
  }
}

void CDialogBox::OnTab(bool back) {
  ControlEntry* focused = EntryOf(wxWindow::FindFocus());
  if (controls_.tab_head != nullptr) {
    // A control outside the chain (reached with the mouse) goes to the chain's start.
    ControlEntry* next = controls_.tab_head;
    if (focused != nullptr && focused->next_tab != nullptr) next = back ? focused->prev_tab : focused->next_tab;
    else if (back) next = controls_.tab_head->prev_tab != nullptr ? controls_.tab_head->prev_tab : next;
    FocusEntry(*next);
    return;
  }
  std::vector<ControlEntry*> stops;
  for (auto& e : controls_.controls) {
    wxWindow* w = entry_window(*e);
    if (w == nullptr || !w->IsEnabled() || !focusable_type(e->type())) continue;
    if (form_->focus_wanted && !(e->elem && (e->elem->state_bits & 5)) && e->type() != DB_SUBMIT) continue;
    // A radio group is one stop: its checked button (FocusEntry picks it).
    if (e->type() == DB_RADIO && !stops.empty() && stops.back()->type() == DB_RADIO) {
      bool same = false;
      for (const RadioGroup& g : controls_.radio_groups)
        if (e->id >= g.first_id && e->id <= g.last_id && stops.back()->id >= g.first_id && stops.back()->id <= g.last_id)
          same = true;
      if (same) {
        if (focused == e.get()) stops.back() = e.get();
        continue;
      }
    }
    stops.push_back(e.get());
  }
  if (stops.empty()) return;
  const auto at = std::find(stops.begin(), stops.end(), focused);
  size_t i = 0;
  if (at == stops.end()) {
    i = back ? stops.size() - 1 : 0;
  } else {
    const size_t here = static_cast<size_t>(at - stops.begin());
    i = back ? (here + stops.size() - 1) % stops.size() : (here + 1) % stops.size();
  }
  FocusEntry(*stops[i]);
  if (stops[i]->control && stops[i]->control->kind == ControlKind::edit)
    if (auto* t = dynamic_cast<wxTextCtrl*>(entry_window(*stops[i]))) t->SelectAll();
}

void CDialogBox::OnEnter() {
  ControlEntry* focused = EntryOf(wxWindow::FindFocus());
  const int32_t id = focused != nullptr ? focused->id : 0;
  builtins::InputFlags& f = builtins::input_flags();
  if (id == kResetId) {
    ResetValues();
    return;
  }
  if (id == kExitId || id == kBackId || id == kHelpId) {
    (id == kExitId ? f.exit : id == kBackId ? f.back : f.help) = 1;
    OnCancel();
    return;
  }
  if (focused != nullptr && is_multiline(*focused)) {
    if (auto* t = dynamic_cast<CDlgEdit*>(entry_window(*focused)))
      if (t->IsEditable() && (t->limit() == 0 || static_cast<int32_t>(t->GetValue().length()) < t->limit()))
        t->WriteText("\n");
    return;
  }
  if (focused != nullptr && focused->elem != nullptr && !(focused->elem->attribute_bits & (kOnClick | kSubmitAttr)) &&
      focused->type() != DB_SUBMIT) {
    OnTab(false);
    return;
  }
  OnOK();
}

void CDialogBox::ResetValues() {
  for (auto& e : controls_.controls) {
    if (e->elem == nullptr) continue;
    wxWindow* w = entry_window(*e);
    switch (e->type()) {
      case DB_TEXT: case DB_PASSWORD: case DB_TEXTAREA:
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->ChangeValue(wx_text(e->elem->text));
        break;
      case DB_CHECKBOX:
        if (auto* c = dynamic_cast<wxCheckBox*>(w)) c->SetValue(e->elem->p[0] != 0);
        break;
      case DB_RADIO:
        if (e->elem->p[0] != 0) CheckRadio(*e);
        break;
      default:
        break;
    }
  }
}

void CDialogBox::ScrollIntoView(wxWindow* control) {
  if (control == nullptr || control->GetParent() != canvas_) return;
  const wxRect r = control->GetRect();  // in the canvas's client coordinates
  const wxSize view = canvas_->GetClientSize();
  int x = 0, y = 0;
  canvas_->GetViewStart(&x, &y);
  int nx = x, ny = y;
  if (r.y < 0) ny = y + r.y;
  else if (r.GetBottom() >= view.y) ny = y + std::min(r.y, r.GetBottom() - view.y + 1);
  if (r.x < 0) nx = x + r.x;
  else if (r.GetRight() >= view.x) nx = x + std::min(r.x, r.GetRight() - view.x + 1);
  if (nx != x || ny != y) canvas_->Scroll(std::max(nx, 0), std::max(ny, 0));
}

// ---- Notifications ----------------------------------------------------------------------

void CDialogBox::CheckRadio(ControlEntry& entry) {
  for (const RadioGroup& g : controls_.radio_groups) {
    if (entry.id < g.first_id || entry.id > g.last_id) continue;
    for (auto& e : controls_.controls)
      if (e->type() == DB_RADIO && e->id >= g.first_id && e->id <= g.last_id)
        set_radio(*e, e.get() == &entry);
    return;
  }
  set_radio(entry, true);
}

void CDialogBox::ControlCommand(ControlEntry& entry) {
  if (building_ || !Accepting()) return;
  RestartTimeout();
  builtins::InputFlags& f = builtins::input_flags();
  switch (entry.id) {
    case kResetId: ResetValues(); return;
    case kExitId: f.exit = 1; OnCancel(); return;
    case kBackId: f.back = 1; OnCancel(); return;
    case kHelpId: f.help = 1; OnCancel(); return;
    default: break;
  }
  if (entry.type() == DB_RADIO) CheckRadio(entry);
  const uint32_t bits = entry.elem != nullptr ? entry.elem->attribute_bits : 0;
  if (submitPending_ && entry.type() != DB_SUBMIT) {
    Submit();
  } else if (bits & kSubmitAttr) {
    submitPending_ = true;
  } else if (entry.type() == DB_SUBMIT) {
    if (BuildAnswer(&entry)) FinishDialog(true);
  } else {
    focusCtrl_ = &entry;
    ScrollIntoView(entry_window(entry));
    // The "on top" box the parser adds for ONTOP.
    if (form_->on_top && entry.type() == DB_CHECKBOX && entry.elem != nullptr && entry.elem->name.empty())
      if (auto* c = dynamic_cast<wxCheckBox*>(entry_window(entry))) {
        SetWindowStyleFlag(c->GetValue() ? (GetWindowStyleFlag() | wxSTAY_ON_TOP)
                                         : (GetWindowStyleFlag() & ~wxSTAY_ON_TOP));
      }
  }
}

void CDialogBox::ControlFocus(ControlEntry& entry, bool gained, wxWindow* other) {
  if (building_ || refocusing_ || !Accepting()) return;
  if (!gained && (other == nullptr || wxGetTopLevelParent(other) != this)) return;
  const uint32_t bits = entry.elem != nullptr ? entry.elem->attribute_bits : 0;
  const ControlKind kind = entry.control ? entry.control->kind : ControlKind::none;
  if (gained) {
    if (submitPending_ && (kind != ControlKind::button || entry.type() != DB_SUBMIT)) {
      Submit();
      return;
    }
    focusCtrl_ = &entry;
    if (bits & kOnChange) {
      // An edit's saved text; its saved-selection word marks that one was saved.
      if (kind == ControlKind::edit) {
        entry.text = ControlText(entry);
        entry.saved_selection = 1;
      }
      else if (auto* c = dynamic_cast<wxChoice*>(entry_window(entry))) entry.saved_selection = c->GetSelection();
      else if (auto* l = dynamic_cast<wxListBox*>(entry_window(entry))) entry.saved_selection = l->GetSelection();
    }
    if (kind == ControlKind::edit)
      if (auto* t = dynamic_cast<wxTextCtrl*>(entry_window(entry)); t != nullptr && t->IsEditable()) t->SelectAll();
    ScrollIntoView(entry_window(entry));
    return;
  }
  switch (kind) {
    case ControlKind::edit: {
      const std::string text = ControlText(entry);
      if (!text.empty() && !ValidateEntry(entry)) return;
      if (entry.elem != nullptr && !entry.elem->call.empty() && !RunCall(entry)) return;
      if (bits & kSubmitAttr) {
        submitPending_ = true;
      } else if (bits & kOnChange) {
        const bool changed = entry.saved_selection == 1 && entry.text != ControlText(entry);
        entry.text.clear();
        entry.saved_selection = 0;
        if (changed) Submit();
      }
      return;
    }
    case ControlKind::list_box:
    case ControlKind::combo: {
      int sel = -1;
      if (auto* c = dynamic_cast<wxChoice*>(entry_window(entry))) sel = c->GetSelection();
      if (auto* l = dynamic_cast<wxListBox*>(entry_window(entry))) sel = l->GetSelection();
      if (kind == ControlKind::list_box && submitPending_) Submit();
      else if (bits & kSubmitAttr) submitPending_ = true;
      else if ((bits & kOnChange) && sel != entry.saved_selection) Submit();
      return;
    }
    case ControlKind::button:
      if (entry.id >= 1300 && (bits & kSubmitAttr)) submitPending_ = true;
      return;
    default:
      return;
  }
}

void CDialogBox::ImageClicked(ControlEntry& entry) {
  if (building_ || !Accepting()) return;
  RestartTimeout();
  if (entry.control && entry.control->kind == ControlKind::sort_marker) {
    layout_->OnSortColumn(&entry);
    return;
  }
  if (entry.type() == DB_CUSTOM) {
    clickedImage_ = &entry;
    OnOK();
    return;
  }
  if (entry.type() == DB_SUBMIT || (entry.elem != nullptr && (entry.elem->attribute_bits & kOnClick))) {
    if (BuildAnswer(&entry)) FinishDialog(true);
    return;
  }
  if (entry.link_group != nullptr) LinkClicked(entry);
}

void CDialogBox::LinkClicked(ControlEntry& entry) {
  if (building_ || !Accepting() || entry.link_group == nullptr) return;
  entry.text_colour = static_cast<int32_t>(table_colour(kVisitedAnchor));
  if (wxWindow* w = entry_window(entry)) {
    w->SetForegroundColour(colour_of(static_cast<uint32_t>(entry.text_colour)));
    w->Refresh();
  }
  if (!entry.link_group->target.empty()) (void)wxLaunchDefaultBrowser(wx_text(entry.link_group->target));
}

// ---- Selection ----------------------------------------------------------------------------

bool CDialogBox::CopySelection() {
  // The start corner is the top-left one: a rectangle dragged upwards or
  // leftwards selects nothing.
  if (selStart_ == selEnd_ || selStart_ == wxPoint(0, 0) || selEnd_.x < selStart_.x || selEnd_.y < selStart_.y) {
    selShown_ = false;
    canvas_->Refresh();
    return false;
  }
  std::string out;
  int32_t last_line = -1;
  for (auto& ep : controls_.controls) {
    ControlEntry& e = *ep;
    const int32_t t = e.type();
    // A password's text never leaves its field.
    if (t != DB_TEXT && t != DB_STATIC && t != DB_COMBOBOX && t != DB_LISTBOX && t != DB_LI && t != DB_TEXTAREA)
      continue;
    wxWindow* w = entry_window(e);
    if (w == nullptr) continue;
    const int32_t height = t == DB_COMBOBOX && e.edit_height > 0 ? e.edit_height : e.rect.height();
    if (e.rect.top + height / 4 > selEnd_.y) break;
    if (e.rect.top + height - height / 4 < selStart_.y) continue;
    if (e.rect.right < selStart_.x || e.rect.left > selEnd_.x) continue;
    std::string text;
    if (auto* c = dynamic_cast<wxChoice*>(w)) {
      text = c->GetSelection() >= 0 ? narrow(c->GetStringSelection()) : std::string();
    } else if (auto* l = dynamic_cast<wxListBox*>(w)) {
      for (unsigned i = 0; i < l->GetCount(); ++i)
        if (l->IsSelected(static_cast<int>(i))) {
          if (!text.empty()) text.push_back('\n');
          text += narrow(l->GetString(i));
        }
    } else if (auto* x = dynamic_cast<wxTextCtrl*>(w)) {
      text = narrow(x->GetValue());
    } else {
      text = e.text;
    }
    if (e.rect.left < selStart_.x || e.rect.right > selEnd_.x) {
      // Only the characters that lie between the rectangle's sides.
      const wxString s = wx_text(text);
      wxArrayInt widths;
      wxClientDC dc(w);
      dc.SetFont(w->GetFont());
      dc.GetPartialTextExtents(s, widths);
      wxString kept;
      for (size_t i = 0; i < s.length() && i < widths.size(); ++i) {
        const int x = e.rect.left + widths[i];
        if (x > selStart_.x && x <= selEnd_.x) kept += s[i];
      }
      text = narrow(kept);
    }
    if (text.empty()) continue;
    if (!out.empty()) {
      if (e.line_number != last_line) out.push_back('\n');
      else if (out.back() != ' ' && text.front() != ' ') out.push_back(' ');
    }
    out += text;
    last_line = e.line_number;
  }
  if (!out.empty() && wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(wx_text(out)));
    wxTheClipboard->Close();
  }
  selShown_ = false;
  selStart_ = selEnd_ = wxPoint(0, 0);
  canvas_->Refresh();
  return true;
}

// ---- Validation and CALL ----------------------------------------------------------------

bool CDialogBox::ValidateEntry(ControlEntry& entry) {
  if (entry.elem == nullptr || entry.elem->valid.empty()) return true;
  const std::string value = ControlText(entry);
  bool accepted = true;
  std::string message;
  const int st = console::check_answer_rules(value, entry.elem->valid, accepted, message);
  if (st != 0) {
    // A rule text that does not parse: its error, shown while the program waits.
    accepted = false;
    message = std::string(interp::status_text(st));
  }
  if (accepted) {
    // A filter may have rewritten the value.
    const std::string& filtered = runtime::string_result();
    if (st == 0 && filtered != value && !filtered.empty()) SetWindowTextPlain(entry, filtered);
    return true;
  }
  post_message_line(1, message);
  if (wxWindow* w = entry_window(entry)) {
    refocusing_ = true;
    w->SetFocus();
    // The field may be gone by then (a refilled dialog).
    CallAfter([this, field = wxWeakRef<wxWindow>(w)] {
      if (field) field->SetFocus();
      refocusing_ = false;
    });
  }
  return false;
}

bool CDialogBox::RunCall(ControlEntry& entry) {
  runtime::string_result() = ControlText(entry);
  int result = 0;
  ++g_callback_depth;
  try {
    result = interp::call$routine_by_name(entry.elem->call, true);
  } catch (const runtime::RunError& e) {
    std::string text(interp::status_text(e.status()));
    if (!e.text().empty()) text += " -- " + e.text();
    post_message_line(1, text);
    result = 1;
  }
  --g_callback_depth;
  if (result == 0) return true;
  if (wxWindow* w = entry_window(entry)) {
    refocusing_ = true;
    // The field may be gone by then (a refilled dialog).
    CallAfter([this, field = wxWeakRef<wxWindow>(w)] {
      if (field) field->SetFocus();
      refocusing_ = false;
    });
  }
  return false;
}

// ---- The answer -------------------------------------------------------------------------

std::string CDialogBox::ControlText(const ControlEntry& entry) {
  wxWindow* w = entry_window(entry);
  if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return narrow(t->GetValue());
  return std::string();
}

void CDialogBox::SetWindowTextPlain(ControlEntry& entry, const std::string& text) {
  if (auto* t = dynamic_cast<wxTextCtrl*>(entry_window(entry))) t->ChangeValue(wx_text(text));
}

bool CDialogBox::BuildAnswer(const ControlEntry* clicked) {
  if (request_ == nullptr || ended_) return false;
  std::string answer;
  bool first = true;
  auto pair = [&](const ControlEntry& e, std::string value) {
    if (!first) answer.push_back(console::kAnswerSeparator);
    first = false;
    answer += e.elem->name;
    answer.push_back('=');
    // A value never carries the pair separator, so the answer reads back
    // as the same pairs (also when it is given again as the defaults).
    std::erase(value, console::kAnswerSeparator);
    answer += value;
  };
  for (auto& ep : controls_.controls) {
    ControlEntry& e = *ep;
    if (e.elem == nullptr || e.owns_element || e.segment) continue;
    wxWindow* w = entry_window(e);
    switch (e.type()) {
      case DB_TEXT:
      case DB_PASSWORD:
        if (!ValidateEntry(e)) return false;
        pair(e, ControlText(e));
        break;
      case DB_TEXTAREA: {
        if (!ValidateEntry(e)) return false;
        auto* t = dynamic_cast<wxTextCtrl*>(w);
        if (e.elem->p[2] == -1 && t != nullptr) {
          std::string v;
          const int lines = t->GetNumberOfLines();
          for (int i = 0, kept = 0; i < lines && kept < e.elem->p[1]; ++i, ++kept) {
            const std::string line = narrow(t->GetLineText(i));
            if (line.empty()) continue;
            v += line;
            v.push_back('\n');
          }
          pair(e, v);
        } else {
          pair(e, ControlText(e));
        }
        break;
      }
      case DB_COMBOBOX: {
        auto* c = dynamic_cast<wxChoice*>(w);
        const int sel = c != nullptr ? c->GetSelection() : -1;
        pair(e, sel >= 0 && static_cast<size_t>(sel) < e.elem->options.size() ? e.elem->options[size_t(sel)].value
                                                                              : std::string());
        break;
      }
      case DB_LISTBOX: {
        auto* l = dynamic_cast<wxListBox*>(w);
        std::string v;
        if (l != nullptr) {
          bool any = false;
          for (size_t i = 0; i < e.elem->options.size() && i < l->GetCount(); ++i) {
            if (!l->IsSelected(static_cast<int>(i))) continue;
            if (e.elem->p[0] == 0) {
              v = e.elem->options[i].value;
              break;
            }
            if (any) v.push_back('\n');
            v += e.elem->options[i].value;
            any = true;
          }
        }
        pair(e, v);
        break;
      }
      case DB_HIDDEN:
        pair(e, e.elem->text);
        break;
      case DB_CHECKBOX: {
        if (form_->on_top && e.elem->name.empty()) break;  // the parser's "on top" box
        auto* c = dynamic_cast<wxCheckBox*>(w);
        pair(e, c != nullptr && c->GetValue() ? "1" : "0");
        break;
      }
      case DB_RADIO:
        if (auto* r = dynamic_cast<wxRadioButton*>(w); r != nullptr && r->GetValue()) pair(e, e.elem->text);
        break;
      case DB_SUBMIT:
        if (&e == clicked) pair(e, e.elem->text.empty() ? std::string("submit") : e.elem->text);
        break;
      case DB_CUSTOM:
        if (&e == clickedImage_) pair(e, e.elem->text.empty() ? std::string("submit") : e.elem->text);
        break;
      default:
        break;
    }
  }
  if (answer.size() > request_->capacity) answer.resize(request_->capacity);
  *request_->answer = std::move(answer);
  return true;
}

// ---- Ending -----------------------------------------------------------------------------

void CDialogBox::End(bool ok) {
  if (replaying_) {
    finishPending_ = true;
    finishIsOK_ = ok;
    return;
  }
  if (ended_ || request_ == nullptr) return;
  ended_ = true;
  submitPending_ = false;
  timeout_.Stop();
  request_->last_key = lastKey_;
  request_ = nullptr;
  CTRVMainFrame& frame = frame_;
  CallAfter([&frame] { (void)frame.dispatch(7089, 0, 0); });
}

void CDialogBox::OnOK() {
  if (replaying_) {
    // The answer is built now; the end waits for the replay.
    if (BuildAnswer(nullptr)) End(true);
    return;
  }
  // A refused value keeps the dialog up with the focus on it.
  if (BuildAnswer(nullptr)) End(true);
}

void CDialogBox::FinishDialog(bool keep) {
  if (!keep) persist_ = false;
  End(true);
}

void CDialogBox::OnCancel() {
  if (!replaying_) persist_ = false;
  End(false);
}

// ---- The layout's host ------------------------------------------------------------------

const wxFont& CDialogBox::FontOf(const FontKey& key) {
  const auto k = std::make_tuple(key.bold, key.italic, key.index, key.fixed, key.underline);
  auto it = fonts_.find(k);
  if (it != fonts_.end()) return it->second;
  int points = key.fixed ? basePoints_ : font_point_size(basePoints_, key.index);
  points = std::max(points, 1);
  wxString face = key.fixed ? wxString("Courier New")
                            : (key.index == 7 ? frame_.dialogInputFontName : frame_.dialogDisplayFontName);
  wxFontInfo info(points);
  info.FaceName(face);
  if (!key.fixed && (key.bold || key.index != 0)) info.Bold();
  if (key.italic) info.Italic();
  if (key.underline) info.Underlined();
  wxFont f(info);
  if (!f.IsOk()) f = *wxNORMAL_FONT;
  return fonts_.emplace(k, f).first->second;
}

FontMetrics CDialogBox::font_metrics(const FontKey& font) {
  const wxSize cell = char_cell(this, FontOf(font));
  return FontMetrics{cell.x, cell.y};
}

TextSize CDialogBox::text_extent(const FontKey& font, std::string_view text) {
  wxMemoryDC dc;
  dc.SetFont(FontOf(font));
  const wxSize s = dc.GetTextExtent(wx_text(text));
  return TextSize{s.x, s.y};
}

TextSize CDialogBox::default_text_extent(std::string_view text) {
  wxMemoryDC dc;
  dc.SetFont(GetFont().IsOk() ? GetFont() : *wxNORMAL_FONT);
  const wxSize s = dc.GetTextExtent(wx_text(text));
  return TextSize{s.x, s.y};
}

TextSize CDialogBox::picture_size(ControlEntry& entry) {
  auto* c = dynamic_cast<WxFormControl*>(entry.control.get());
  int32_t w = 0, h = 0, border = 0;
  bool wpct = false, hpct = false;
  if (entry.type() == DB_IMG && entry.elem != nullptr) {
    w = entry.elem->p[1];
    wpct = entry.elem->p[2] != 0;
    h = entry.elem->p[3];
    hpct = entry.elem->p[4] != 0;
    border = entry.elem->p[5];
  }
  if (c == nullptr || !c->picture.IsOk()) return TextSize{w, h};
  if (wpct && h == 0) {
    h = w;
    hpct = true;
  }
  if (hpct && w == 0) {
    w = h;
    wpct = true;
  }
  int32_t width = c->picture.GetWidth() + 2 * border;
  int32_t height = c->picture.GetHeight() + 2 * border;
  if (w != 0) width = wpct ? width * w / 100 : w;
  if (h != 0) height = hpct ? height * h / 100 : h;
  return TextSize{width, height};
}

SystemMetrics CDialogBox::system_metrics() {
  SystemMetrics m;
  auto metric = [](wxSystemMetric which, int fallback) {
    const int v = wxSystemSettings::GetMetric(which);
    return v > 0 ? v : fallback;
  };
  m.cx_edge = metric(wxSYS_EDGE_X, 2);
  m.cy_edge = metric(wxSYS_EDGE_Y, 2);
  m.cx_vscroll = metric(wxSYS_VSCROLL_X, 16);
  m.cy_hscroll = metric(wxSYS_HSCROLL_Y, 16);
  m.cx_dlgframe = 3;
  m.cy_caption = metric(wxSYS_CAPTION_Y, 19);
  // The toolkit's drop-down: its best width less its text's width is what it
  // needs around the text (measured once; the theme does not change in a run).
  static const int32_t dropdown = [this] {
    const wxString sample("MMMMMMMM");
    auto* probe = new wxChoice(canvas_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 1, &sample);
    probe->Hide();
    const int32_t chrome = probe->GetBestSize().x - probe->GetTextExtent(sample).x;
    probe->Destroy();
    return std::max(chrome, 0);
  }();
  m.cx_dropdown = dropdown;
  const int d = wxDisplay::GetFromWindow(&frame_);
  const wxRect area = wxDisplay(d == wxNOT_FOUND ? 0 : static_cast<unsigned>(d)).GetClientArea();
  m.cx_fullscreen = area.width;
  m.cy_fullscreen = area.height;
  return m;
}

std::unique_ptr<FormControl> CDialogBox::make_control(const ControlEntry& entry, ControlKind kind, bool in_link) {
  auto c = std::make_unique<WxFormControl>(kind);
  c->in_link = in_link ? 1 : 0;
  if (kind == ControlKind::image && entry.elem != nullptr) {
    if (picture$load(entry.elem->src, c->picture) == 0) {
      c->picture = picture$missing_marker();
      c->picture_missing = true;
    }
  } else if (kind == ControlKind::sort_marker) {
    c->picture = picture$sort_marker(SortMarker::unsorted);
  }
  return c;
}

void CDialogBox::create_window(FormControls&, ControlEntry& entry, const FontKey& font) {
  auto* c = dynamic_cast<WxFormControl*>(entry.control.get());
  if (c == nullptr || c->window != nullptr) return;
  const Rect32& r = entry.rect;
  const wxPoint at = canvas_->CalcScrolledPosition(wxPoint(r.left, r.top));
  const wxSize size(std::max(r.width(), 1), std::max(r.height(), 1));
  const wxRect rect(at, size);
  const uint32_t st = entry.window_style;
  const int id = entry.id > 0 ? entry.id : wxID_ANY;
  const console::FormElem* el = entry.elem;
  const bool error = el != nullptr && (el->state_bits & 1) != 0;
  wxWindow* w = nullptr;
  switch (c->kind) {
    case ControlKind::edit: {
      long style = 0;
      if (st & style::ES_MULTILINE) style |= wxTE_MULTILINE;
      if (st & style::ES_PASSWORD) style |= wxTE_PASSWORD;
      if (st & style::ES_READONLY) style |= wxTE_READONLY;
      if ((st & style::ES_MULTILINE) && (st & style::ES_AUTOHSCROLL)) style |= wxHSCROLL;
      auto* e = new CDlgEdit(canvas_, id, entry, *this, wx_text(el != nullptr ? el->text : std::string()), style);
      e->SetSize(rect);
      if (error) e->SetForegroundColour(*wxRED);
      w = e;
      break;
    }
    case ControlKind::anchor_static:
    case ControlKind::plain_static: {
      const std::string& text = !entry.text.empty() || el == nullptr ? entry.text : el->text;
      w = new CAnchorStatic(canvas_, entry, *this, wx_text(text), rect);
      break;
    }
    case ControlKind::button: {
      auto* b = new wxButton(canvas_, id, wxControl::EscapeMnemonics(wx_text(entry.text)), at, size);
      if (entry.id == 1) b->SetDefault();
      b->Bind(wxEVT_BUTTON, [this, &entry](wxCommandEvent&) { ControlCommand(entry); });
      w = b;
      break;
    }
    case ControlKind::check_box: {
      auto* b = new wxCheckBox(canvas_, id, wxString(), at, size);
      b->SetValue(el != nullptr && el->p[0] != 0);
      b->Bind(wxEVT_CHECKBOX, [this, &entry](wxCommandEvent&) { ControlCommand(entry); });
      w = b;
      break;
    }
    case ControlKind::radio: {
      // Groups are the dialog's own (id ranges), so every button stands alone for the toolkit.
      auto* b = new wxRadioButton(canvas_, id, wxString(), at, size, wxRB_GROUP);
      auto* partner = new wxRadioButton(canvas_, wxID_ANY, wxString(), wxPoint(-100, -100), wxSize(1, 1));
      partner->Hide();
      c->partner = partner;
      if (el != nullptr && el->p[0] != 0) b->SetValue(true);
      else partner->SetValue(true);
      b->Bind(wxEVT_RADIOBUTTON, [this, &entry](wxCommandEvent&) { ControlCommand(entry); });
      w = b;
      break;
    }
    case ControlKind::combo: {
      auto* b = new wxChoice(canvas_, id, at, size);
      int selected = -1;
      if (el != nullptr)
        for (size_t i = 0; i < el->options.size(); ++i) {
          b->Append(wx_text(el->options[i].text));
          if (el->options[i].selected && selected < 0) selected = static_cast<int>(i);
        }
      if (selected >= 0) b->SetSelection(selected);
      if (error) b->SetForegroundColour(*wxRED);
      w = b;
      break;
    }
    case ControlKind::list_box: {
      const long style = (st & style::LBS_EXTENDEDSEL) ? wxLB_EXTENDED : wxLB_SINGLE;
      auto* b = new wxListBox(canvas_, id, at, size, 0, nullptr, style | wxLB_NEEDED_SB);
      if (el != nullptr)
        for (size_t i = 0; i < el->options.size(); ++i) {
          b->Append(wx_text(el->options[i].text));
          if (el->options[i].selected) b->SetSelection(static_cast<int>(i));
        }
      if (error) b->SetForegroundColour(*wxRED);
      w = b;
      break;
    }
    case ControlKind::image:
    case ControlKind::sort_marker: {
      const int border = entry.type() == DB_IMG && el != nullptr ? el->p[5] : 0;
      auto* b = new CImageBlock(canvas_, entry, *this, rect, border);
      b->SetPicture(c->picture);
      if (c->kind == ControlKind::sort_marker) b->SetCursor(wxCursor(wxCURSOR_HAND));
      w = b;
      break;
    }
    default:
      return;
  }
  if (c->kind != ControlKind::image && c->kind != ControlKind::sort_marker) w->SetFont(FontOf(font));
  if (c->kind == ControlKind::check_box || c->kind == ControlKind::radio || c->kind == ControlKind::button ||
      c->kind == ControlKind::combo || c->kind == ControlKind::list_box) {
    w->Bind(wxEVT_SET_FOCUS, [this, &entry](wxFocusEvent& e) {
      e.Skip();
      ControlFocus(entry, true);
    });
    w->Bind(wxEVT_KILL_FOCUS, [this, &entry](wxFocusEvent& e) {
      e.Skip();
      ControlFocus(entry, false, e.GetWindow());
    });
  }
  if (c->kind != ControlKind::image && c->kind != ControlKind::sort_marker) {
    // A click restarts the time-out; on a control with ONCLICK it answers with it.
    w->Bind(wxEVT_LEFT_DOWN, [this, &entry](wxMouseEvent& e) {
      e.Skip();
      RestartTimeout();
      if (building_ || !Accepting() || entry.elem == nullptr || !(entry.elem->attribute_bits & kOnClick)) return;
      CallAfter([this, &entry] {
        if (Accepting() && BuildAnswer(&entry)) FinishDialog(true);
      });
    });
  }
  if (st & style::WS_DISABLED) w->Disable();
  if (el != nullptr && !el->message.empty()) w->SetToolTip(wx_text(el->message));
  // A drop-down's rectangle holds its dropped list; the window is its edit part.
  w->SetSize(c->kind == ControlKind::combo && entry.edit_height > 0 ? wxRect(at, wxSize(size.x, entry.edit_height))
                                                                     : rect);
  c->window = w;
}

void CDialogBox::create_colour_block(ControlEntry& entry, const Rect32& rect) {
  auto* c = dynamic_cast<WxFormControl*>(entry.control.get());
  if (c == nullptr || c->window != nullptr) return;
  const wxPoint at = canvas_->CalcScrolledPosition(wxPoint(rect.left, rect.top));
  auto* b = new CColorBlock(canvas_, *c, wxRect(at, wxSize(std::max(rect.width(), 1), std::max(rect.height(), 1))));
  // Blocks lie beneath the controls placed over them.
  b->Lower();
  c->window = b;
}

FramePlacement CDialogBox::frame_placement() {
  FramePlacement p;
  p.minimized = frame_.IsIconized() ? 1 : 0;
  wxWindow* view = frame_.view() != nullptr ? static_cast<wxWindow*>(frame_.view()) : &frame_;
  const wxPoint o = view->ClientToScreen(wxPoint(0, 0));
  const wxSize s = view->GetClientSize();
  p.view = Rect32{o.x, o.y, o.x + s.x, o.y + s.y};
  const int d = wxDisplay::GetFromWindow(&frame_);
  const wxRect a = wxDisplay(d == wxNOT_FOUND ? 0 : static_cast<unsigned>(d)).GetClientArea();
  p.work_area = Rect32{a.x, a.y, a.x + a.width, a.y + a.height};
  return p;
}

void CDialogBox::set_scroll_bars(const ScrollGeometry& g) {
  canvas_->SetVirtualSize(g.hscroll ? g.content_width : 0, g.vscroll ? g.content_height : 0);
  canvas_->ShowScrollbars(g.hscroll ? wxSHOW_SB_DEFAULT : wxSHOW_SB_NEVER,
                          g.vscroll ? wxSHOW_SB_DEFAULT : wxSHOW_SB_NEVER);
}

void CDialogBox::place_dialog(const Rect32& screen, bool on_top) {
  if (on_top) SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
  // The rectangle counts the frame's borders and caption, which here are the
  // window manager's: the client area gets the rest.
  const SystemMetrics m = system_metrics();
  const wxSize client(std::max(screen.width() - 2 * m.cx_dlgframe, 60), std::max(screen.height() - m.cy_caption, 40));
  SetSize(wxRect(wxPoint(screen.left, screen.top), ClientToWindowSize(client)));
  Show();
  // GTK centres a dialog on its parent as it maps it, behind the toolkit's
  // back: the toolkit still takes the place it was given for the window's,
  // so mouse positions would be read against a place the window is not at.
  // Moving it away and back makes GTK put it where the layout placed it.
  Move(screen.left + 1, screen.top);
  Move(screen.left, screen.top);
}

void CDialogBox::set_sort_marker(ControlEntry& marker, SortMarker picture) {
  auto* c = dynamic_cast<WxFormControl*>(marker.control.get());
  if (c == nullptr) return;
  c->picture = picture$sort_marker(picture);
  if (auto* b = dynamic_cast<CImageBlock*>(c->window)) b->SetPicture(c->picture);
}

std::string CDialogBox::window_text(const ControlEntry& entry) { return ControlText(entry); }

void CDialogBox::begin_moves(int32_t) { canvas_->Freeze(); }

void CDialogBox::move_window(ControlEntry& entry, const Rect32& rect) {
  if (wxWindow* w = entry_window(entry)) {
    const wxPoint at = canvas_->CalcScrolledPosition(wxPoint(rect.left, rect.top));
    const bool combo = entry.control && entry.control->kind == ControlKind::combo && entry.edit_height > 0;
    w->SetSize(at.x, at.y, std::max(rect.width(), 1), combo ? entry.edit_height : std::max(rect.height(), 1));
  }
}

void CDialogBox::end_moves() {
  canvas_->Thaw();
  canvas_->Refresh();
}

void CDialogBox::debug_print(std::string_view) {}

// ---- The main frame's handlers ----------------------------------------------------------

namespace {

// A file dialog of a form (kinds 1 open, 2 save as, 3 select): the chosen
// paths joined with ",", or an empty answer when cancelled.
void run_file_dialog(CTRVMainFrame& frame, console::FormDialogRequest& r) {
  const console::FormHead& form = *r.form;
  static const char* const kTitles[] = {"", "Open", "Save As", "Select"};
  wxString filter;
  // name=patterns;name=patterns with "," between patterns.
  const std::string& text = form.filter;
  bool all = false;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find(';', from);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(from, end - from);
    const size_t eq = part.find('=');
    if (eq != std::string::npos) {
      wxString name = wx_text(part.substr(0, eq)).Trim().Trim(false);
      wxString patterns = wx_text(part.substr(eq + 1)).Trim().Trim(false);
      patterns.Replace(",", ";");
      if (patterns == "*.*") all = true;
      if (!filter.empty()) filter += "|";
      filter += name + "|" + patterns;
    }
    from = end + 1;
  }
  if (!all) filter += wxString(filter.empty() ? "" : "|") + "all files (*.*)|*.*";
  wxString folder, file;
  const wxString path = wx_text(form.initial_path);
  if (path.Contains(".")) {
    const int slash = path.Find('/', true);
    if (slash == wxNOT_FOUND) file = path;
    else {
      folder = path.Left(static_cast<size_t>(slash));
      file = path.Mid(static_cast<size_t>(slash) + 1);
    }
  } else {
    folder = path;
  }
  const wxString title = form.title.empty() ? wxString(kTitles[form.dialog_kind]) : wx_text(form.title);
  const long style = form.dialog_kind == 2 ? wxFD_SAVE : (wxFD_OPEN | wxFD_MULTIPLE);
  wxFileDialog dialog(&frame, title, folder, file, filter, style);
  if (dialog.ShowModal() == wxID_OK) {
    wxArrayString paths;
    if (form.dialog_kind == 2) paths.Add(dialog.GetPath());
    else dialog.GetPaths(paths);
    std::string answer;
    for (size_t i = 0; i < paths.size(); ++i) {
      if (i > 0) answer.push_back(',');
      answer += narrow(paths[i]);
    }
    if (answer.size() > r.capacity) answer.resize(r.capacity);
    *r.answer = answer;
  }
}

}  // namespace

uint32_t frame$form_dialog(CTRVMainFrame& frame, uint64_t, uint64_t lparam) {
  auto* request = reinterpret_cast<console::FormDialogRequest*>(lparam);
  // A dialog box asked for by a field's CALL routine comes on this thread
  // while the dialog's own request waits: it answers nothing at once (and
  // must not release that wait).
  if (g_callback_depth > 0) return 0;
  if (request == nullptr || request->form == nullptr) {
    CTRVMainFrame::reply();
    return 0;
  }
  const int kind = request->form->dialog_kind;
  if (kind >= 1 && kind <= 3) {
    run_file_dialog(frame, *request);
    g_accepts_input = false;
    CTRVMainFrame::reply();
    return 0;
  }
  if (kind != 0) {
    CTRVMainFrame::reply();
    return 0;
  }
  g_accepts_input = true;
  if (g_dialog != nullptr && request->form->persist && g_dialog->persists()) {
    g_dialog->Start(request);
  } else {
    if (g_dialog != nullptr) {
      CDialogBox* old = g_dialog;
      g_dialog = nullptr;
      old->Destroy();
    }
    g_dialog = new CDialogBox(frame, request);
    g_dialog->OnInitDialog();
    // INACTIVE: the console keeps the focus.
    if (request->form->inactive) {
      frame.Raise();
      if (frame.view() != nullptr) frame.view()->SetFocus();
    }
  }
  if (g_dialog != nullptr) g_dialog->ReplayTypeAhead();
  return 0;
}

void form_dialog$cancel() {
  g_accepts_input = false;
  if (g_dialog == nullptr) return;
  CDialogBox* old = g_dialog;
  g_dialog = nullptr;
  old->Detach();
  old->Destroy();
}

uint32_t frame$form_dialog_done(CTRVMainFrame&, uint64_t, uint64_t) {
  g_accepts_input = false;
  if (g_dialog != nullptr) {
    if (g_dialog->persists()) {
      g_dialog->DisableButtons();
    } else {
      CDialogBox* old = g_dialog;
      g_dialog = nullptr;
      old->Destroy();
    }
  }
  CTRVMainFrame::reply();
  return 0;
}

}  // namespace tv::gui
