// Helpers of the application-side tests: message boxes and file dialogs that
// answer from a script and record what they were asked, and a settings
// folder of the test's own.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ide/workbench/workbench.h"
#include "test_support.h"

namespace tv::ide::testing {

class ScriptedBoxes final : public MessageBoxes {
 public:
  int message_box(const std::string& text, MessageButtons buttons, MessageIcon) override {
    shown.push_back(text);
    if (!answers.empty()) {
      const int a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons == MessageButtons::kOk || buttons == MessageButtons::kOkCancel ? kIdOk : kIdYes;
  }
  int later_version(const std::string& path) override {
    asked.push_back(path);
    if (later.empty()) return kLaterNoForAll;
    const int a = later.front();
    later.pop_front();
    return a;
  }
  std::deque<int> answers;      // message_box answers, in order
  std::deque<int> later;        // later_version answers, in order
  std::vector<std::string> shown;
  std::vector<std::string> asked;
};

class ScriptedDialogs final : public FileDialogs {
 public:
  bool run(const FileDialogRequest& request, std::vector<std::string>* chosen, int* filter_index) override {
    requests.push_back(request);
    *filter_index = filter >= 0 ? filter : request.filter_index;
    if (!answers.empty()) {
      *chosen = answers.front();
      answers.pop_front();
      return !chosen->empty();
    }
    if (answer.empty()) return false;
    chosen->assign(1, answer);
    return true;
  }
  std::string answer;   // "" cancels
  std::deque<std::vector<std::string>> answers;   // taken first, one a dialog; an empty one cancels
  int filter = -1;      // the filter entry the user ends with (-1: the one shown first)
  std::vector<FileDialogRequest> requests;
};

// An application state whose settings folders are scratch folders.
struct ScratchApp {
  ScratchApp() {
    std::filesystem::create_directories(dir.file("work"));
    std::filesystem::create_directories(dir.file("install"));
    app.folders.work = dir.file("work") + "/";
    app.folders.install = {dir.file("install") + "/"};
    app.folders.user = "tester";
    app.source_folder = dir.path() + "/";
  }
  std::string work(const std::string& name) const { return app.folders.work + name; }
  ScratchDir dir;
  AppState app;
};

}  // namespace tv::ide::testing
