// GEODISTANCE's geometry against an independent geodesic solver (values
// made once with Python's geographiclib, WGS-84, metres / 1609.344).
#include "builtins/geodistance.h"

#include <gtest/gtest.h>

namespace tv::builtins {
namespace {

TEST(Geodistance, MatchesGeodesicOracle) {
  struct Case {
    double lat1, lon1, lat2, lon2, miles;
  } cases[] = {
      {40.7128, -74.006, 51.5074, -0.1278, 3470.503248},
      {0.0, 0.0, 0.0, 1.0, 69.170725},  // along the equator
      {10.0, 20.0, 30.0, 20.0, 1375.876484},  // along one meridian
      {30.0, 20.0, 10.0, 20.0, 1375.876484},  // the same, the other way
      {-33.8688, 151.2093, 35.6762, 139.6503, 4841.832962},
      {0.0, 0.0, 0.0, 0.0001, 0.006917},
      {89.9, 0.0, -89.9, 10.0, 12416.038877},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.miles);
    // The mile factor is the system's own (2.3e-7 above 1 / 1609.344).
    EXPECT_NEAR(geo$distance_miles(c.lat1, c.lon1, c.lat2, c.lon2), c.miles, c.miles * 1e-6 + 1e-5);
  }
  EXPECT_EQ(geo$distance_miles(12.5, 7, 12.5, 7), 0);
}

}  // namespace
}  // namespace tv::builtins
