// CTVDevFindReplace: the Find dialog (22701) and the Replace dialog (203),
// modeless, one at a time in the process. It reads its controls into the
// shared find state (ide/editor/find_replace.h) and hands Find Next, Mark
// All, Replace and Replace All to the controller that opened it; it keeps
// the two 30-entry histories, enables its buttons by the find text and the
// scope, takes the Find dialog's direction into the frame and remembers the
// Replace dialog's scope as [settings] "replace from". Window thread only.
#pragma once

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>

#include <functional>
#include <optional>
#include <string>

#include "ide/editor/find_replace.h"

namespace tv::ide::shell {

// What the dialog asks of the frame and the application.
struct FindDialogHooks {
  std::function<void(bool down)> set_search_down;       // the Find dialog's direction on Find Next
  std::function<bool()> replace_from_start;             // [settings] "replace from" is "start"
  std::function<void(ReplaceScope scope)> remember_scope;   // Cancel with a scope chosen
};

// The control ids.
enum FindDialogId : int {
  kFindCancel = 2,
  kFindNextButton = 1,
  kFindWhat = 1000,
  kReplaceWith = 1001,
  kMatchCase = 1002,
  kRegularExpression = 1003,
  kDirectionUp = 1004,       // the Replace dialog: "&Selection"
  kDirectionDown = 1005,     // the Replace dialog: "Wh&ole file"
  kMarkAllButton = 1008,
  kFromCursor = 1009,
  kPreserveCase = 1010,
  kReplaceButton = 1024,
  kReplaceAllButton = 1025,
  kWholeWord = 1040,
};

class CTVDevFindReplace : public wxDialog, public FindDialogWindow {
 public:
  // Builds dialog 22701 (find_only) or 203 from the shared state; the find
  // text is `initial` (left empty when nullopt).
  CTVDevFindReplace(wxWindow* parent, bool find_only, FindReplaceNotify* owner, FindReplaceState& state,
                    const std::optional<std::string>& initial, FindDialogHooks hooks);
  ~CTVDevFindReplace() override;

  // FindDialogWindow.
  void activate() override;
  bool find_only() const override { return findOnly_; }
  void owner_gone() override;

  // The values of the controls now.
  FindDialogValues values() const;
  // UpdateButtons: the buttons enabled by the find text and the scope;
  // answers whether the find text is not empty.
  bool UpdateButtons();
  // Modal: runs the dialog and destroys nothing (the caller's object).
  int DoModal();

 private:
  void Request(FindRequest request);
  void UpdateHistory();
  void OnCancel();
  void OnActivate(wxActivateEvent& event);
  ReplaceScope scope() const;

  bool findOnly_;
  bool isModal_ = false;
  bool initialized_ = false;
  FindReplaceNotify* owner_;
  FindReplaceState& state_;
  FindDialogHooks hooks_;
  wxComboBox* findWhat_ = nullptr;
  wxComboBox* replaceWith_ = nullptr;
  wxCheckBox* wholeWord_ = nullptr;
  wxCheckBox* matchCase_ = nullptr;
  wxCheckBox* regex_ = nullptr;
  wxCheckBox* preserveCase_ = nullptr;
  wxRadioButton* up_ = nullptr;
  wxRadioButton* down_ = nullptr;
  wxRadioButton* selection_ = nullptr;
  wxRadioButton* wholeFile_ = nullptr;
  wxRadioButton* fromCursor_ = nullptr;
  wxButton* findNext_ = nullptr;
  wxButton* markAll_ = nullptr;
  wxButton* replace_ = nullptr;
  wxButton* replaceAll_ = nullptr;
};

}  // namespace tv::ide::shell
