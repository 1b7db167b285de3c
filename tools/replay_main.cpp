// kdxreplay: the banner, usage text, flag words and progress of a journal
// replay; the replay itself is the engine's (kdx/journal_replay.h).
#include "tools/replay_main.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kdx/journal_replay.h"
#include "tools/tool_output.h"

namespace tv::tools {

namespace {

constexpr int kExitComplete = 0;
constexpr int kExitUsage = 1;
constexpr int kExitReplayError = 2;
constexpr int kExitVersions = 999;

struct FlagWord {
  const char* word;
  uint32_t bits;
};
constexpr FlagWord kFlagWords[] = {
    {"NOWAIT", kdx::KDX_REPLAY_NOWAIT}, {"UNLOCK", kdx::KDX_REPLAY_UNLOCK},
    {"RECCNT", kdx::KDX_REPLAY_RECCNT}, {"STATS", kdx::KDX_REPLAY_STATS},
    {"ALL", 15},                        {"ANALYZE", kdx::KDX_REPLAY_ANALYZE},
};

// The modes announced, by the bits the words set: ALL announces NOWAIT and
// UNLOCK, never ANALYZE, since it replays the data (an operator told "ANALYZE
// mode" would take the file for untouched).
struct ModeMessage {
  uint32_t bit;
  const char* message;
};
constexpr ModeMessage kModeMessages[] = {
    {kdx::KDX_REPLAY_NOWAIT, "We are in NOWAIT mode\n"},
    {kdx::KDX_REPLAY_UNLOCK, "We are in UNLOCK mode\n"},
    {kdx::KDX_REPLAY_ANALYZE, "We are in ANALYZE mode\n"},
};

// True when `word` is one of the ':'-separated words of `list`, without regard
// to case.
bool list_has(const char* list, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = list; *p != '\0';) {
    const char* end = std::strchr(p, ':');
    const size_t len = end == nullptr ? std::strlen(p) : size_t(end - p);
    if (len == n && ::strncasecmp(p, word, n) == 0) return true;
    if (end == nullptr) break;
    p = end + 1;
  }
  return false;
}

// A decimal count argument: 0 when absent or not a number.
long count_arg(int argc, char** argv, int i) {
  if (i >= argc) return 0;
  char* end = nullptr;
  const long v = std::strtol(argv[i], &end, 10);
  return end == argv[i] || v < 0 ? 0 : v;
}

void usage() {
  std::printf("\nCommand Format:\n");
  std::printf("KDXREPLAY jnlfile [numrecs] [filetoopen] [flags] [errrec]\n");
  std::printf("  Parameters:\n");
  std::printf("    jnlfile:    name of journal file to replay\n");
  std::printf("    numrecs:    # records to replay [OPTIONAL - Zero = all]\n");
  std::printf("    filetoopen: name of real file to open [OPTIONAL]\n");
  std::printf("    flags:      NOWAIT:UNLOCK:RECCNT:STATS:ANALYZE [OPTIONAL]\n");
  std::printf("    errrec:     record count for error - optional]\n");
  std::printf("\n");
}

}  // namespace

int kdxreplay_main(int argc, char** argv) {
  std::printf("KDXREPLAY V%s\n", kToolVersion);
  if (argc < 2 || argv[1][0] == '\0' || ::strcasecmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "-?") == 0) {
    usage();
    return kExitUsage;
  }
  const char* journal = argv[1];
  long numrecs = count_arg(argc, argv, 2);
  if (numrecs == 0 || numrecs > 2147483647L) numrecs = 2147483647L;
  const char* file = argc > 3 && argv[3][0] != '\0' ? argv[3] : nullptr;
  uint32_t flags = 0;
  if (argc > 4) {
    for (const FlagWord& f : kFlagWords) {
      if (list_has(argv[4], f.word)) flags |= f.bits;
    }
    for (const ModeMessage& m : kModeMessages) {
      if ((flags & m.bit) != 0) std::printf("%s", m.message);
    }
  }
  const long errrec = argc > 5 ? count_arg(argc, argv, 5) : numrecs + 1;
  kdx::KDX_STATUS st = kdx::kdx_jnl_replay_start(journal, file, flags);
  if (st == kdx::ks::VERSIONS) {
    std::printf(kIncompatibleVersionsText, static_cast<int>(st));
    return kExitVersions;
  }
  if (!kdx::kdx_ok(st)) {
    if (!kdxtool_say_if_missing(journal) && file != nullptr) (void)kdxtool_say_if_missing(file);
    std::printf("??Error Initializing the Journal file %s = %d\n", journal, static_cast<int>(st));
    return kExitUsage;
  }
  std::printf("Starting playback of %s for maximum of %d records\n", journal, static_cast<int>(numrecs));
  std::fflush(stdout);
  const bool reccnt = (flags & kdx::KDX_REPLAY_RECCNT) != 0;
  long i = 1;
  for (; i <= numrecs; ++i) {
    if (i == errrec) std::printf("We are at the Error Location\n");
    kdx::KDX_STATUS op = 0;
    st = kdx::kdx_jnl_replay_next(&op);
    if (!kdx::kdx_ok(st)) break;
    if (reccnt && i % 1000 == 0) {
      std::printf("%d ", static_cast<int>(i));
      if (i % 8000 == 0) std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (reccnt && (i - 1) % 8000 != 0) std::printf("\n");
  std::fflush(stdout);
  const kdx::KDX_STATUS end = kdx::kdx_jnl_replay_stats(stdout);
  const bool complete = kdx::kdx_ok(st) || st == kdx::ks::NOMORE;
  if (complete && kdx::kdx_ok(end)) {
    std::printf("Playback of %d Journal file records is complete\n", static_cast<int>(i - 1));
    return kExitComplete;
  }
  if (complete) {
    // Every record was replayed but a replayed file did not close cleanly.
    st = end;
  }
  const std::string refused = kdx::kdx_jnl_replay_refused_name();
  if (st == kdx::ks::BADFILESPEC && !refused.empty()) {
    std::printf("??The journal names a file outside its folder: %s\n", refused.c_str());
  }
  char line[64];
  std::snprintf(line, sizeof line, "Error Replaying record %d", static_cast<int>(i));
  char text[256] = "";
  (void)kdx::kdx_status_text(text, st);
  std::printf("??%s - (%d) %s\n", line, static_cast<int>(st), text);
  return kExitReplayError;
}

}  // namespace tv::tools
