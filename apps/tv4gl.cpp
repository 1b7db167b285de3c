// tv4gl: the language system's main program.
#include "interp/tv4gl_main.h"

int main(int argc, char** argv) { return tv::interp::tv4gl_main(argc, argv); }
