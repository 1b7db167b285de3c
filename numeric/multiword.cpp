// Multi-word unsigned arithmetic. The 32-bit word kernels pack their words into
// 64-bit limbs and run one long division (normalised schoolbook; partial
// quotients from the reciprocal of the divisor's top limb, exact) or one
// schoolbook product; results are those of exact unsigned arithmetic, as the
// REAL routines require.
#include "numeric/multiword.h"

#include <cstring>

#include "numeric/reciprocal.h"
#include "runtime/signal_error.h"
#include "runtime/status_codes.h"

namespace tv::numeric {

namespace detail {

void divide_limbs(const uint64_t* u, int m, const uint64_t* v, int n, uint64_t* q, uint64_t* r) {
  if (n == 1) {
    const LimbDivisor d = limb_divisor(v[0]);
    uint64_t rem = 0;
    for (int i = m - 1; i >= 0; --i) {
      q[i] = divide_2by1(rem, u[i], d, &rem);
    }
    if (r) r[0] = rem;
    return;
  }
  // Normalise so the divisor's top bit is set; the dividend gains one limb.
  const int s = __builtin_clzll(v[n - 1]);
  uint64_t vn[6];
  uint64_t un[7];
  for (int i = n - 1; i > 0; --i) vn[i] = (v[i] << s) | (s ? v[i - 1] >> (64 - s) : 0);
  vn[0] = v[0] << s;
  un[m] = s ? u[m - 1] >> (64 - s) : 0;
  for (int i = m - 1; i > 0; --i) un[i] = (u[i] << s) | (s ? u[i - 1] >> (64 - s) : 0);
  un[0] = u[0] << s;

  const uint64_t vtop = vn[n - 1];
  const uint64_t vnext = vn[n - 2];
  const uint64_t vtop_inverse = reciprocal_word(vtop);
  for (int j = m - n; j >= 0; --j) {
    // Estimate the quotient limb from the top two dividend limbs; it is at most
    // two too large, and the test against the next divisor limb removes nearly
    // every excess before the multiply-and-subtract.
    u128 qhat;
    u128 rhat;
    if (un[j + n] >= vtop) {  // only equality is possible here
      qhat = ~0ULL;
      rhat = static_cast<u128>(un[j + n - 1]) + vtop;
    } else {
      uint64_t rr;
      qhat = div_2by1_reciprocal(un[j + n], un[j + n - 1], vtop, vtop_inverse, &rr);
      rhat = rr;
    }
    while ((rhat >> 64) == 0 &&
           qhat * vnext > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vtop;
    }
    const uint64_t qd = static_cast<uint64_t>(qhat);
    uint64_t carry = 0;
    uint64_t borrow = 0;
    for (int i = 0; i < n; ++i) {
      const u128 p = static_cast<u128>(qd) * vn[i] + carry;
      carry = static_cast<uint64_t>(p >> 64);
      const uint64_t plo = static_cast<uint64_t>(p);
      const uint64_t t = un[i + j] - plo;
      const uint64_t b1 = un[i + j] < plo;
      un[i + j] = t - borrow;
      borrow = b1 + (t < borrow);
    }
    const uint64_t top = un[j + n];
    const uint64_t t = top - carry;
    const uint64_t b1 = top < carry;
    un[j + n] = t - borrow;
    const bool negative = b1 || t < borrow;
    uint64_t qlimb = qd;
    if (negative) {  // the estimate was one too large: add the divisor back
      --qlimb;
      uint64_t c = 0;
      for (int i = 0; i < n; ++i) {
        const u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<uint64_t>(sum);
        c = static_cast<uint64_t>(sum >> 64);
      }
      un[j + n] += c;
    }
    q[j] = qlimb;
  }
  if (r) {
    for (int i = 0; i < n - 1; ++i) r[i] = (un[i] >> s) | (s ? un[i + 1] << (64 - s) : 0);
    r[n - 1] = un[n - 1] >> s;
  }
}

}  // namespace detail

namespace {

constexpr int limbs_of(int words) { return (words + 1) / 2; }

template <int N>
void words_to_limbs(const uint32_t* w, uint64_t* l) {
  for (int i = 0; i < limbs_of(N); ++i) {
    const uint64_t lo = w[2 * i];
    const uint64_t hi = (2 * i + 1 < N) ? w[2 * i + 1] : 0;
    l[i] = lo | (hi << 32);
  }
}

template <int N>
void limbs_to_words(const uint64_t* l, uint32_t* w) {
  for (int i = 0; i < N; ++i) w[i] = static_cast<uint32_t>(l[i / 2] >> (32 * (i % 2)));
}

template <int N>
int udiv_words(const uint32_t* dividend, const uint32_t* divisor, uint32_t* quotient, uint32_t* remainder) {
  constexpr int L = limbs_of(N);
  uint64_t u[L], v[L];
  words_to_limbs<N>(dividend, u);
  words_to_limbs<N>(divisor, v);
  int n = L;
  while (n > 0 && v[n - 1] == 0) --n;
  if (n == 0) {
    std::memset(quotient, 0, N * sizeof(uint32_t));
    std::memset(remainder, 0, N * sizeof(uint32_t));
    return 0;
  }
  int m = L;
  while (m > 0 && u[m - 1] == 0) --m;
  uint64_t q[L] = {};
  uint64_t r[L] = {};
  if (m < n) {
    for (int i = 0; i < L; ++i) r[i] = u[i];
  } else {
    detail::divide_limbs(u, m, v, n, q, r);
  }
  limbs_to_words<N>(q, quotient);
  limbs_to_words<N>(r, remainder);
  return 1;
}

// Schoolbook product into 2L limbs; returns false when it does not fit N words.
template <int N>
bool mul_words(const uint32_t* a, const uint32_t* b, uint64_t* p) {
  constexpr int L = limbs_of(N);
  uint64_t x[L], y[L];
  words_to_limbs<N>(a, x);
  words_to_limbs<N>(b, y);
  uint64_t full[2 * L] = {};
  for (int i = 0; i < L; ++i) {
    if (x[i] == 0) continue;
    uint64_t carry = 0;
    for (int j = 0; j < L; ++j) {
      const u128 t = static_cast<u128>(x[i]) * y[j] + full[i + j] + carry;
      full[i + j] = static_cast<uint64_t>(t);
      carry = static_cast<uint64_t>(t >> 64);
    }
    full[i + L] = carry;
  }
  bool fits = true;
  if (N % 2 == 1 && (full[L - 1] >> 32) != 0) fits = false;
  for (int i = L; i < 2 * L; ++i) fits = fits && full[i] == 0;
  for (int i = 0; i < L; ++i) p[i] = full[i];
  return fits;
}

template <int N>
void umul_words(const uint32_t* a, const uint32_t* b, uint32_t* product) {
  uint64_t p[limbs_of(N)];
  if (!mul_words<N>(a, b, p)) runtime::signal_error(status::FLOATOVF);
  limbs_to_words<N>(p, product);
}

}  // namespace

int udiv_2words(const uint32_t* d, const uint32_t* v, uint32_t* q, uint32_t* r) { return udiv_words<2>(d, v, q, r); }
int udiv_3words(const uint32_t* d, const uint32_t* v, uint32_t* q, uint32_t* r) { return udiv_words<3>(d, v, q, r); }
int udiv_4words(const uint32_t* d, const uint32_t* v, uint32_t* q, uint32_t* r) { return udiv_words<4>(d, v, q, r); }
int udiv_5words(const uint32_t* d, const uint32_t* v, uint32_t* q, uint32_t* r) { return udiv_words<5>(d, v, q, r); }
int udiv_6words(const uint32_t* d, const uint32_t* v, uint32_t* q, uint32_t* r) { return udiv_words<6>(d, v, q, r); }

void umul_2words(const uint32_t* a, const uint32_t* b, uint32_t* p) { umul_words<2>(a, b, p); }
void umul_3words(const uint32_t* a, const uint32_t* b, uint32_t* p) { umul_words<3>(a, b, p); }
void umul_4words(const uint32_t* a, const uint32_t* b, uint32_t* p) { umul_words<4>(a, b, p); }
void umul_6words(const uint32_t* a, const uint32_t* b, uint32_t* p) { umul_words<6>(a, b, p); }

void umul_2words_wrap(const uint32_t* a, const uint32_t* b, uint32_t* product) {
  const uint64_t x = a[0] | (static_cast<uint64_t>(a[1]) << 32);
  const uint64_t y = b[0] | (static_cast<uint64_t>(b[1]) << 32);
  const uint64_t p = x * y;
  product[0] = static_cast<uint32_t>(p);
  product[1] = static_cast<uint32_t>(p >> 32);
}

}  // namespace tv::numeric
