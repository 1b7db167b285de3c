// The window tests' main: starts the toolkit on an X display and runs the
// tests. Without a display (DISPLAY unset) it starts a private virtual X
// server (Xvfb, which picks a free display itself and reports it through a
// pipe, so parallel test processes never race for one) and stops it at the
// end; listing the tests needs none.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/image.h>
#include <wx/init.h>

// Under the sanitizers: full stacks for allocations made inside libraries
// built without frame pointers, and the toolkit's process-lifetime caches
// left out of the leak report. Only the libraries that allocate them are
// named: GLib, GTK and wxWidgets are in every event handler's stack, so
// naming them would hide our own handlers' leaks too.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libepoxy.so\n"
         "leak:libX11.so\n";
}

namespace {

bool listing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  return false;
}

// Starts Xvfb on a free display and points DISPLAY at it; its pid, or -1.
pid_t start_xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test process that dies takes its server along
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// A toolkit assertion fails the running test instead of opening a message
// box that would wait for a click nobody makes.
void on_assert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  ADD_FAILURE() << "toolkit assertion at " << file << ":" << line << " in " << func << ": " << cond << " " << msg;
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = listing(argc, argv);
  const char* display = std::getenv("DISPLAY");
  ::testing::InitGoogleTest(&argc, argv);
  if (list) return RUN_ALL_TESTS();
  pid_t xvfb = 0;
  if (display == nullptr || *display == '\0') {
    xvfb = start_xvfb();
    if (xvfb < 0) {
      std::fprintf(stderr, "gui tests: no DISPLAY and Xvfb cannot be started\n");
      return 1;
    }
  }
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  char* wx_argv[] = {argv[0], nullptr};
  if (!wxEntryStart(wx_argc, wx_argv)) {
    std::fprintf(stderr, "gui tests: the toolkit cannot open the display\n");
    return 1;
  }
  wxSetAssertHandler(on_assert);
  wxInitAllImageHandlers();
  wxTheApp->CallOnInit();
  const int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  if (xvfb > 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  return rc;
}
