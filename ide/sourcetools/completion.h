// Typing less in a source of the language: the Tab completions (the
// operator shortcut, the keyword completion, the abbreviations), the
// Substitute expansion with its items, and the identity strings the
// expansions and the debug trace ask for. Window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ide/editor/tvdev_edit.h"
#include "ide/sourcetools/tools_file.h"
#include "ide/workbench/profile.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

// The similarity of a typed word and a candidate, 0 to 100: the spelling
// score of the language's COMPARE (console/text_utilities.h).
[[nodiscard]] int TypoSimilarity(std::string_view typed, std::string_view candidate);

// Where the cursor goes after a source tool changed the text, and the range
// it selects ("{?}" markers are selected for typing over).
struct EditOutcome {
  bool changed = false;
  SECEditLineCol cursor;
  bool select = false;
  SECEditLineCol select_start, select_end;
};

// The place marker of abbreviation values and expansion texts.
inline constexpr const char* kPlaceMarker = "{?}";

// The first "{?}" from `from` on (the controller's find-next of that text):
// selected in *out. False when there is none.
bool SelectNextMarker(const SECEdit& model, SECEditLineCol from, EditOutcome* out);

// The three completions, each answering whether it changed the text.
bool CompleteOperator(TVDevEdit& model, SECEditLineCol cursor, EditOutcome* out);
bool CompleteKeyword(TVDevEdit& model, SECEditLineCol cursor, const SECEditLangConfig* language, EditOutcome* out);
bool CompleteAbbreviation(TVDevEdit& model, SECEditLineCol cursor, const AbbreviationMap& map, EditOutcome* out);
// CompleteAtCursor: the Tab completion chain (operator, keyword, abbreviation);
// true when one of them changed the text (no tab is then inserted).
// `language` is the configuration registered as "Tarvex" (null: no keyword
// completion).
bool CompleteAtCursor(TVDevEdit& model, SECEditLineCol cursor, const SourceToolsState& tools,
                      const SECEditLangConfig* language, EditOutcome* out);

// The identity strings and the prompts that fill them.
enum class IdentityKind { kInitials, kAuthor, kCompany };
class IdentityPrompts {
 public:
  virtual ~IdentityPrompts() = default;
  // "Get User's Initials", "Your Name" or "Get Company Name": false on
  // Cancel; on OK *value is the field.
  virtual bool ask(IdentityKind kind, std::string* value) = 0;
};
// EnsureInitials / EnsureAuthorName / EnsureCompany: true at once when the
// string is known; otherwise asks, and on OK stores it in the settings and
// in the profile's [identification].
bool EnsureIdentity(IdentityKind kind, IdeSettings& settings, const Profile& profile, IdentityPrompts& prompts);
[[nodiscard]] std::string& IdentityString(IdentityKind kind, IdeSettings& settings);

// The services of the Substitute expansion.
struct ExpansionServices {
  IdeSettings* settings = nullptr;
  const Profile* profile = nullptr;
  IdentityPrompts* prompts = nullptr;
  Sounds* sounds = nullptr;
};
// The contents of a file item (the text after "@"): a name without "/" comes
// from `program_folder` + "expansions/", a name without "." gets ".txt";
// at most kExpansionFileLimit bytes. False when it cannot be read or the name
// is empty.
bool ReadExpansionFile(std::string_view name, const std::string& program_folder, std::string* contents);
// OnSubstituteExpansion: the word before the cursor replaced by its items
// (the folder map first, then the global map); "BADGOLDSOUND" for an unknown
// code or an unreadable file item.
bool SubstituteExpansion(TVDevEdit& model, SECEditLineCol cursor, const SourceToolsState& tools,
                         const ExpansionServices& services, EditOutcome* out);

}  // namespace tv::ide
