// The progress display.
#include "tools/progress.h"

#include "platform/clock.h"
#include "platform/local_time.h"

namespace tv::tools {

kdxtool_progress* kdxtool_progress_start(uint32_t total, std::FILE* out) {
  auto* p = new kdxtool_progress{};
  p->start_ms = platform::tick_ms();
  p->last_ms = p->start_ms;
  p->total = total;
  p->step = total / 10 == 0 ? 1 : total / 10;
  p->out = out;
  std::fprintf(out, "Processing Records:\n");
  return p;
}

void kdxtool_progress_tick(kdxtool_progress* p) {
  ++p->count;
  if (p->count > p->total) {
    if (p->count % 1000 == 0) std::fprintf(p->out, " %u", p->count);
    if (p->count % 8000 == 0) std::fprintf(p->out, "\n");
    return;
  }
  if (p->count % p->step != 0) return;
  const uint64_t now = platform::tick_ms();
  const double average = static_cast<double>(now - p->start_ms) / (p->count / p->step);
  const double last = static_cast<double>(now - p->last_ms);
  p->last_ms = now;
  const uint32_t steps_left = (p->total - p->count) / p->step;
  const double remaining_ms = steps_left * (0.75 * average + 0.25 * last);
  uint32_t seconds = static_cast<uint32_t>(remaining_ms / 1000);
  if (seconds < 1) seconds = 1;
  const platform::CalendarTime t = platform::local_calendar_time(platform::wall_time().seconds);
  std::fprintf(p->out, "   %02d:%02d:%02d on record %u of %u, seconds left: %u\n", t.hour, t.minute, t.second,
               p->count, p->total, seconds);
}

void kdxtool_progress_reset(kdxtool_progress* p) { p->count = 0; }

void kdxtool_progress_end(kdxtool_progress* p) {
  if (p == nullptr) return;
  if (p->count > p->total) std::fprintf(p->out, "\n");
  std::fprintf(p->out, "Finished Processing Records\n");
  delete p;
}

}  // namespace tv::tools
