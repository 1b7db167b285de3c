// The tcp:// line assembly on any byte stream: the first byte picks the line
// limit (1 to 256), the second how the rest is split into receives (1 to 256
// bytes each). Every line must stay within the limit; the lines and their
// line ends must account for the bytes (a cut line's dropped rest aside): the
// uncut lines joined with LF must equal the stream with CR LF read as LF when
// no line was cut; and the same stream fed in one piece must give the same lines.
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/line_assembly.h"
#include "fuzz/fuzz_target.h"

namespace {

std::vector<tv::channels::AssembledLine> assemble(const uint8_t* p, size_t n, size_t limit, size_t piece) {
  tv::channels::LineAssembler a(limit);
  std::vector<tv::channels::AssembledLine> out;
  for (size_t at = 0; at < n; at += piece) {
    const size_t k = n - at < piece ? n - at : piece;
    a.feed(reinterpret_cast<const char*>(p + at), k, &out);
    if (a.pending() > limit) std::abort();
  }
  a.finish(&out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t limit = static_cast<size_t>(data[0]) + 1;
  const size_t piece = static_cast<size_t>(data[1]) + 1;
  const uint8_t* p = data + 2;
  const size_t n = size - 2;
  const auto split = assemble(p, n, limit, piece);
  const auto whole = assemble(p, n, limit, n == 0 ? 1 : n);
  if (split.size() != whole.size()) std::abort();
  bool any_cut = false;
  std::string joined;
  for (size_t i = 0; i < split.size(); ++i) {
    if (split[i].text.size() > limit) std::abort();
    if (split[i].text != whole[i].text || split[i].cut != whole[i].cut) std::abort();
    any_cut = any_cut || split[i].cut;
    if (i > 0) joined += '\n';
    joined += split[i].text;
  }
  if (!any_cut) {
    // Without cuts the lines are the stream: CR LF and LF end lines, a final
    // line end adds no line, and a CR ending the stream is dropped.
    // (A stream ending in LF and then CR reads the same as one ending in LF.)
    std::string expect(reinterpret_cast<const char*>(p), n);
    std::string norm;
    for (size_t i = 0; i < expect.size(); ++i) {
      if (expect[i] == '\r' && i + 1 < expect.size() && expect[i + 1] == '\n') continue;
      norm += expect[i];
    }
    if (!norm.empty() && norm.back() == '\r') norm.pop_back();
    if (!norm.empty() && norm.back() == '\n') norm.pop_back();
    if (joined != norm) std::abort();
  }
  return 0;
}
