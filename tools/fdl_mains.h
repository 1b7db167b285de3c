// The mains of kdx2fdl and fdl2kdx (the programs in apps/ call them; tests run
// them in-process). Both print to standard output and return the exit code.
#pragma once

namespace tv::tools {

// kdx2fdl infile outfile: 0, 1, or 999 for incompatible components.
int kdx2fdl_main(int argc, char** argv);
// fdl2kdx fdlfilespec [outfilespec]: 0, 1, or 999.
int fdl2kdx_main(int argc, char** argv);

}  // namespace tv::tools
