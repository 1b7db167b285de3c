// Window-event scripts through the edit controller over a fake window
// (tests/ide/controller_script.h): keys, typing, mouse, lost captures,
// clipboard and drag and drop. After every event the cursor and the
// selection lie in the text and there is one attribute slot and one colour
// slot per line; undoing everything gives the first text. A broken rule
// aborts.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"
#include "tests/ide/controller_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const char* language = size > 0 && (data[0] & 1) ? "Tarvex" : "Tabs4";
  testing::ControllerScript script("10 x = f(a, g(b, c))\n\tprint \"h\xC3\xA9llo\"\n\n    end\n", language);
  const std::string error = script.run(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "controller script: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
