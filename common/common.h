// The common library: the portability layer with its handle table, segmented pools,
// owner locks, queues, named sync objects, and the text routines every deliverable
// uses. Stands on platform/ alone. Each concept header states its own thread and
// process safety; this header only gathers them.
#pragma once

#include "common/kdx_status.h"
#include "common/rcutl_text.h"
#include "common/rcutl_time.h"
#include "common/atomics.h"
#include "common/run_identity.h"
#include "common/owner_lock.h"
#include "common/rc_error.h"
#include "common/rcspinlock.h"
#include "common/rcrelquelock.h"
#include "common/oshandle.h"
#include "common/rcpool.h"
#include "common/rcutl_file.h"
#include "common/rcutl_path.h"
#include "common/rcutl_section.h"
#include "common/named_event.h"
#include "common/rchandle_table.h"
#include "common/rcsync.h"
#include "common/rcwaitqueue.h"
#include "common/rcutl_system.h"
#include "common/gkv_store.h"
#include "common/ipc_layout.h"
#include "common/ipc_pool.h"
#include "common/ipc_channel.h"
#include "common/ipc_packet.h"
#include "common/ipc_wake.h"
#include "common/rcthread.h"
