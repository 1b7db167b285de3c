// The source tools in TVDEV's windows: the tables loaded at start-up (the
// templates, abbreviations and expansions of the tools files), the dialogs
// the commands ask through, the definition window behind F12, and the two
// statistics dialogs of the main frame's menu. One per main frame; the
// tables are the application's. Window thread only.
#pragma once

#include <memory>
#include <string>

#include "ide/sourcetools/controller_tools.h"
#include "ide/workbench/startup.h"

namespace tv::ide::shell {

class CMainFrame;

// The application's source-tool tables.
SourceToolsState& app_source_tools();
// The start-up steps: the tables read from the tools files that load_settings
// found (the defaults written into a file it had to make), the subheads
// collected, the folder expansions of the current source folder.
void LoadStartupSourceTools(AppState& app);

class ShellSourceTools final : public SourceToolsUi {
 public:
  explicit ShellSourceTools(CMainFrame* frame);

  SourceToolsHooks& hooks() { return *tools_; }
  ControllerSourceTools& tools() { return *tools_; }

  // SourceToolsUi.
  bool program_info(std::string* program, std::string* name, std::string* company) override;
  bool routine_name(RoutineNameFields* fields, std::string* statement) override;
  bool organize_order(bool* calling_order) override;
  void message(const std::string& text) override;
  void show_definition(TVDevController& controller) override;
  // "Describe Include File": the leading comment of include file `path`
  // in the definition window (nothing when it has none).
  void show_file_comment(const std::string& path);
  std::string document_folder(TVDevController& controller) override;
  bool ask(IdentityKind kind, std::string* value) override;
  void warning(const std::string& text) override;
  bool edit_variables(std::vector<DocVariable>* rows) override;

  // Whether "tvdev_builtins_doc.txt" documents `word` (any case) as a
  // built-in or statement.
  bool is_documented_builtin(const std::string& word);

 private:
  void OnShowStatistics();
  void OnFunctionUsage();

  CMainFrame* frame_;
  std::unique_ptr<ControllerSourceTools> tools_;
};

// The source tools of `frame` (made at the first call).
ShellSourceTools& source_tools_of(CMainFrame* frame);

}  // namespace tv::ide::shell
