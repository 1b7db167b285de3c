// The decimal numbers' public face: the REAL type and all numeric work on it --
// addition, multiplication and division, text and packed-decimal conversions,
// the random generator, the mathematical functions and the REAL constants.
#pragma once

#include "numeric/multiword.h"
#include "numeric/packed.h"
#include "numeric/random.h"
#include "numeric/real.h"
#include "numeric/real_add.h"
#include "numeric/real_constants.h"
#include "numeric/real_desc.h"
#include "numeric/real_div.h"
#include "numeric/real_format.h"
#include "numeric/real_math.h"
#include "numeric/real_mul.h"
#include "numeric/real_parse.h"
#include "numeric/reciprocal.h"
