// Status numbers of the common library, in the record-file engine's scheme: odd
// values are success, even values errors, tested with `status & 1`. Every routine
// of common/ that reports returns one of these. Values are shared with the engine
// and its stored texts -- stored, never renumber.
#pragma once

#include <cstdint>

namespace tv::common {

using Status = uint32_t;

inline constexpr bool status_ok(Status s) { return (s & 1u) != 0; }

namespace kst {
inline constexpr Status SUCCESS = 1;           // "Successful"
inline constexpr Status CREATED = 3;           // "Successfully created object"
inline constexpr Status REMOVED = 11;          // "Successful - Removed element"
inline constexpr Status GRANTED = 13;          // "Successful - Lock Granted"
inline constexpr Status GENERIC = 0;           // "KDX Generic Error"
inline constexpr Status NOMEM = 2;             // "KDX Error - Insufficient memory to allocate"
inline constexpr Status FREEERR = 4;           // "KDX Error Freeing memory"
inline constexpr Status PARTIAL = 8;           // name/spec too long (also a partial read)
inline constexpr Status FILEINUSE = 22;        // create refused
inline constexpr Status CREATEERR = 24;        // "KDX Error creating file"
inline constexpr Status OPENERR = 26;          // "KDX Error opening file"
inline constexpr Status SEEKERR = 30;          // "KDX Error doing file seek"
inline constexpr Status READERR = 32;          // "KDX Error reading from file"
inline constexpr Status WRITEERR = 34;         // "KDX Error writing to file"
inline constexpr Status DELETEERR = 36;        // "KDX Error deleting file"
inline constexpr Status LOCKERR = 40;          // "KDX Error locking file"
inline constexpr Status LOCKREFUSED = 50;      // a refused byte-range lock
inline constexpr Status UNLOCKREFUSED = 52;    // a refused unlock
inline constexpr Status RDFAIL = 60;           // a failed block read
inline constexpr Status WRFAIL = 74;           // a failed block write
inline constexpr Status NOMORE = 108;          // "KDX Error - No more records"
inline constexpr Status NOTFOUND = 116;        // "KDX Error - Record Not Found"
inline constexpr Status NOTLOCAL = 150;        // "KDX Error - Disk not local"
inline constexpr Status MAPERR = 152;          // view could not be mapped
inline constexpr Status SECTIONERR = 156;      // mapping could not be made / initialiser failed
inline constexpr Status SYNCERR = 162;         // "KDX Error - Syncronization failure"
inline constexpr Status NOPROCESS = 182;       // "KDX Error - No Such Process"
inline constexpr Status NOTHREAD = 184;        // "KDX Error - No Such Thread"
inline constexpr Status THREADERR = 188;       // thread could not be started
inline constexpr Status OTHER = 196;           // "KDX Error - OTHER"
inline constexpr Status NOMATCH = 410;         // no further entry / no match
inline constexpr Status POOLADDR = 432;        // pool address beyond the segments
inline constexpr Status NOTINPOOL = 434;       // address in no segment of this process
inline constexpr Status BADTYPE = 436;         // bookend did not carry the expected type
inline constexpr Status BADSIZE = 438;         // bad size / bookend sizes differ
inline constexpr Status NOTFREE = 440;         // free-list block not "FREE"
inline constexpr Status TYPEMISMATCH = 442;    // bookend types differ / wrong pool kind
inline constexpr Status SEGMENTCOUNT = 444;    // more segments mapped than the pool has
inline constexpr Status NOMERGE = 446;         // internal: nothing merged
inline constexpr Status SLACK = 448;           // slack bytes overwritten
inline constexpr Status NOSPACE = 450;         // no block fits / no segment slot left
inline constexpr Status NOPOOL = 452;          // no pool of that name or kind
inline constexpr Status NOGROW = 456;          // the pool may not grow
inline constexpr Status LOCKTIMEOUT = 458;     // pool lock not taken within its time-out
inline constexpr Status BEYONDTABLE = 460;     // handle beyond the table
inline constexpr Status STALEHANDLE = 462;     // handle 0, stale or free
}  // namespace kst

}  // namespace tv::common
