// The registry of process-wide working descriptors.
#include "runtime/working_descriptors.h"

#include <deque>
#include <mutex>

namespace tv::runtime {

namespace {
struct Registry {
  std::mutex mutex;
  std::deque<DESC_S> descriptors;  // a deque never moves its elements
};
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: used until the very end
  return *r;
}
}  // namespace

DESC_S* new_working_descriptor() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  DESC_S& d = r.descriptors.emplace_back();
  descriptor_init(&d);
  return &d;
}

DESC_S* error_text() {
  static DESC_S* d = new_working_descriptor();
  return d;
}

DESC_S* print_line() {
  static DESC_S* d = new_working_descriptor();
  return d;
}

void working_descriptors_forget_heap() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  for (DESC_S& d : r.descriptors) {
    // Constants and inline texts stay; anything else may point into the heap
    // being discarded (owned or shared blocks, texts set by reference, views of
    // variables of the old program).
    bool keeps = d.text == nullptr || (d.class_ == kClassFixed && d.state != kStateView);
    if (keeps) continue;
    d.text = nullptr;
    d.length = 0;
    d.capacity = 0;
    d.share_link = nullptr;
    d.class_ = kClassDynamic;
    d.state = kStateUnset;
    d.is_view = 0;
    d.view_split = d.view_between = 0;
    d.view_separator = d.view_closer = nullptr;
    d.SID = take_sid();
  }
}

}  // namespace tv::runtime
