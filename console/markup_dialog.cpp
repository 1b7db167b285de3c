// The markup dialog's interpreter side (see markup_dialog.h).
#include "console/markup_dialog.h"

#include <array>
#include <memory>

#include "interp/window_bridge.h"
#include "runtime/system_results.h"

namespace tv::console {

namespace {

// The ring of the last 20 parsed forms: a form stays valid while the window
// thread reads it and is freed only when its slot is needed again.
struct FormRing {
  std::array<std::unique_ptr<FormHead>, 20> slots;
  size_t last = slots.size() - 1;
};
FormRing g_ring;

}  // namespace

int run_markup_dialog(std::string& answer, size_t capacity, std::string_view markup, std::string_view defaults,
                      int32_t& terminator) {
  answer.clear();
  while (!markup.empty()) {
    const char c = markup.back();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\0') break;
    markup.remove_suffix(1);
  }
  auto form = std::make_unique<FormHead>();
  if (const int st = markup$parse_form(*form, markup); st != 0) return st;
  markup$apply_defaults(*form, defaults);
  g_ring.last = (g_ring.last + 1) % g_ring.slots.size();
  g_ring.slots[g_ring.last] = std::move(form);
  // The URL fetch of an included file leaves its outcome text there.
  runtime::string_result().clear();
  FormDialogRequest request;
  request.form = g_ring.slots[g_ring.last].get();
  request.answer = &answer;
  request.capacity = capacity;
  if (interp::WindowBridge* bridge = interp::window_bridge())
    (void)bridge->send_to_window_thread(7087, 0, reinterpret_cast<uint64_t>(&request));
  if (answer.size() > capacity) answer.resize(capacity);
  terminator = request.last_key;
  return 0;
}

const FormHead* markup_dialog$latest() { return g_ring.slots[g_ring.last].get(); }

}  // namespace tv::console
