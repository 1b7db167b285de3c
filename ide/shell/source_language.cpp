// The language of a file by its name, and the shipped configurations.
#include "ide/shell/source_language.h"

#include <strings.h>

#include "ide/editor/lang_config.h"

namespace tv::ide::shell {

const char* language_for_file(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.compare(0, 13, "tv4gl_program") == 0) return "Tarvex";
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const char* ext = name.c_str() + dot + 1;
    for (const char* source : {"tvsrc", "int", "tvinc", "inc"})
      if (strcasecmp(ext, source) == 0) return "Tarvex";
  }
  return "NonTV";
}

void register_shipped_languages(bool coloring) {
  LanguageRegistry& registry = LanguageRegistry::instance();
  const int tarvex = coloring ? 130 : 152;
  for (int resource : {tarvex, 151}) {
    const char* name = shipped_language_name(resource);
    if (registry.Find(name) != nullptr && registry.Find(name)->name() == name) continue;
    std::shared_ptr<SECEditLangConfig> config(MakeShippedLanguage(resource).release());
    config->set_name(name);
    registry.Register(name, std::move(config));
  }
}

}  // namespace tv::ide::shell
