// The console's font table and its requests.
#include "gui/fonts.h"

#include <wx/fontenum.h>
#include <wx/statusbr.h>

#include <cmath>
#include <mutex>

#include "channels/sarray.h"
#include "gui/console_view.h"
#include "gui/main_frame.h"
#include "gui/request_button.h"
#include "gui/shell_requests.h"

namespace tv::gui {

namespace {

bool same_face(const wxString& a, const wxString& b) { return a.CmpNoCase(b) == 0; }

// A font of the face at the size; a face fontconfig does not have is refused
// (it would silently draw in another one).
bool make_font(const wxString& face, int points, wxFont* out) {
  if (points < 1 || points > 400) return false;
  if (!wxFontEnumerator::IsValidFacename(face)) return false;
  wxFont f(wxFontInfo(points).FaceName(face));
  if (!f.IsOk()) return false;
  *out = f;
  return true;
}

FontEntry* add_entry(CTRVMainFrame& frame, const wxFont& font, int points, int id) {
  FontEntry e;
  e.id = id;
  e.rect = frame.GetClientRect();
  e.normal = font;
  e.bold = font.Bold();
  e.pointSize = e.currentSize = points;
  e.variablePitch = !font.IsFixedWidth();
  font_state().entries.push_back(e);
  return &font_state().entries.back();
}

// UpdateFont: the view measures the current entry; the font pane shows it.
void update_font(CTRVMainFrame& frame) {
  FontState& s = font_state();
  if (frame.view() != nullptr && s.current != nullptr) frame.view()->SetConsoleFont(s.current);
  if (wxStatusBar* bar = frame.GetStatusBar(); bar != nullptr && bar->GetFieldsCount() > 1)
    bar->SetStatusText(wxString::Format("%s, %d pt", s.face, s.pointSize), 1);
}

// SetFont: the entry of the current face and size under id becomes current.
bool set_font(CTRVMainFrame& frame, int id) {
  FontState& s = font_state();
  FontEntry* e = font$find(id);
  if (e == nullptr) {
    wxFont f;
    if (!make_font(s.face, s.pointSize, &f)) return false;
    e = add_entry(frame, f, s.pointSize, id);
  }
  s.current = e;
  update_font(frame);
  request_button$rescale(frame);  // 7070: a request button that is up takes the new size
  return true;
}

void report(CTRVMainFrame& frame, const wxString& text) {
  auto* request = new MessageLineRequest;
  request->kind = 1;
  request->text = text.ToStdString();
  (void)frame.dispatch(7040, 0, reinterpret_cast<uint64_t>(request));
}

}  // namespace

FontState& font_state() {
  static FontState state;
  return state;
}

const FontEntry* font$entry_of(const void* position) {
  const FontState& s = font_state();
  for (const FontEntry& e : s.entries)
    if (&e == position) return &e;
  return s.current;
}

FontEntry* font$find(int id) {
  FontState& s = font_state();
  for (FontEntry& e : s.entries)
    if (e.id == id && same_face(e.normal.GetFaceName(), s.face)) return &e;
  return nullptr;
}

bool font$initial(CTRVMainFrame& frame, int size) {
  FontState& s = font_state();
  wxFont f;
  if (!make_font(s.face, size, &f)) {
    // The settings' face is not on this system: DejaVu Sans Mono, else
    // fontconfig's fixed-pitch family.
    if (make_font("DejaVu Sans Mono", size, &f)) {
      s.face = "DejaVu Sans Mono";
    } else {
      f = wxFont(wxFontInfo(size).Family(wxFONTFAMILY_TELETYPE));
      if (!f.IsOk()) return false;
      s.face = f.GetFaceName();
    }
  }
  s.pointSize = size;
  FontEntry* e = font$find(size);
  if (e == nullptr) e = add_entry(frame, f, size, size);
  s.current = e;
  update_font(frame);
  if (CTRVView* v = frame.view()) {
    s.programSized = true;
    frame.SetClientSize(v->ConsoleAreaSize(s.consoleRows, s.consoleCols));
    s.programSized = false;
    s.current->rect = frame.GetClientRect();
    v->RefreshConsole(true);
  }
  return true;
}

bool font$set_face(CTRVMainFrame& frame, const wxString& face) {
  FontState& s = font_state();
  if (s.current == nullptr) return false;
  const wxString saved = s.face;
  s.face = face.Left(31);
  if (!set_font(frame, s.current->id)) {
    report(frame, wxString::Format("Error: couldn't set font to %s", s.face));
    s.face = saved;
    return false;
  }
  if (frame.view() != nullptr) frame.view()->RefreshConsole(true);
  return true;
}

bool font$set_size(CTRVMainFrame& frame, int n) {
  FontState& s = font_state();
  const int old = s.pointSize;
  const float x = static_cast<float>(s.defaultPointSize + n);
  const float whole = std::floor(x);
  s.pointSize = static_cast<int>(whole) + (x - whole > 0.5f ? 1 : 0);
  if (!set_font(frame, n)) {
    report(frame, wxString::Format("Error: couldn't set size to %d", n));
    s.pointSize = old;
    return false;
  }
  if (frame.view() != nullptr) frame.view()->RefreshConsole(true);
  return true;
}

void font$rescale(CTRVMainFrame& frame, const wxSize& client) {
  FontState& s = font_state();
  if (s.programSized || client.GetWidth() <= 0 || client.GetHeight() <= 0) return;
  bool changed = false;
  for (FontEntry& e : s.entries) {
    if (e.rect.GetWidth() <= 0 || e.rect.GetHeight() <= 0) continue;
    const double scale = (static_cast<double>(client.GetHeight()) / e.rect.GetHeight() +
                          static_cast<double>(client.GetWidth()) / e.rect.GetWidth()) / 2;
    int size = static_cast<int>(std::floor(e.pointSize * scale + 0.5));
    if (size < frame.minPointSize) size = frame.minPointSize;
    if (size == e.currentSize) continue;
    wxFont f;
    if (!make_font(e.normal.GetFaceName(), size, &f)) continue;  // a size that cannot be made is skipped
    e.normal = f;
    e.bold = f.Bold();
    e.currentSize = size;
    glyph_font_forget(&e);
    changed = true;
  }
  if (!changed || s.current == nullptr) return;
  s.pointSize = s.current->currentSize;
  update_font(frame);
  request_button$rescale(frame);
  if (frame.view() != nullptr) frame.view()->RefreshConsole(true);
}

}  // namespace tv::gui
