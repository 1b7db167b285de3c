// The file form of a language configuration: an ini profile with the
// sections [ColorGroups] (and one section per group), [Font], [Editor],
// [Parser] (and one section per tag) and [Keywords]. The per-user language
// files ("tvdev_tv4gl_<user>.ini" and its kin) hold this form. Reading merges
// onto a configuration: a missing key takes its default, except that a
// missing character class or font key keeps the value it had, and groups are
// replaced or appended by display name. Lines may end in LF or CR LF.
// Callers: the application's language registration and its saver at exit.
// No state; any thread.
#pragma once

#include <string>
#include <string_view>

#include "ide/editor/lang_config.h"

namespace tv::ide {

// Reads the file form from `text` onto `contents`. Never fails: text that
// is not in the form is ignored key by key.
void ReadLanguageText(std::string_view text, SECEditLangConfig::Contents* contents);
// The file form of `contents` (LF line ends).
[[nodiscard]] std::string WriteLanguageText(const SECEditLangConfig::Contents& contents);

// Reads a language file onto the configuration and tells its models
// (22583). 0 or an errno value (the configuration unchanged).
[[nodiscard]] int LoadLanguageFile(const std::string& path, SECEditLangConfig& config);
// Writes the configuration's file form, replacing the file whole. 0 or an
// errno value.
[[nodiscard]] int SaveLanguageFile(const std::string& path, const SECEditLangConfig& config);

}  // namespace tv::ide
