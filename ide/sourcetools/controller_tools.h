// The source tools as the language controller runs them: each editor
// command of the templates, documentation, alignment, organiser, margin and
// expansions applied to the controller's document, the Tab completion and
// the automatic wrap (SourceToolsHooks). The dialogs and messages come
// through SourceToolsUi, so the commands are tested headless. Window thread
// only.
#pragma once

#include <string>

#include "ide/editor/source_tools_hooks.h"
#include "ide/editor/tvdev_controller.h"
#include "ide/sourcetools/completion.h"
#include "ide/sourcetools/margin_wrap.h"
#include "ide/sourcetools/routine_doc.h"
#include "ide/sourcetools/templates.h"
#include "ide/sourcetools/tools_file.h"
#include "ide/workbench/profile.h"
#include "ide/workbench/prompts.h"

namespace tv::ide {

class SourceToolsUi : public IdentityPrompts, public RoutineDocUi {
 public:
  // "Get Program Info" with the three fields; false on Cancel.
  virtual bool program_info(std::string* program, std::string* name, std::string* company) = 0;
  // "New Routine": its OK handler checks the name (BuildRoutineStatement)
  // and keeps the dialog open on a bad one; false on Cancel.
  virtual bool routine_name(RoutineNameFields* fields, std::string* statement) = 0;
  // "Organize Code" with the order (true: calling order); false on Cancel.
  virtual bool organize_order(bool* calling_order) = 0;
  virtual void message(const std::string& text) = 0;
  // F12: the definition of the word at the controller's cursor.
  virtual void show_definition(TVDevController& controller) = 0;
  // The folder of the controller's document (ends in "/"; "" when it has
  // no file): its tools file gives the folder expansions.
  virtual std::string document_folder(TVDevController& /*controller*/) { return {}; }
};

class ControllerSourceTools : public SourceToolsHooks {
 public:
  ControllerSourceTools(SourceToolsState& tools, IdeSettings& settings, const Profile& profile, SourceToolsUi& ui,
                        Sounds& sounds)
      : tools_(tools), settings_(settings), profile_(profile), ui_(ui), sounds_(sounds) {}

  bool run_command(TVDevController& controller, int32_t id) override;
  bool complete_at_cursor(TVDevController& controller) override;
  void after_typing(TVDevController& controller) override;
  void enter_key_down(TVDevController& controller) override;
  int32_t new_line_indent(TVDevController& controller, int32_t count) override;

  // The program template at the cursor of a new document (New): the
  // dialog's program name starts as `program_name`.
  void insert_program_template(TVDevController& controller, const std::string& program_name);

 private:
  void program_template(TVDevController& c);
  void routine_template(TVDevController& c);
  void apply(TVDevController& c, const EditOutcome& out);
  WrapSettings wrap_settings() const;

  SourceToolsState& tools_;
  IdeSettings& settings_;
  const Profile& profile_;
  SourceToolsUi& ui_;
  Sounds& sounds_;
  std::string expansionFolder_;   // the folder the folder map was read from
};

// Whether the document is a source of the language (its model uses the
// "Tarvex" configuration).
[[nodiscard]] bool IsLanguageDocument(const SECEdit& model);
// The selection of a controller as the source tools see it.
[[nodiscard]] SourceSelection SelectionOf(const SECEditController& controller);

}  // namespace tv::ide
