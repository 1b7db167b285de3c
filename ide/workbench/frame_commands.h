// The frame's command ids: the menu bar, the toolbars and the frame's
// accelerator table send these, and the frame, the view, its controller or
// the document handles them. The numbers are the ones keystroke journals,
// key maps and toolbar layouts in the profile store, so they never change.
#pragma once

#include <cstdint>

namespace tv::ide::cmd {

// File
inline constexpr int32_t kNew = 57600;
inline constexpr int32_t kScratchpad = 32837;
inline constexpr int32_t kOpen = 57601;
inline constexpr int32_t kClose = 57602;
inline constexpr int32_t kSave = 57603;
inline constexpr int32_t kSaveAs = 57604;
inline constexpr int32_t kPurge = 32868;
inline constexpr int32_t kPurgeCurrentFile = 32923;
inline constexpr int32_t kPrint = 57607;
inline constexpr int32_t kPrinterSetup = 57606;
inline constexpr int32_t kOpenInclude = 32840;
inline constexpr int32_t kCloseIncludes = 32922;
inline constexpr int32_t kLaunchTVDev = 32845;
inline constexpr int32_t kCommandPrompt = 32842;
inline constexpr int32_t kRecentFileFirst = 57616;   // nine entries
inline constexpr int32_t kRecentProjectFirst = 32903;  // to 32911
inline constexpr int32_t kSaveAndExit = 1034;
inline constexpr int32_t kExit = 57665;
// Edit
inline constexpr int32_t kUndo = 57643;
inline constexpr int32_t kCut = 57635;
inline constexpr int32_t kCopy = 57634;
inline constexpr int32_t kPaste = 57637;
inline constexpr int32_t kSelectAll = 57642;
inline constexpr int32_t kFind = 57636;
inline constexpr int32_t kFindNext = 32843;
inline constexpr int32_t kReplace = 57641;
inline constexpr int32_t kFindInFiles = 32826;
inline constexpr int32_t kClearSearchMarks = 32860;
// View
inline constexpr int32_t kToolbarDialog = 59392;
inline constexpr int32_t kStatusBar = 59393;
inline constexpr int32_t kWorkbookMode = 32776;
inline constexpr int32_t kChangeFontOrColor = 45022;
inline constexpr int32_t kCustomizeToolbars = 32820;
inline constexpr int32_t kShowStatistics = 32931;
inline constexpr int32_t kResetToolbars = 32934;
inline constexpr int32_t kResultsWindow = 32778;
// Output bar (its context menu)
inline constexpr int32_t kClearWindow = 32787;
// Project
inline constexpr int32_t kNewProject = 32913;
inline constexpr int32_t kOpenProject = 32912;
inline constexpr int32_t kEditProject = 32915;
inline constexpr int32_t kSetDefaultProject = 32914;
inline constexpr int32_t kSetupDataStructures = 32897;
inline constexpr int32_t kDeploy = 32792;
inline constexpr int32_t kDeploymentProperties = 32917;
inline constexpr int32_t kRun = 32795;
inline constexpr int32_t kValidate = 32780;
inline constexpr int32_t kLaunchTV4GL = 32850;
// Tools
inline constexpr int32_t kSystemSettings = 32869;
inline constexpr int32_t kKeyMappings = 32898;
inline constexpr int32_t kJournalRecord = 32876;
inline constexpr int32_t kPlaybackText = 32885;
inline constexpr int32_t kPlaybackBinary = 32886;
inline constexpr int32_t kFunctionUsage = 32870;
// Window
inline constexpr int32_t kSecondView = 57648;
inline constexpr int32_t kCascade = 57650;
inline constexpr int32_t kTile = 57651;
inline constexpr int32_t kMaximizeAll = 32916;
inline constexpr int32_t kArrangeIcons = 57649;
// Help
inline constexpr int32_t kHelp = 32865;
inline constexpr int32_t kCheckForUpdates = 32918;
inline constexpr int32_t kOrderingInformation = 32919;
inline constexpr int32_t kHomePage = 32920;
inline constexpr int32_t kAbout = 57664;
// Toolbar only
inline constexpr int32_t kSaveAll = 32796;
inline constexpr int32_t kFindCombo = 32848;
inline constexpr int32_t kFindDirection = 32849;
inline constexpr int32_t kRoutineCombo = 32855;
inline constexpr int32_t kNextSearchMark = 32846;
inline constexpr int32_t kPreviousSearchMark = 32847;
inline constexpr int32_t kToggleBookmark = 45267;
inline constexpr int32_t kNextBookmark = 32775;
inline constexpr int32_t kPreviousBookmark = 32783;
inline constexpr int32_t kClearAllBookmarks = 32797;
inline constexpr int32_t kGoToRoutine = 1021;
inline constexpr int32_t kShowDefinition = 1020;
inline constexpr int32_t kInterruptMacro = 32866;
// Accelerators only
inline constexpr int32_t kCapsLock = 32862;
inline constexpr int32_t kNumLock = 32861;
inline constexpr int32_t kRememberNumLock = 32863;
inline constexpr int32_t kGoldEscape = 32872;
inline constexpr int32_t kNextResult = 32851;
inline constexpr int32_t kPreviousResult = 32852;
inline constexpr int32_t kNextPane = 57680;
inline constexpr int32_t kPreviousPane = 57681;
inline constexpr int32_t kEditorBackspace = 45010;
inline constexpr int32_t kRedrawOptimiseOff = 32784;
inline constexpr int32_t kRedrawOptimiseOn = 32785;

}  // namespace tv::ide::cmd
