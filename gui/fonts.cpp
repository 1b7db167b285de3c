// The console's font table and its requests.
#include "gui/fonts.h"

#include <wx/fontenum.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "channels/console_attribute.h"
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
  // The "input font" where the system has it, else the console's face.
  s.inputFace = wxFontEnumerator::IsValidFacename(s.inputSetting) ? s.inputSetting : s.face;
  channels::console$set_input_font(s.inputFace.ToStdString());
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

namespace {

// A size held as a double becomes points: a fraction above a half rounds up.
int rounded_size(double x) {
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (x - whole > 0.5 ? 1 : 0);
}

}  // namespace

void font$rescale(CTRVMainFrame& frame, const wxSize& client) {
  FontState& s = font_state();
  static bool busy = false;  // the minimum size below may resize the frame again
  if (busy || s.programSized || client.GetWidth() <= 0 || client.GetHeight() <= 0) return;
  busy = true;
  const int minimum = std::max(frame.minPointSize, 1);
  // 1. Each entry's scale and candidate size; none when it rounds to the size it has.
  struct Candidate {
    FontEntry* entry;
    double scale;
    double size;  // < 0: none
  };
  std::vector<Candidate> cands;
  double smallest = 1000;
  for (FontEntry& e : s.entries) {
    if (e.rect.GetWidth() <= 0 || e.rect.GetHeight() <= 0) continue;
    const double scale = (static_cast<double>(client.GetHeight()) / e.rect.GetHeight() +
                          static_cast<double>(client.GetWidth()) / e.rect.GetWidth()) / 2;
    const double size = e.pointSize * scale;
    const bool differs = std::abs(rounded_size(size)) != std::abs(e.currentSize);
    if (!differs && &e == s.current) s.fontScale = scale;
    cands.push_back({&e, scale, differs ? size : -1});
    smallest = std::min(smallest, size);
  }
  // 2. Locked at the minimum and still going down: nothing changes.
  if (s.sizeLocked && minimum >= rounded_size(smallest)) {
    busy = false;
    return;
  }
  // 3. The extra scale that holds the smallest font at the minimum.
  s.extraScale = rounded_size(smallest) < minimum ? minimum / smallest : 1.0;
  const double extra = s.extraScale;
  for (Candidate& c : cands) {
    const int current = c.entry->currentSize;
    if (c.size < 0) {
      if (extra != 1.0 && static_cast<int>(current * extra) != current) c.size = c.scale * c.entry->pointSize * extra;
    } else if (extra != 1.0 && static_cast<int>(c.size * extra) != static_cast<int>(c.size)) {
      if (static_cast<int>(c.size * extra) != current) c.size *= extra;
      else c.size = -1;
    }
  }
  // 4. The fit test: the console in the current entry's new font must fit the
  // client area. A size that does not fit goes a point down, every entry's
  // with it, until it fits or reaches the minimum (where the lock holds the
  // frame from shrinking further).
  auto target = [](const Candidate& c) { return c.size < 0 ? c.entry->currentSize : rounded_size(c.size); };
  if (CTRVView* v = frame.view()) {
    for (Candidate* cur = nullptr; ;) {
      for (Candidate& c : cands)
        if (c.entry == s.current) cur = &c;
      if (cur == nullptr) break;
      const int size = target(*cur);
      wxFont f;
      if (size <= minimum || !make_font(cur->entry->normal.GetFaceName(), size, &f) ||
          v->ConsoleFits(f, client, s.consoleRows, s.consoleCols))
        break;
      for (Candidate& c : cands) c.size = std::max(target(c) - 1, minimum);
    }
  }
  // 5. Commit the candidates.
  bool changed = false, locked = false;
  for (Candidate& c : cands) {
    if (c.size < 0) continue;
    const int size = rounded_size(c.size);
    if (size <= minimum) locked = true;
    if (size == c.entry->currentSize) continue;
    wxFont f;
    if (!make_font(c.entry->normal.GetFaceName(), size, &f)) continue;  // a size that cannot be made is skipped
    FontEntry& e = *c.entry;
    e.normal = f;
    e.bold = f.Bold();
    e.currentSize = size;
    glyph_font_forget(&e);
    changed = true;
    if (&e == s.current) s.fontScale = c.scale;
  }
  // 6. The size lock: the largest client size of a locked rescale is the
  // frame's minimum less a pixel each way.
  s.sizeLocked = locked;
  const wxRect now(wxPoint(0, 0), client);
  if (locked) {
    if (s.lockRect.IsEmpty() || s.lockRect.GetWidth() < now.GetWidth() || s.lockRect.GetHeight() < now.GetHeight())
      s.lockRect = now;
    frame.SetMinClientSize(wxSize(s.lockRect.GetWidth() - 1, s.lockRect.GetHeight() - 1));
  } else if (!s.lockRect.IsEmpty()) {
    s.lockRect = wxRect();
    frame.SetMinClientSize(wxDefaultSize);
  }
  busy = false;
  if (!changed || s.current == nullptr) return;
  s.pointSize = s.current->currentSize;
  update_font(frame);
  request_button$rescale(frame);
  if (frame.view() != nullptr) frame.view()->RefreshConsole(true);
}

}  // namespace tv::gui
