// The record pointer (kdxrecptr_def, 8 bytes): the name of a record on disk and
// in the record-lock table. Stored in key buckets, journal records and the lock
// commands of the record-file service -- never change the layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::kdx {

struct kdxrecptr_def {
  uint32_t blkptr;   // 0: first block of the record's data bucket; 0 = none
  uint16_t recnum;   // 4: record number inside the bucket
  uint16_t seqnum;   // 6: sequence number of the record
};
static_assert(sizeof(kdxrecptr_def) == 8);
static_assert(offsetof(kdxrecptr_def, recnum) == 4 && offsetof(kdxrecptr_def, seqnum) == 6);

}  // namespace tv::kdx
