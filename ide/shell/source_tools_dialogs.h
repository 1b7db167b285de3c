// The source tools' dialogs: "Get Program Info", "New Routine", the three
// identity prompts, "Organize Code", "Document Routine Variables", "Document
// Statistics" and "Function Usage Statistics". Each is modal and answers
// what the headless commands ask (ide/sourcetools). Window thread only.
#pragma once

#include <wx/window.h>

#include <string>
#include <vector>

#include "ide/editor/command_table.h"
#include "ide/sourcetools/completion.h"
#include "ide/sourcetools/definition.h"
#include "ide/sourcetools/routine_doc.h"
#include "ide/sourcetools/templates.h"

namespace tv::ide::shell {

bool ShowProgramInfoDialog(wxWindow* parent, std::string* program, std::string* name, std::string* company);
// OK checks the name (kUnderscoreText in a message box, focus back on the
// name, the dialog stays open) and builds the statement.
bool ShowRoutineNameDialog(wxWindow* parent, RoutineNameFields* fields, std::string* statement);
bool ShowIdentityDialog(wxWindow* parent, IdentityKind kind, std::string* value);
bool ShowOrganizeDialog(wxWindow* parent, bool* calling_order);
bool ShowDocRoutineDialog(wxWindow* parent, std::vector<DocVariable>* rows);
void ShowDocStatisticsDialog(wxWindow* parent, const std::string& title, const DocumentCounts& counts);
void ShowFunctionUsageDialog(wxWindow* parent, const CommandUsage& usage);

}  // namespace tv::ide::shell
