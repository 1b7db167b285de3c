// The runtime foundation's public face: strings and the string heap, memory
// pools and owner locks, FAO messages, failure and exit paths, and the error
// signalling every layer above uses.
#pragma once

#include "runtime/signal_error.h"
#include "runtime/status_codes.h"
