// The source tools in TVDEV's windows (see source_tools_shell.h).
#include "ide/shell/source_tools_shell.h"

#include <wx/msgdlg.h>

#include <fstream>
#include <map>

#include "ide/shell/child_frame.h"
#include "ide/shell/definition_window.h"
#include "ide/shell/editor_view.h"
#include "ide/shell/frame_documents.h"
#include "ide/shell/frame_routines.h"
#include "ide/shell/main_frame.h"
#include "ide/shell/source_tools_dialogs.h"
#include "ide/shell/tvdev_host.h"
#include "ide/workbench/frame_commands.h"
#include "platform/std_stream.h"

namespace tv::ide::shell {

SourceToolsState& app_source_tools() {
  static SourceToolsState state;
  return state;
}

void LoadStartupSourceTools(AppState& app) {
  SourceToolsState& s = app_source_tools();
  s.system_tools = app.paths.system_tools;
  s.user_tools = app.paths.user_tools;
  s.program_folder = app.folders.work;
  s.user = app.folders.user;
  LoadSourceTools(&s, app.user_tools_made, app.system_tools_made);
  LoadFolderExpansions(&s, app.source_folder);
}

ShellSourceTools::ShellSourceTools(CMainFrame* frame) : frame_(frame) {
  AppState& app = frame->app();
  tools_ = std::make_unique<ControllerSourceTools>(app_source_tools(), app.settings, app.profile, *this, frame->sounds());
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnShowStatistics(); }, cmd::kShowStatistics);
  frame->Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnFunctionUsage(); }, cmd::kFunctionUsage);
}

bool ShellSourceTools::program_info(std::string* program, std::string* name, std::string* company) {
  return ShowProgramInfoDialog(frame_, program, name, company);
}

bool ShellSourceTools::routine_name(RoutineNameFields* fields, std::string* statement) {
  return ShowRoutineNameDialog(frame_, fields, statement);
}

bool ShellSourceTools::organize_order(bool* calling_order) { return ShowOrganizeDialog(frame_, calling_order); }

void ShellSourceTools::message(const std::string& text) {
  (void)frame_->boxes().message_box(text, MessageButtons::kOk, MessageIcon::kInformation);
}

void ShellSourceTools::warning(const std::string& text) {
  (void)frame_->boxes().message_box(text, MessageButtons::kOk, MessageIcon::kWarning);
}

bool ShellSourceTools::ask(IdentityKind kind, std::string* value) { return ShowIdentityDialog(frame_, kind, value); }

bool ShellSourceTools::edit_variables(std::vector<DocVariable>* rows) { return ShowDocRoutineDialog(frame_, rows); }

namespace {

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> model_lines(const SECEdit& model) {
  std::vector<std::string> lines;
  for (int32_t l = 0; l <= model.GetLastLine(); ++l) lines.emplace_back(model.line_text(l));
  return lines;
}

// Show Definition's sources in the windows: the frame's Resolve Ambiguity,
// the open documents' current text, the files on disk.
class FrameDefinitionSources final : public DefinitionSources {
 public:
  explicit FrameDefinitionSources(CMainFrame* frame) : frame_(frame) {}
  bool choose_file(const std::vector<RoutineEntry>& entries, std::string* path) override {
    return frame_->routines().ChooseFile(entries, path);
  }
  std::vector<std::string> file_lines(const std::string& path) override {
    if (CChildFrame* child = frame_->FindDocument(path)) return model_lines(*child->model());
    return read_lines(path);
  }
  std::vector<std::string> builtin_doc_lines() override {
    std::vector<std::string> folders{frame_->app().folders.work};
    for (const std::string& f : frame_->app().folders.install) folders.push_back(f);
    for (const std::string& folder : folders) {
      const std::string path = folder + kBuiltinsDocFile;
      if (platform::file_readable(path.c_str())) return read_lines(path);
    }
    return {};
  }

 private:
  CMainFrame* frame_;
};

}  // namespace

void ShellSourceTools::show_definition(TVDevController& controller) {
  auto* model = dynamic_cast<TVDevEdit*>(controller.GetEdit());
  if (!model) return;
  const SECEditLineCol at = controller.GetCaretPos();
  int32_t start = 0, end = 0;
  if (!model->GetWordSpan(at.line, at.col, &start, &end)) return;
  const std::string word(model->line_text(at.line).substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  const SourceToolsState& tools = app_source_tools();
  // The routine index brought up to date from the changed documents.
  frame_->routines().RefreshRoutineCombo(false);
  FrameDefinitionSources sources(frame_);
  DefinitionLayout layout;
  switch (LookUpDefinition(frame_->routines().index(), word, sources, tools, &layout)) {
    case DefinitionFound::kShown: ShowDefinitionWindow(frame_, layout); return;
    case DefinitionFound::kNotChosen: return;
    case DefinitionFound::kUnknown:
      ShowDefinitionWindow(frame_, BuildDefinitionLayout("routine " + word + " not defined", nullptr, tools, true));
      return;
  }
}

void ShellSourceTools::show_file_comment(const std::string& path) {
  FrameDefinitionSources sources(frame_);
  const std::string text = ReadFileComment(sources.file_lines(path));
  if (!text.empty()) ShowDefinitionWindow(frame_, BuildDefinitionLayout(text, nullptr, app_source_tools(), false));
}

std::string ShellSourceTools::document_folder(TVDevController& controller) {
  wxAuiNotebook* book = frame_->notebook();
  for (size_t i = 0; book && i < book->GetPageCount(); ++i) {
    auto* child = dynamic_cast<CChildFrame*>(book->GetPage(i));
    if (!child || !child->view() || &child->view()->controller() != &controller) continue;
    const std::string& path = child->doc().path();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  }
  return {};
}

void ShellSourceTools::OnShowStatistics() {
  CTVDevView* view = frame_->activeController();
  if (!view) return;
  auto* model = dynamic_cast<TVDevEdit*>(view->controller().GetEdit());
  if (!model) return;
  wxBusyCursor wait;
  const DocumentCounts counts = CountDocument(*model);
  std::string title = "Document Statistics";
  wxAuiNotebook* book = frame_->notebook();
  for (size_t i = 0; book && i < book->GetPageCount(); ++i)
    if (auto* child = dynamic_cast<CChildFrame*>(book->GetPage(i)); child && child->view() == view) title = child->doc().title();
  ShowDocStatisticsDialog(frame_, title, counts);
}

void ShellSourceTools::OnFunctionUsage() { ShowFunctionUsageDialog(frame_, tvdev_host(frame_).usage()); }

ShellSourceTools& source_tools_of(CMainFrame* frame) {
  static std::map<CMainFrame*, std::unique_ptr<ShellSourceTools>> map;
  auto& slot = map[frame];
  if (!slot) slot = std::make_unique<ShellSourceTools>(frame);
  return *slot;
}

// ---- the frame's and the controllers' seams --------------------------------------

bool ShellSourceTools::is_documented_builtin(const std::string& word) {
  if (word.empty()) return false;
  // The documentation files Show Definition reads, in its order.
  std::vector<std::string> folders{frame_->app().folders.work};
  for (const std::string& f : frame_->app().folders.install) folders.push_back(f);
  DefinitionEntry entry;
  for (const std::string& folder : folders) {
    const std::string path = folder + kBuiltinsDocFile;
    if (platform::file_readable(path.c_str()) && FindBuiltinEntry(read_lines(path), word, &entry)) return true;
  }
  return false;
}

SourceToolsHooks* ShellTVDevHost::source_tools() { return &source_tools_of(frame_).hooks(); }

void ShellTVDevHost::show_file_comment(const std::string& path) { source_tools_of(frame_).show_file_comment(path); }

void FrameDocuments::insert_program_template(SourceDocument& doc, const std::string& new_file_title) {
  CChildFrame* child = frame_->FindDocument(doc.path());
  if (!child || !child->view()) return;
  source_tools_of(frame_).tools().insert_program_template(child->view()->controller(), new_file_title);
  child->view()->Refresh(false);
}

}  // namespace tv::ide::shell
