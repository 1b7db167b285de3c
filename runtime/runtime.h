// The runtime foundation's public face: strings and the string heap, memory
// pools and owner locks, FAO messages, failure and exit paths, and the error
// signalling every layer above uses.
#pragma once

#include "runtime/compare.h"
#include "runtime/descriptor.h"
#include "runtime/dynamic_value.h"
#include "runtime/fao.h"
#include "runtime/fda.h"
#include "runtime/message_output.h"
#include "runtime/owner_lock.h"
#include "runtime/pool.h"
#include "runtime/program_exit.h"
#include "runtime/report_list.h"
#include "runtime/ring_cache.h"
#include "runtime/row_array.h"
#include "runtime/selfrel_queue.h"
#include "runtime/services.h"
#include "runtime/shared_routines.h"
#include "runtime/signal_error.h"
#include "runtime/statistics.h"
#include "runtime/status_codes.h"
#include "runtime/string_ops.h"
#include "runtime/sys_fail.h"
#include "runtime/view.h"
#include "runtime/working_descriptors.h"
#include "runtime/clock_dates.h"
#include "runtime/console_output.h"
