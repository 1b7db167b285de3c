// The REAL constants. They are whole numbers, so their (whole, 0) form is exactly
// what a 9-decimal conversion of the same double literals gives; writing them as
// constants avoids any static-initialisation order between translation units.
#include "numeric/real_constants.h"

namespace tv::numeric {

namespace {

constexpr int64_t kNoNumber = -3155070731550707LL;

}  // namespace

constinit const REAL real$digit_values[37] = {
#define TV_D(k) REAL{k, 0}
    TV_D(0),  TV_D(1),  TV_D(2),  TV_D(3),  TV_D(4),  TV_D(5),  TV_D(6),  TV_D(7),  TV_D(8),  TV_D(9),
    TV_D(10), TV_D(11), TV_D(12), TV_D(13), TV_D(14), TV_D(15), TV_D(16), TV_D(17), TV_D(18), TV_D(19),
    TV_D(20), TV_D(21), TV_D(22), TV_D(23), TV_D(24), TV_D(25), TV_D(26), TV_D(27), TV_D(28), TV_D(29),
    TV_D(30), TV_D(31), TV_D(32), TV_D(33), TV_D(34), TV_D(35), TV_D(36),
#undef TV_D
};
constinit const REAL real$zero{0, 0};
constinit const REAL real$180{180, 0};
constinit const REAL sprintf$no_number{kNoNumber, 0};
constinit REAL sprintf$last_number{kNoNumber, 0};

}  // namespace tv::numeric
