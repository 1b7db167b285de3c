// The programs and pages the frame's Help and launch commands start, without
// the toolkit: another tvdev, the tv4gl beside tvdev, the terminal, and
// documents and addresses handed to the desktop's opener. Each is started
// from an argument vector (no shell sees a name), in a session of its own
// with standard input from /dev/null, and is not waited for. Window thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/prompts.h"

namespace tv::ide {

// ---- texts -------------------------------------------------------------------
inline constexpr const char* kRunTVDevFailedText = "Unable to run TVDev - error code %d";
inline constexpr const char* kRunTV4GLFailedText = "Unable to run TV4GL - error code %d";
inline constexpr const char* kLaunchFailedText = "Unable to launch %s - error code %d";
inline constexpr const char* kHelpFailedText = "Unable to open help file %s - error code %d";
inline constexpr const char* kOrderingFailedText = "Unable to access ordering information - error code %d";
inline constexpr const char* kHomePageFailedText = "Unable to access the Tarvex 4GL home page - error code %d";

// The help page, and the maker's ordering and home pages.
inline constexpr const char* kHelpPage = "tvdoc:tvdev.html";
inline constexpr const char* kOrderingPath = "/purchaseinfo.html";
[[nodiscard]] std::string home_page_address();
[[nodiscard]] std::string ordering_page_address();

// The opener of documents and addresses ("xdg-open", found in PATH).
inline constexpr const char* kDesktopOpener = "xdg-open";

// Starts `argv` detached in `folder` (empty: this process's). 0 or the
// errno of the failed start (ENOENT for a missing program or folder).
int start_detached(const std::vector<std::string>& argv, const std::string& folder);

// Launch TVDEV (also the restart after the Settings dialog): this running
// tvdev again, without arguments. 0 or an errno.
int launch_tvdev(const std::string& folder);
// Launch Tarvex 4GL: the tv4gl beside tvdev by its full path, without
// arguments. 0 or an errno.
int launch_tv4gl(const std::string& folder);
// The command prompt: $TERMINAL when set and not empty, else
// "x-terminal-emulator".
[[nodiscard]] std::string terminal_program();
int launch_terminal(const std::string& folder);

// Opens a local document with the desktop's opener: ENOENT (or the errno of
// the look-up) when `path` does not exist, else 0 or the start's errno.
int open_document(const std::string& path);
// Opens an address with the desktop's opener: EINVAL unless it is an
// openable address (update_check.h openable_address: http, https, mailto).
int open_address(const std::string& address);

// The help page's file: kHelpPage merged with the current source folder
// (the logical "tvdoc" translated); the name itself when it cannot be merged.
[[nodiscard]] std::string help_page_path(std::string_view source_folder);

}  // namespace tv::ide
