// Threads, system facts and memory routines of the portability layer.
// Thread objects are handle-table entries (kind 5). Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/kdx_status.h"
#include "common/oshandle.h"

namespace tv::common {

// Starts routine(parameter) on a new thread recorded as a thread object. The
// routine ends its thread by returning; 188 when it cannot be started.
[[nodiscard]] Status rcutl_thread_create(oshandle* handle, void* (*routine)(void*), void* parameter);
// Frees the thread object (when valid) and gives the thread's exit code for the
// status: 0 for an odd status, 22 for an even one. The caller's routine returns
// it; a thread is never cut off mid-stack, so C++ destructors still run.
int rcutl_thread_exit(oshandle handle, Status status);

// The system's message for an error number, without inserts; returns 1.
Status rcutl_os_error_text(char* buffer, size_t size, int error);
// The smaller of 9/10 of available memory and 1/5 of physical memory, each
// limited to 2,147,483,647.
uint32_t rcutl_memory_budget();
// Writes 1 and the platform sub-code (0, never changed here); returns the sub-code.
uint32_t rcutl_platform_record(uint32_t record[2]);
// errno of the calling thread's last failed call.
int rcutl_last_os_error();

void rcutl_zero(size_t length, void* area);
void rcutl_fill(size_t length, void* area, uint8_t byte);
void rcutl_copy_bytes(size_t length, const void* source, void* target);
// Compares the second range against the first in unsigned byte order: negative,
// 0 or positive.
int rcutl_compare_bytes(size_t length, const void* first, const void* second);

}  // namespace tv::common
