// The mains of the record-file utilities beyond the FDL tools and the checker:
// the repair and copy tools, the lock monitor, and the small tools (cache flush,
// cache statistics, status texts). The programs in apps/ call them; tests run
// them in-process. Each prints to standard output and returns the exit code.
#pragma once

#include <cstdint>
#include <cstdio>

#include "kdx/status.h"

namespace tv::tools {

// kdxfix filespecs [flags] | kdxfix filespec newfile [fdlfile] [logfile].
int kdxfix_main(int argc, char** argv);
// kdx2kdx infile outfile [fdlfile] [flags].
int kdx2kdx_main(int argc, char** argv);
// kdxlockmon [-json jsonfile] files-to-display.
int kdxlockmon_main(int argc, char** argv);
// kdxflush files-to-flush.
int kdxflush_main(int argc, char** argv);
// kdxcachesize files-to-display.
int kdxcachesize_main(int argc, char** argv);
// kdxerr2text errnum.
int kdxerr2text_main(int argc, char** argv);

// ---- the repair ------------------------------------------------------------------
struct KdxFixOptions {
  bool keep_crc = false;     // the new file keeps the old file's CRC type
  bool max_cache = false;    // the new file gets the largest cache
  bool read_ahead = false;   // accepted; reads go through the system's own read-ahead
};
struct KdxFixResult {
  uint32_t errors = 0;       // faults reported
  uint32_t added = 0;        // records written to the new file
  bool lost = false;         // some record of the old file may be missing from the new one
};
// Rescues the records of `path` into the new record file `new_file` (made from
// the FDL file `fdl` when not empty, else from the old file's definition),
// reporting to `log` (empty: standard output). 1 when the repair ran to its end
// (faults are reported and counted in *result), 40 when the file is open
// elsewhere, 46 when it holds no valid data bucket, or the status of the
// failing step of creating or closing the new file.
[[nodiscard]] kdx::KDX_STATUS kdxfix_repair(const char* path, const char* new_file, const char* fdl, const char* log,
                                            const KdxFixOptions& options, KdxFixResult* result);

// The incompatible-versions line the tools print before exiting with 999.
void kdxtool_print_versions_error(kdx::KDX_STATUS status, bool lower_case_name = false);

}  // namespace tv::tools
