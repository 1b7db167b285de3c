// Case-folding copies and the spelling score.
#include "console/text_utilities.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tv::console {
namespace {

constexpr int kCut = 128;
constexpr unsigned char kNone = 252;  // a missing next character

// The key grid: rows 0 and 5 and the outer columns are "~".
constexpr const char* kRows[6] = {"~~~~~~~~~~~~~~", "~1234567890-=~", "~QWERTYUIOP[]~",
                                  "~ASDFGHJKL;'\\~", "~ZXCVBNM,./~~~", "~~~~~~~~~~~~~~"};

struct KeyPositions {
  std::array<int8_t, 256> row{};
  std::array<int8_t, 256> col{};
  KeyPositions() {
    row.fill(-1);
    col.fill(-1);
    for (int r = 1; r <= 4; ++r)
      for (int c = 1; c < 13; ++c) {
        const unsigned char k = static_cast<unsigned char>(kRows[r][c]);
        if (k == '~') continue;
        row[k] = int8_t(r);
        col[k] = int8_t(c);
      }
  }
};
const KeyPositions& keys() {
  static const KeyPositions k;
  return k;
}

bool same_group(unsigned char x, unsigned char y) {
  static const char* const kGroups[] = {"AEO", "EIY", "CKS", "BP"};
  for (const char* g : kGroups)
    if (std::strchr(g, x) != nullptr && std::strchr(g, y) != nullptr && x != 0 && y != 0) return true;
  return false;
}

// K(x, y): the cost of typing y for x.
int key_cost(unsigned char x, unsigned char y) {
  const KeyPositions& k = keys();
  const int r = k.row[x], c = k.col[x];
  if (r < 0) return 18;
  const int dr[6] = {0, 0, -1, 1, -1, 1};
  const int dc[6] = {-1, 1, 0, 0, 1, -1};
  for (int n = 0; n < 6; ++n) {
    const int rr = r + dr[n], cc = c + dc[n];
    if (static_cast<unsigned char>(kRows[rr][cc]) == y && y != '~') return 8;
  }
  if (same_group(x, y)) return 11;
  return 18;
}

struct Score {
  const unsigned char* a;
  int la;
  const unsigned char* b;
  int lb;

  int d(int i, int j, int allowance) const {
    const int ra = la - i, rb = lb - j;
    int k = 0;
    while (k < ra && k < rb && a[i + k] == b[j + k]) ++k;
    if (k == ra && k == rb) return 0;
    if (allowance == 0) return 100;
    int h = std::min(k, 2);
    if (allowance - 1 > h) h = allowance - 1;
    i += k;
    j += k;
    if (i >= la) return 14 * (lb - j);
    if (j >= lb) return 9 * (la - i);
    const unsigned char a1 = a[i], a2 = i + 1 < la ? a[i + 1] : kNone;
    const unsigned char b1 = b[j], b2 = j + 1 < lb ? b[j + 1] : kNone;
    int best = 100;
    auto consider = [&best](int v) {
      if (v < 1) v = 1;
      if (v < best) best = v;
    };
    if (a1 == b2 && a2 == b1) consider(d(i + 2, j + 2, h) + 6 - (i + 2) / 2);
    if (a1 == 'P' && a2 == 'H' && b1 == 'F') consider(d(i + 2, j + 1, h) + 11 - (i + 2) / 2);
    if (a1 == 'F' && b1 == 'P' && b2 == 'H') consider(d(i + 1, j + 2, h) + 11 - (i + 1) / 2);
    if (a1 == 'C' && a2 == 'H' && b1 == 'K') consider(d(i + 2, j + 1, h) + 11 - (i + 2) / 2);
    if (a1 == 'K' && b1 == 'C' && b2 == 'H') consider(d(i + 1, j + 2, h) + 11 - (i + 1) / 2);
    consider(d(i + 1, j, h) + 9 - (i + 1) / 2);
    consider(d(i, j + 1, h) + 14 - i / 2);
    consider(key_cost(a1, b1) + d(i + 1, j + 1, h) - (i + 1) / 2);
    return std::min(best, 100);
  }
};

}  // namespace

int32_t str$upper_copy(int32_t n, const char* source, char* target) {
  for (int32_t i = 0; i < n; ++i) {
    const char c = source[i];
    target[i] = c >= 'a' && c <= 'z' ? char(c - 32) : c;
  }
  return n;
}

int32_t str$lower_copy(int32_t n, const char* source, char* target) {
  for (int32_t i = 0; i < n; ++i) {
    const char c = source[i];
    target[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
  return n;
}

int spell$suggest_score(std::string_view a, std::string_view b) {
  char ua[kCut], ub[kCut];   // on the stack: the score may run on any thread
  const int la = int(std::min<size_t>(a.size(), kCut)), lb = int(std::min<size_t>(b.size(), kCut));
  str$upper_copy(la, a.data(), ua);
  str$upper_copy(lb, b.data(), ub);
  if ((la == 0) != (lb == 0)) return 0;
  const Score s{reinterpret_cast<const unsigned char*>(ua), la, reinterpret_cast<const unsigned char*>(ub), lb};
  const int distance = s.d(0, 0, 1);
  return distance > 100 ? 0 : 100 - distance;
}

}  // namespace tv::console
