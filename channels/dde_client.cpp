// The DDE stand-in: parsing of the request texts and the queue of sets that
// the next sync reports.
#include "channels/dde_client.h"

namespace tv::channels {
namespace {

int g_queued = 0;   // sets since the last sync

std::string part(std::string_view p) {
  const size_t first = p.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  p = p.substr(first, p.find_last_not_of(" \t") - first + 1);
  if (p.size() >= 2 && (p.front() == '\'' || p.front() == '"') && p.back() == p.front()) p = p.substr(1, p.size() - 2);
  return std::string(p);
}

}  // namespace

void dde$split(std::string_view text, std::string* application, std::string* topic, std::string* item) {
  std::string* parts[3] = {application, topic, item};
  for (std::string* p : parts) p->clear();
  for (int i = 0; i < 3 && !text.empty(); ++i) {
    const size_t comma = i < 2 ? text.find(',') : std::string_view::npos;
    *parts[i] = part(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
}

bool dde$request(std::string_view name, std::string* out) {
  out->clear();
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  if (name.find_first_not_of(" \t") == std::string_view::npos) {
    // Sync: every set queued ended unanswered.
    out->assign(static_cast<size_t>(g_queued), '0');
    g_queued = 0;
  }
  return true;  // a request: no application answers, the text is empty
}

void dde$set(std::string_view name, std::string_view value) {
  (void)value;
  if (!name.empty() && name[0] == '@') name.remove_prefix(1);
  std::string application, topic, item;
  dde$split(name, &application, &topic, &item);
  if (application.empty() || topic.empty()) return;
  if (g_queued >= kDdeQueueLimit) g_queued = 0;  // the table starts again after a full queue's sync
  ++g_queued;
}

}  // namespace tv::channels
