// The file form of a language configuration (the per-user language files):
// any text read onto the shipped configuration, then written and read back
// to the same contents, and a source line coloured with the result.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "ide/editor/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tv::ide;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SECEditLangConfig::Contents c = MakeShippedLanguage(130)->contents();
  ReadLanguageText(text, &c);
  const std::string written = WriteLanguageText(c);
  SECEditLangConfig::Contents again;
  ReadLanguageText(written, &again);
  if (WriteLanguageText(again) != written) {
    std::fprintf(stderr, "language file: written form not stable\n");
    std::abort();
  }
  auto config = std::make_shared<SECEditLangConfig>();
  config->Load(c);
  TVDevEdit model;
  model.SetLangConfig(config);
  model.ResetModel();
  model.SetText("10 print \"a\" /* b\r\n x = LEFT$(y, 2) ! c\r\n */ end");
  for (int32_t l = 0; l < model.GetLineCount(); ++l) (void)model.GetLineColor(l);
  return 0;
}
