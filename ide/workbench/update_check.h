// Check for Updates without the toolkit: where the version text is fetched
// from, the fetch itself (HTTPS only, the peer's certificate verified), the
// version text's reading, the comparison with the running program's own
// version and build, and the addresses found in the release notes (which the
// notes' window may open: only http, https and mailto addresses). Window
// thread only (the fetch blocks for at most its time-out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ide/workbench/profile.h"

namespace tv::ide {

// ---- texts -------------------------------------------------------------------
inline constexpr const char* kLatestVersionTitle = "You have the latest version";
inline constexpr const char* kCurrentOkayText = "You are current - Okay";
inline constexpr const char* kNewerVersionTitle = "Newer version available!";
inline constexpr const char* kUpdateNowText = "Update Now";
inline constexpr const char* kRemindLaterText = "Remind me later";
inline constexpr const char* kUrgencyPrefix = "(urgency: ";
inline constexpr const char* kOpenFailedText = "Unable to open %s - %s";
inline constexpr const char* kChooseUrlTitle = "Choose a URL";
inline constexpr const char* kUpdateUserAgent = "Tarvex 4GL";
inline constexpr int kUpdateTimeoutMs = 5000;
// The local update page "Update Now" opens.
inline constexpr const char* kUpdatePage = "tvdoc:update.html";

// ---- where the version text comes from ------------------------------------------
// The maker's site, the version text's place on it, and the profile keys
// that name another place and extra trusted certificates (PEM; for a server
// whose certificate a private authority signed).
inline constexpr const char* kMakerSite = "https://www.tarvex.com";
inline constexpr const char* kVersionTextPath = "/tarvex/tvversion.txt";
inline constexpr const char* kUpdateSection = "update";
inline constexpr const char* kUpdateAddressKey = "address";
inline constexpr const char* kUpdateCaFileKey = "ca file";

struct UpdateSource {
  std::string address;   // an https:// address
  std::string ca_file;   // empty: the system's authorities only
};
// [update] "address" (default kMakerSite + kVersionTextPath) and "ca file".
[[nodiscard]] UpdateSource update_source(const Profile& profile);

// Fetches the version text: one GET of source.address with the user agent
// kUpdateUserAgent and the time-out kUpdateTimeoutMs. Only https:// addresses
// are fetched (the notes name addresses the user may open, so they must come
// from the maker's server unchanged). True with *body on a 200 answer; false
// with *error saying why otherwise.
bool fetch_version_text(const UpdateSource& source, std::string* body, std::string* error);

// ---- the version text ---------------------------------------------------------
// What the version text named. A check's parse replaces the values its lines
// have; the notes start empty each time.
struct VersionText {
  std::string version;   // "$version"
  std::string build;     // "$build"
  std::string urgency;   // "$urgency"
  std::string notes;     // every "$text" line followed by CR LF
  bool has_version = false, has_build = false;
  // Both "$version" and "$build" were given.
  bool usable() const { return has_version && has_build; }
};

// Reads `text` into *out: lines end at CR, LF or CR LF, and a line without an
// end after it is not read. A line beginning (in any case) with "$version",
// "$build" or "$urgency" sets that value to the rest of the line, blanks and
// tabs trimmed at both ends (an empty rest leaves the value as it was); one
// beginning with "$text" appends the rest, trimmed, and CR LF to the notes.
// Other lines are ignored.
void parse_version_text(std::string_view text, VersionText* out);

// A decimal number's value ("5.10" is 5.1): an optional "-", digits, a "."
// and digits; reading stops at the first other character (0 for none). Never
// reads hexadecimal, exponents, "inf" or "nan", nor depends on the locale.
[[nodiscard]] double decimal_value(std::string_view text);
// A decimal integer's value: an optional "-" and digits, read up to the
// first other character (so the build "024.10" is 24); 0 for none; held at
// the 64-bit limits.
[[nodiscard]] int64_t integer_value(std::string_view text);

// Whether the latest version and build are newer than the current ones: a
// greater version, or an equal version and a greater build.
[[nodiscard]] bool is_newer_version(std::string_view current_version, std::string_view current_build,
                                    std::string_view latest_version, std::string_view latest_build);

// The running program's version and build (its version block's texts, "1.0"
// and "1" where the block lacks them).
struct ProgramVersion {
  std::string version, build;
};
[[nodiscard]] ProgramVersion running_program_version();

// One whole check: fetch, read, compare. *latest holds what was read (its
// values kept from `latest` where the text gave none). True when newer.
bool check_for_newer_version(const UpdateSource& source, const ProgramVersion& current, VersionText* latest);

// ---- addresses in the notes ---------------------------------------------------------
// The 257 domain suffixes that make a word with "@" an address, in the
// order they are tried.
[[nodiscard]] const std::vector<std::string_view>& address_suffixes();

// The addresses of the notes, in the order found: the notes are cut into
// words at blanks, tabs, CR and LF; a word beginning (in any case) with
// "http://" or "https://" is an address as it stands; a word with "@" in
// which a suffix occurs with no letter or digit right after its first
// occurrence is a mail address and is listed as "mailto:" + the word.
[[nodiscard]] std::vector<std::string> find_note_addresses(std::string_view notes);

// Whether an address may be handed to the desktop's opener: it begins with
// "http://", "https://" or "mailto:" (any case), has something after that,
// and holds no blank or control character.
[[nodiscard]] bool openable_address(std::string_view address);

}  // namespace tv::ide
