// Process-wide working descriptors: texts that several subsystems keep as
// variables (the last run-time error's text, the shared print line, and any a
// later subsystem asks for). They are registered here so that a reset of the
// string heap (fda$init) empties them instead of leaving them pointing into
// released memory. Interpreter thread, like the program they serve.
#pragma once

#include "runtime/descriptor.h"

namespace tv::runtime {

// The text of the last run-time error (signal_error copies into it).
DESC_S* error_text();
// The interpreter's shared print line (print_line$clear empties it).
DESC_S* print_line();

// A new empty working descriptor (descriptor_init form) with a stable address for
// the life of the process, emptied by every fda$init. Call at start-up.
DESC_S* new_working_descriptor();

// Empties every working descriptor that may point into the string heap: owned
// texts and shared buffers are dropped (not freed: the heap is being discarded).
void working_descriptors_forget_heap();

}  // namespace tv::runtime
