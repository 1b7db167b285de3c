// GEODISTANCE: miles between two "latitude,longitude" texts on the WGS-84
// ellipsoid by Vincenty's inverse formula, with a parsed-point cache per
// argument keyed by the text's serial. Interpreter thread only.
#include <cmath>
#include <cstring>

#include "builtins/geodistance.h"
#include "builtins/intrinsic_frame.h"
#include "builtins/internal.h"
#include "numeric/real.h"
#include "numeric/real_format.h"
#include "numeric/real_parse.h"

namespace tv::builtins {
namespace {

struct PointCache {
  int64_t sid = 0;
  double latitude = 0, longitude = 0;
};

double to_double(const numeric::REAL& r) { return double(r.whole) + double(r.fraction) * 1e-16; }

// The point of a text, or false when it has no comma or a part is no number.
bool parse_point(runtime::DESC_S* d, PointCache& cache, double& latitude, double& longitude) {
  const int64_t sid = runtime::descriptor_serial(d);
  if (sid != 0 && sid == cache.sid) {
    latitude = cache.latitude;
    longitude = cache.longitude;
    return true;
  }
  const ArgText t = arg_text(d);
  const char* comma = static_cast<const char*>(std::memchr(t.p, ',', size_t(t.n)));
  if (comma == nullptr) return false;
  numeric::REAL a, b;
  const int first = int(comma - t.p);
  if (numeric::val_to_real(a, first, t.p) != 1 || numeric::val_to_real(b, t.n - first - 1, comma + 1) != 1)
    return false;
  latitude = to_double(a);
  longitude = to_double(b);
  cache = {sid, latitude, longitude};
  return true;
}

}  // namespace

double geo$distance_miles(double lat1, double lon1, double lat2, double lon2) {
  if (lat1 == lat2 && lon1 == lon2) return 0;
  constexpr double kRadians = 0.017453292519943295, b = 6356752.3142, f = 0.0033528106647474805,
                   one_minus_f = 0.9966471893352525;
  const double u1 = std::atan(one_minus_f * std::tan(lat1 * kRadians));
  const double u2 = std::atan(one_minus_f * std::tan(lat2 * kRadians));
  const double big_l = (lon2 - lon1) * kRadians;
  const double sin_u1 = std::sin(u1), cos_u1 = std::cos(u1), sin_u2 = std::sin(u2), cos_u2 = std::cos(u2);
  double lambda = big_l, sin_sigma = 0, cos_sigma = 0, sigma = 0, cos2_alpha = 0, cos_2sm = 0;
  for (int i = 0; i < 19; ++i) {
    const double sin_l = std::sin(lambda), cos_l = std::cos(lambda);
    sin_sigma = std::sqrt((cos_u2 * sin_l) * (cos_u2 * sin_l) +
                          (cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_l) * (cos_u1 * sin_u2 - sin_u1 * cos_u2 * cos_l));
    if (sin_sigma == 0) return 0;  // coincident points
    cos_sigma = sin_u1 * sin_u2 + cos_u1 * cos_u2 * cos_l;
    sigma = std::atan2(sin_sigma, cos_sigma);
    const double sin_alpha = cos_u1 * cos_u2 * sin_l / sin_sigma;
    cos2_alpha = 1 - sin_alpha * sin_alpha;
    cos_2sm = cos2_alpha != 0 ? cos_sigma - 2 * sin_u1 * sin_u2 / cos2_alpha : 0;  // equatorial line
    const double c = f / 16 * cos2_alpha * (4 + f * (4 - 3 * cos2_alpha));
    const double next =
        big_l + (1 - c) * f * sin_alpha *
                    (sigma + c * sin_sigma * (cos_2sm + c * cos_sigma * (2 * cos_2sm * cos_2sm - 1)));
    const bool done = std::fabs(next - lambda) <= 1e-12;
    lambda = next;
    if (done) break;
  }
  const double u_sq = cos2_alpha * 272331606681.9453 * 2.474739101604878e-14;
  const double a_coef = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)));
  const double b_coef = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)));
  const double delta_sigma =
      b_coef * sin_sigma *
      (cos_2sm + b_coef / 4 *
                     (cos_sigma * (2 * cos_2sm * cos_2sm - 1) -
                      b_coef / 6 * cos_2sm * (-3 + 4 * sin_sigma * sin_sigma) * (-3 + 4 * cos_2sm * cos_2sm)));
  return b * a_coef * (sigma - delta_sigma) * 0.0006213713362002936;
}

// GEODISTANCE(a$, b$): miles to 3 places; 99999 for a text that is no point.
uint8_t* fn$geodistance() {
  IntrinsicFrame f;
  static PointCache first, second;
  double lat1, lon1, lat2, lon2;
  numeric::REAL r{99999, 0};
  if (parse_point(f.string(1), first, lat1, lon1) && parse_point(f.string(2), second, lat2, lon2)) {
    numeric::REAL miles;
    numeric::double_to_real_12(geo$distance_miles(lat1, lon1, lat2, lon2), miles);
    numeric::real_round_places(r, miles, 3);
  }
  f.store_real(r.whole, r.fraction);
  return f.finish();
}

}  // namespace tv::builtins
