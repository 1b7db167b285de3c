// GEODISTANCE's geometry: Vincenty's inverse formula on the WGS-84 ellipsoid.
// Pure; any thread.
#pragma once

namespace tv::builtins {

// Miles between two points given in degrees; 0 for equal points. At most 19
// iterations (nearly antipodal points get the last iterate).
double geo$distance_miles(double lat1, double lon1, double lat2, double lon2);

}  // namespace tv::builtins
