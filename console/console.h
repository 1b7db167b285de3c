// The console runtime's public face: the console screen array that channel 0
// writes program output into and the window side paints.
#pragma once

#include "console/sarray.h"
