// The source tools run by the language controller (see controller_tools.h).
#include "ide/sourcetools/controller_tools.h"

#include "ide/editor/find_replace.h"
#include "ide/editor/tvdev_edit.h"
#include "ide/sourcetools/organizer.h"

namespace tv::ide {

bool IsLanguageDocument(const SECEdit& model) {
  const SECEditLangConfig* config = model.GetLangConfig();
  return config && config->name() == "Tarvex";
}

SourceSelection SelectionOf(const SECEditController& c) {
  SourceSelection s;
  int32_t l1 = 0, c1 = 0, l2 = 0, c2 = 0;
  if (c.HasSelection() && c.GetSelectionBounds(&l1, &c1, &l2, &c2)) {
    s.active = true;
    s.start = {l1, c1};
    s.end = {l2, c2};
  }
  return s;
}

namespace {

// The margin wrap's state of one controller, kept by the controller.
struct WrapState : SourceToolsControllerState {
  MarginWrap wrap;
};

MarginWrap& wrap_of(TVDevController& c) {
  std::unique_ptr<SourceToolsControllerState>& slot = c.source_tools_state();
  if (!slot) slot = std::make_unique<WrapState>();
  return static_cast<WrapState&>(*slot).wrap;
}

const SECEditLangConfig* language() { return LanguageRegistry::instance().Find("Tarvex").get(); }

}  // namespace

WrapSettings ControllerSourceTools::wrap_settings() const {
  WrapSettings w;
  w.margin = settings_.right_margin;
  w.autowrap = settings_.autowrap;
  w.fillstop = settings_.fillstop;
  return w;
}

void ControllerSourceTools::apply(TVDevController& c, const EditOutcome& out) {
  (void)c.ClearSelection(true);
  if (out.select) {
    // A place marker is selected for typing over; the find text becomes the
    // marker, so Find Next goes on to the next one.
    shared_find_state().find_text = kPlaceMarker;
    c.SelectRange(out.select_start, out.select_end, kSelStream);
  } else
    c.MoveCaretTo(out.cursor.line, out.cursor.col, false);
  c.EnsureCaretVisible();
}

void ControllerSourceTools::insert_program_template(TVDevController& c, const std::string& program_name) {
  tools_.program_name = program_name;
  program_template(c);
  tools_.program_name.clear();
}

void ControllerSourceTools::program_template(TVDevController& c) {
  SECEdit& model = *c.GetEdit();
  const SECEditLineCol at = c.GetCaretPos();
  std::string program = tools_.program_name, name = settings_.name, company = settings_.company;
  if (!ui_.program_info(&program, &name, &company)) return;
  settings_.name = name;
  settings_.company = company;
  (void)profile_.write("identification", "name", name);
  (void)profile_.write("identification", "company", company);
  if (program.empty()) return;
  EditOutcome out;
  out.cursor = InsertProgramTemplate(model, tools_, at, program, name, company);
  apply(c, out);
}

void ControllerSourceTools::routine_template(TVDevController& c) {
  RoutineNameFields fields;
  std::string statement;
  if (!ui_.routine_name(&fields, &statement)) return;
  SECEdit& model = *c.GetEdit();
  const SECEditLineCol cursor = c.GetCaretPos();
  // The jump origin: the user can find the starting point again.
  model.SetLineAttribute(cursor.line, kAttrJumpOrigin, true);
  EditOutcome out;
  out.cursor = InsertRoutineTemplate(model, tools_, cursor, SelectionOf(c), fields, statement, IsLanguageDocument(model));
  apply(c, out);
  if (model.TestLineAttribute(out.cursor.line, kAttrJumpOrigin)) model.SetLineAttribute(out.cursor.line, kAttrJumpOrigin, false);
}

bool ControllerSourceTools::run_command(TVDevController& c, int32_t id) {
  SECEdit& model = *c.GetEdit();
  auto* tv_model = dynamic_cast<TVDevEdit*>(&model);
  const SECEditLineCol cursor = c.GetCaretPos();
  switch (id) {
    case 1120: program_template(c); return true;
    case 1121: routine_template(c); return true;
    case 1122: {
      int32_t line = cursor.line;
      if (DocumentRoutine(model, &line, cursor, language(), ui_)) {
        EditOutcome out;
        out.cursor = {line, 0};
        apply(c, out);
      }
      return true;
    }
    case 1123: {
      AlignCommand(model, cursor, SelectionOf(c), language());
      EditOutcome out;
      out.cursor = {cursor.line, std::min(cursor.col, model.GetLineLength(cursor.line))};
      apply(c, out);
      return true;
    }
    case 1124: {
      if (!EnsureIdentity(IdentityKind::kInitials, settings_, profile_, ui_)) return true;
      const std::string text = DebugTraceText(settings_.initials, FormatToday("%B %d, %Y"));
      SECEditLineColPair range;
      range.start = cursor;
      (void)model.InsertText(range, text);
      EditOutcome out;
      out.cursor = range.end;
      apply(c, out);
      return true;
    }
    case 1129: {
      if (!tv_model) return false;
      // The folder map follows the folder of the document worked on.
      if (const std::string folder = ui_.document_folder(c); !folder.empty() && folder != expansionFolder_) {
        LoadFolderExpansions(&tools_, folder);
        expansionFolder_ = folder;
      }
      EditOutcome out;
      ExpansionServices services{&settings_, &profile_, &ui_, &sounds_};
      (void)SubstituteExpansion(*tv_model, cursor, tools_, services, &out);
      if (out.changed) apply(c, out);
      return true;
    }
    case 1013: {
      bool calling = settings_.organize_call_order;
      if (!ui_.organize_order(&calling)) return true;
      settings_.organize_call_order = calling;
      (void)profile_.write("settings", "organize routine order", calling ? "call" : "alpha");
      std::string error;
      if (!OrganizeCode(model, calling, &error)) ui_.message(error);
      EditOutcome out;
      out.cursor = {std::min(cursor.line, model.GetLastLine()), 0};
      apply(c, out);
      return true;
    }
    case 1015:
    case 1023:
    case 1028:
    case 1022: {
      const bool fill = id == 1015 || id == 1028;
      const bool paragraph = id == 1028 || id == 1022;
      const bool source = tv_model ? tv_model->is_source_file() : IsLanguageDocument(model);
      (void)wrap_of(c).Fixup(model, source, cursor, SelectionOf(c), fill, paragraph, wrap_settings());
      (void)c.ClearSelection(true);
      c.MoveCaretTo(std::min(cursor.line, model.GetLastLine()), 0, false);
      return true;
    }
    case 1020: ui_.show_definition(c); return true;
    default: return false;
  }
}

bool ControllerSourceTools::complete_at_cursor(TVDevController& c) {
  auto* model = dynamic_cast<TVDevEdit*>(c.GetEdit());
  if (!model || !IsLanguageDocument(*model)) return false;
  EditOutcome out;
  if (!CompleteAtCursor(*model, c.GetCaretPos(), tools_, language(), &out)) return false;
  apply(c, out);
  return true;
}

void ControllerSourceTools::after_typing(TVDevController& c) {
  auto* model = dynamic_cast<TVDevEdit*>(c.GetEdit());
  if (!model) return;
  SECEditLineCol cursor = c.GetCaretPos();
  if (wrap_of(c).AutoWrapLine(*model, model->is_source_file(), model->is_html_file(), &cursor, SelectionOf(c),
                              wrap_settings())) {
    EditOutcome out;
    out.cursor = cursor;
    apply(c, out);
  }
}

void ControllerSourceTools::enter_key_down(TVDevController& c) { wrap_of(c).OnEnterKey(); }

int32_t ControllerSourceTools::new_line_indent(TVDevController& c, int32_t count) {
  return wrap_of(c).TakeNewLineIndent(count);
}

}  // namespace tv::ide
