// The application side of the language controllers in TVDEV's windows: the
// GOLD state every editor window and the frame share, the key map and the
// stored macros of the application state, the profile's settings, the
// number dialogs ("Get Repeat Count", "Get Macro Key"), the sounds, the
// GOLD+Alt file commands and the translation of replayed keys through the
// display's keyboard layout. One per main frame. Window thread only.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <optional>
#include <string>

#include "ide/editor/command_table.h"
#include "ide/editor/tvdev_controller.h"
#include "ide/workbench/frame_state.h"

namespace tv::ide::shell {

class CMainFrame;

class ShellTVDevHost final : public TVDevHost {
 public:
  explicit ShellTVDevHost(CMainFrame* frame) : frame_(frame) {}

  const KeyMap& key_map() const override;
  bool gold() const override { return gold_; }
  void set_gold(bool on) override;
  TVDevControllerSettings settings() const override;
  const std::string* find_macro(std::string_view name) const override;
  void store_macro(const std::string& name, const std::string& keys) override;
  void count_command_use(int32_t id) override { usage_.CountCommandUse(id); }
  // The frame's source tools (source_tools_shell.cpp).
  SourceToolsHooks* source_tools() override;
  void play_sound(std::string_view name) override;
  std::optional<int32_t> ask_number(const std::string& title, const std::string& prompt, int32_t initial,
                                    int32_t low, int32_t high) override;
  std::optional<SortTextChoice> ask_sort_text(int32_t start_column) override;
  void repeat_running(bool running) override { repeatRunning_ = running; }
  void macro_aborted() override;
  bool run_gold_alt_command(int32_t id) override;
  KeyModifiers modifiers_held() const override;
  std::string translate_key(int32_t key, bool extended, const KeyboardState& state) override;
  bool key_of_character(std::string_view utf8, int32_t* key, KeyModifiers* mods) override;
  // The idle save: every modified document is saved once no key was
  // pressed for ten seconds, with "autosave" on and the save armed.
  void note_key_press() override;
  void check_autosave() override;
  // The frame's find host (ide/shell/find_host.h).
  FindHost* find_host() override;
  // Marks, jumps and definitions (frame_routines.cpp).
  void run_jump_command(TVDevController* from, int32_t id) override;
  bool definition_known(const std::string& word, bool* builtin) override;
  void show_definition(const std::string& word) override;
  void go_to_routine(const std::string& word) override;
  void show_definition_text(const std::string& text) override;
  std::string found_include_file(const std::string& line) override;
  bool run_frame_command(int32_t id) override;
  // (source_tools_shell.cpp)
  void show_file_comment(const std::string& path) override;

  bool repeat_is_running() const { return repeatRunning_; }
  const CommandUsage& usage() const { return usage_; }

 private:
  CMainFrame* frame_;
  bool gold_ = false;
  bool repeatRunning_ = false;
  CommandUsage usage_;
  AutoSaveClock autosave_;
};

// The host of `frame`'s editor windows (made at the first call).
ShellTVDevHost& tvdev_host(CMainFrame* frame);

// Binds the frame's commands of the language controllers: Break
// ("Interrupt Macro Execution", enabled while a repeat or a macro runs).
void BindControllerCommands(CMainFrame* frame);

// The frame's key pre-translation for keys outside the editor windows: the
// GOLD key toggles the shared GOLD state, and with GOLD on an Alt key runs
// its GOLD+Alt file command. True when the key was consumed.
bool FramePreTranslateKey(CMainFrame* frame, const wxKeyEvent& event);

// A modal dialog titled `title` with `prompt` and one number field
// (initially `initial`); OK checks the range `low`..`high` (outside it the
// standard range message and the dialog stays open). nullopt on Cancel.
std::optional<int32_t> AskNumber(wxWindow* parent, const std::string& title, const std::string& prompt,
                                 int32_t initial, int32_t low, int32_t high);

}  // namespace tv::ide::shell
