// The find-and-replace state every editor controller of the process shares
// (the texts, their histories, the options remembered between dialogs and
// the dialog while it is open), the history rule of the dialogs, "Preserve
// Case", and Replace All over an edit model as one undo step. No toolkit
// header; window thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/editor/find_text.h"
#include "ide/editor/line_store.h"

namespace tv::ide {

class SECEdit;

// The replace dialog's "Replace In" choice.
enum class ReplaceScope : int32_t {
  kNone = 0,         // nothing chosen ("&Selection" is never offered)
  kWholeFile = 1,    // "Wh&ole file"
  kFromCursor = 2,   // "From cursor to end of file"
};

// The find or replace dialog as the controllers see it (the window side
// implements it; null while none is open).
class FindDialogWindow {
 public:
  virtual ~FindDialogWindow() = default;
  // Brings the open dialog forward and gives it the focus.
  virtual void activate() = 0;
  // Whether it is the Find dialog (else the Replace dialog).
  virtual bool find_only() const = 0;
};

// The histories' length.
inline constexpr size_t kFindHistoryEntries = 30;

struct FindReplaceState {
  std::string find_text;
  std::string replace_text;
  std::vector<std::string> find_history;      // newest first
  std::vector<std::string> replace_history;   // newest first
  bool match_case = false;
  bool whole_word = false;
  bool regular_expression = false;
  bool preserve_case = false;
  bool search_down = true;
  bool selection_only = false;
  ReplaceScope scope = ReplaceScope::kNone;
  // 1 when the last request came from the Find dialog, 0 from Replace.
  bool find_only = true;
  // Regular expressions are always there (PCRE2 is linked in).
  bool regex_available = true;
  // The open dialog and the controller that opened it.
  FindDialogWindow* dialog = nullptr;
  const void* owner = nullptr;

  FindOptions options() const { return {match_case, whole_word, regular_expression && regex_available}; }
};

// The one state of the process.
FindReplaceState& shared_find_state();

// UpdateHistory's rule: `text` to the head of `list` (an equal entry removed
// first), then entries dropped from the tail until at most 30 remain. An
// empty text changes nothing.
void update_find_history(std::vector<std::string>* list, std::string_view text);

// "Preserve Case": at every byte position present in both texts, an ASCII
// letter of `replacement` becomes upper case where `found` has an upper-case
// letter and lower case where it has a lower-case one; other positions,
// and those beyond the shorter text, are left. ("total" -> "count" on
// "Total" writes "Count".)
[[nodiscard]] std::string preserve_case(std::string_view found, std::string_view replacement);

// Whether the line made of `before`, `replacement` and `after` (each line of
// it, when the replacement holds line breaks) stays within `max_columns`
// display columns, tabs at `tab_size`.
[[nodiscard]] bool replacement_fits(std::string_view before, std::string_view replacement, std::string_view after,
                                    int32_t tab_size, int32_t max_columns);

// One Replace All.
struct ReplaceAllRequest {
  TextPattern* pattern = nullptr;   // required, valid
  std::string replacement;          // "\n" breaks lines; "$1" etc. with regular expressions
  bool preserve_case = false;
  SECEditLineCol from;              // where the search starts
  SECEditLineCol to{-1, -1};        // where it stops; {-1, -1}: the end of the text
  bool wrap = false;                // then from the start of the text up to `from`
};

struct ReplaceAllResult {
  int32_t count = 0;        // replacements made
  bool too_long = false;    // stopped at a match whose line would grow past the model's limit
  bool gave_up = false;     // the regular expression hit its limits
};

// Every match of the request, each found after the previous one's end in the
// text as it was (a replacement is never searched again; an empty match is
// taken once per place), is replaced, in one undo group (unless a group is
// already open, which then holds them). A match whose line would exceed the
// model's maximum line length stops the run there, keeping the replacements
// before it. With regular expressions the replacement is substituted first,
// then Preserve Case applies.
ReplaceAllResult replace_all(SECEdit& model, const ReplaceAllRequest& request);

// The replacement one match gets: substituted (regular expressions), then
// the found text's case when asked.
[[nodiscard]] std::string replacement_for(SECEdit& model, TextPattern& pattern, const JoinedText* joined,
                                          const TextMatch& match, std::string_view replacement, bool keep_case);

}  // namespace tv::ide
