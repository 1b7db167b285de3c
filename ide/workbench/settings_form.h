// The rules of the Settings, start-up and deployment dialogs without the
// toolkit: the checks of the Settings dialog's fields, the keys its OK
// writes (every one, in a fixed order, in one replacement of the profile),
// the keyword-colouring restart question, the start-up dialog's remembered
// choice, and the deployment dialogs' [deployment] "noshow". The dialogs in
// ide/shell only move these values in and out of their controls.
#pragma once

#include <string>
#include <string_view>

#include "ide/workbench/profile.h"

namespace tv::ide {

struct AppState;

// ---- the Settings dialog ----------------------------------------------------------
inline constexpr const char* kColoringRestartText =
    "You must restart TVDev before the keyword coloring change will take effect.\r\nDo you want to restart TVDev "
    "now?";
// The field checks' messages (the dialog stays open).
inline constexpr const char* kIntegerRangeText = "Please enter an integer between %d and %d.";
inline constexpr const char* kInitialsTooLongText = "Please enter no more than 3 characters.";
inline constexpr int kMaxInitials = 3;
inline constexpr int kRightMarginMin = 1, kRightMarginMax = 256;
inline constexpr int kBackupCountMin = 0, kBackupCountMax = 10;

// A number field's text: a decimal integer (blanks around it allowed) from
// lo to hi. True with *value; false with *message (kIntegerRangeText filled).
bool parse_setting_number(std::string_view text, int lo, int hi, int* value, std::string* message);
// The initials: at most kMaxInitials characters (a UTF-8 sequence counts one).
bool initials_fit(std::string_view initials);

// Settings, OK: `edited` (the dialog's copy of the settings, with its
// fields moved in) becomes the application's settings and is written to
// the profile: "clean up temps", "create versions", "show versions",
// "suppress program headers" (yes/no); "company", "initials", "name";
// "autowrap", "fillstop", "auto update check", "shift insert", "autosave",
// "allow_ascii_binary" (on/off); "right margin", "backup count"; "mark
// finds" (on/off); "caret" (block/line); "smartselect", "ignore caps lock"
// (on/off); "disable keypad editing" (yes/no); "on open do"; then "disable
// keyword coloring" (yes/no). 0 or the errno of the failed write (memory is
// changed in either case).
int store_settings(const IdeSettings& edited, AppState* app);

// Whether OK must ask kColoringRestartText: the dialog's colouring differs
// from the colouring this run started with.
[[nodiscard]] bool coloring_restart_asked(const AppState& app, const IdeSettings& edited);

// ---- the start-up dialog -----------------------------------------------------------
inline constexpr const char* kStartupTitle = "TVDEV Startup";
inline constexpr const char* kStartupText =
    "  Thank you for choosing Tarvex 4GL. For assistance, choose the HELP menu item.\n\nWould you like HELP now?";
inline constexpr const char* kStartupDontShowText = "Don't show me this dialog again";
// Start-up shows the dialog: not in edit mode, and [settings] "startup
// help" read "yes".
[[nodiscard]] bool startup_dialog_wanted(const AppState& app);
// Either button: with the box checked, [settings] "startup help" becomes
// "no" (in memory and in the profile). 0 or an errno.
int remember_startup_choice(AppState* app, bool dont_show_again);

// ---- the deployment dialogs --------------------------------------------------------
inline constexpr const char* kDeploymentPasswordTitle = "Deployment Password";
inline constexpr const char* kDeploymentPasswordLabel = "Enter Password:";
inline constexpr const char* kDeploymentPasswordDontShow = "Don't show this dialog again";
inline constexpr const char* kDeploymentPropertiesTitle = "Deployment Properties";
inline constexpr const char* kDeploymentPropertiesDontShow = "Don't show deployment dialog again";
// [deployment] "noshow" (default "no", at most 9 characters read).
[[nodiscard]] std::string deployment_noshow_text(const Profile& profile);
// Deploy asks for the password: "noshow" reads "no" (any case).
[[nodiscard]] bool deployment_password_asked(const Profile& profile);
// The dialogs' check box starts checked: "noshow" reads "yes" (any case).
[[nodiscard]] bool deployment_noshow_checked(const Profile& profile);
// Writes "noshow" as "yes" or "no". 0 or an errno.
int set_deployment_noshow(const Profile& profile, bool noshow);

}  // namespace tv::ide
