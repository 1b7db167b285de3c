// The find-and-replace state every editor controller of the process shares
// (the texts, their histories, the options remembered between dialogs and
// the dialog while it is open), the history rule of the dialogs, "Preserve
// Case", and Replace All over an edit model as one undo step. No toolkit
// header; window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  // Its owner goes away: the window closes without asking the owner again.
  virtual void owner_gone() = 0;
};

// The dialog's requests to the controller that owns it.
enum class FindRequest : int32_t {
  kClose = 0,
  kFindNext = 1,
  kMarkAll = 2,
  kReplace = 3,
  kReplaceAll = 4,
};

// What the dialog holds when it makes a request.
struct FindDialogValues {
  std::string find_text;
  std::string replace_text;
  bool match_case = false;
  bool whole_word = false;
  bool regular_expression = false;
  bool preserve_case = false;
  bool search_down = true;
  ReplaceScope scope = ReplaceScope::kNone;
  bool find_only = true;
};

// The controller's side of the dialog.
class FindReplaceNotify {
 public:
  virtual ~FindReplaceNotify() = default;
  virtual void OnFindReplace(FindRequest request, const FindDialogValues& values) = 0;
  // Whether the controller has a selection the mouse is not still making.
  virtual bool owner_has_selection() const = 0;
};

struct FindDialogSeed;

// Makes the dialog (the window side implements it): the Find dialog when
// `find_only`, else the Replace dialog, seeded from the shared state and,
// for its first text, from `seed` (the owner's selection and word; the window
// side adds its find box, initial_find_text), sending its requests to
// `owner`. Modeless: answers the open dialog, or null when its window could
// not be made. Modal: runs it and answers null.
class FindDialogFactory {
 public:
  virtual ~FindDialogFactory() = default;
  virtual FindDialogWindow* create_find_dialog(bool find_only, FindReplaceNotify* owner, const FindDialogSeed& seed,
                                               bool modal) = 0;
};

// What the find commands ask of the main frame and the person in front of
// it (the window side implements it; the tests fake it).
class FindHost {
 public:
  virtual ~FindHost() = default;
  // The frame's search direction (the Find toolbar's button): true down.
  virtual bool search_down() const = 0;
  // CanRecordLocation: whether `line` of `model` may get a search mark (not
  // when it stands in the search-mark list; with ten listed the oldest goes
  // first).
  virtual bool can_record_location(SECEdit* model, int32_t line) = 0;
  // A Yes/No question: true for Yes.
  virtual bool ask_yes_no(const std::string& text) = 0;
  // A message box, and a warning.
  virtual void show_message(const std::string& text) = 0;
  virtual void show_warning(const std::string& text) = 0;
  virtual void beep() = 0;
  // The status line's text.
  virtual void set_status_text(const std::string& text) = 0;
  // A line for the debug log.
  virtual void debug_log(const std::string& /*line*/) {}
  // Define find: the find box emptied and given the keyboard focus.
  virtual void focus_find_box() = 0;
  // The editor window gets the keyboard focus back.
  virtual void focus_editor() = 0;
  // Where the dialogs are made; null: none.
  virtual FindDialogFactory* dialogs() = 0;
};

// The texts of the find commands.
inline constexpr const char* kMsgGoThere = "%1 found %2 us. Go there?";
inline constexpr const char* kMsgAbove = "above";
inline constexpr const char* kMsgBelow = "below";
inline constexpr const char* kMsgNotFound = "%s not found";
inline constexpr const char* kMsgAddingBookmark = "Adding BM at line %d";
inline constexpr const char* kMsgDefineFind = "Press the enter key to exit define-find mode";
inline constexpr const char* kMsgReady = "Ready";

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

// A member of each controller: when the controller goes while it owns the
// open dialog, the dialog's window goes first.
class FindDialogOwner {
 public:
  explicit FindDialogOwner(const void* owner) : owner_(owner) {}
  ~FindDialogOwner();
  FindDialogOwner(const FindDialogOwner&) = delete;
  FindDialogOwner& operator=(const FindDialogOwner&) = delete;

 private:
  const void* owner_;
};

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

// The dialog's values copied into the state (a request's first step).
void apply_dialog_values(FindReplaceState* state, const FindDialogValues& values);

// UpdateButtons: which buttons are enabled; the rule's answer is whether the
// find text is not empty.
struct FindDialogButtons {
  bool find_next = false;
  bool mark_all = false;      // the Find dialog's
  bool replace = false;
  bool replace_all = false;
};
[[nodiscard]] FindDialogButtons find_dialog_buttons(bool text_empty, bool find_only, ReplaceScope scope);

// Where the dialog's first find text comes from.
struct FindDialogSeed {
  bool focus_in_find_box = false;    // the toolbar's find box has the keyboard focus
  std::string box_text;              // its text
  std::string box_selected;          // its selected part (empty: none)
  bool has_selection = false;        // the active editor has a selection
  bool selection_multi_line = false;
  std::string selection_first_line;  // the selection's part of its first line
  std::string word_at_caret;
};
// The initial find text: the find box's (its selected part when there is
// one) when it has the focus; else the selection's, asking `go_on_with_first_line`
// ("only the first line of the selected text will be searched for,
// continue?") for a selection of several lines, nullopt on No (the dialog
// opens without initial values); else the word at the caret.
[[nodiscard]] std::optional<std::string> initial_find_text(const FindDialogSeed& seed,
                                                           const std::function<bool()>& go_on_with_first_line);
inline constexpr const char* kFirstLineOnlyQuestion =
    "only the first line of the selected text will be searched for, continue?";

// The Replace dialog's scope when it becomes active: "From cursor to end of
// file" when the owner has no selection and [settings] "replace from" is
// "cursor" (replace_from_start false); else the scope as it is.
[[nodiscard]] ReplaceScope scope_on_activate(ReplaceScope current, bool owner_has_selection, bool replace_from_start);
// The [settings] "replace from" value a scope is remembered as: "cursor",
// "start", or null for no scope.
[[nodiscard]] const char* replace_from_value(ReplaceScope scope);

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
