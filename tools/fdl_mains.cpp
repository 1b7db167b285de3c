// The programs around the FDL text: kdx2fdl writes a file's FDL text, fdl2kdx
// creates a file from one.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "tools/fdl.h"
#include "tools/fdl_mains.h"
#include "tools/tool_output.h"

namespace tv::tools {

int kdx2fdl_main(int argc, char** argv) {
  if (argc < 2) {
    std::printf("You must specify an Input File\n");
    return 1;
  }
  if (argc < 3) {
    std::printf("You must specify an Output File\n");
    return 1;
  }
  const kdx::KDX_STATUS st = fdl_write(argv[1], argv[2]);
  if (kdx::kdx_ok(st)) return 0;
  if (st == kdx::ks::VERSIONS) {
    std::printf(kIncompatibleVersionsText, static_cast<int>(st));
    return 999;
  }
  (void)kdxtool_say_if_missing(argv[1]);
  std::printf("Error doing FIX = %d\n", static_cast<int>(st));
  return 1;
}

int fdl2kdx_main(int argc, char** argv) {
  std::printf("FDL2KDX V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    std::printf("\nCommand Format:\n");
    std::printf("  FDL2KDX fdlfilespec [outfilespec]\n");
    std::printf("    fdlfilespec: FDL File name to use for creating file\n");
    std::printf("    outfilespec: OPTIONAL File name to create (otherwise from FDL)\n\n");
    return 1;
  }
  std::fflush(stdout);
  const kdx::KDX_STATUS st = fdl_create_file(argv[1], argc > 2 ? argv[2] : nullptr);
  if (kdx::kdx_ok(st)) return 0;
  if (st == kdx::ks::VERSIONS) {
    std::printf(kIncompatibleVersionsText, static_cast<int>(st));
    return 999;
  }
  return 1;
}

}  // namespace tv::tools
