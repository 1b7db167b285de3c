// The Linux layer: every system call the rest of Tarvex makes goes through here.
// Callers: every folder. Each concept header states its own thread and process
// safety; this header only gathers them.
#pragma once

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "platform/futex.h"
#include "platform/thread.h"
#include "platform/std_stream.h"
#include "platform/memory.h"
#include "platform/debugger.h"
#include "platform/fork_generation.h"
#include "platform/interrupt.h"
#include "platform/crypto_random.h"
