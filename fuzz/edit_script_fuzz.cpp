// Edit scripts against a plain-string oracle: insertions, deletions, undo,
// redo, groups and line marks decoded from the input (tests/ide/edit_script.h).
// After every step the model's text equals the oracle's and there is one
// attribute slot and one colour slot per line; undoing everything gives the
// original bytes. A difference aborts.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_target.h"
#include "ide/editor/editor.h"
#include "tests/ide/edit_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  static const bool registered = [] {
    LanguageRegistry::instance().Register("Tarvex", std::shared_ptr<SECEditLangConfig>(MakeShippedLanguage(130)));
    return true;
  }();
  (void)registered;
  testing::EditScript script("10 print \"hi\"\r\n20 end\r\n");
  const std::string error = script.run(data, size);
  if (!error.empty()) {
    std::fprintf(stderr, "edit script: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
