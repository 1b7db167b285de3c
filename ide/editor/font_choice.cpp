// Fixed-pitch face choice through fontconfig.
#include "ide/editor/font_choice.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace tv::ide {

namespace {

bool has_fixed_pitch(const std::string& family, int spacing);

// Faces of dual or char-cell spacing count as fixed pitch too.
bool spacing_dual_or_cell(const std::string& family) {
  return has_fixed_pitch(family, FC_DUAL) || has_fixed_pitch(family, FC_CHARCELL);
}

// Whether the installed faces of `family` include one of the given spacing.
bool has_fixed_pitch(const std::string& family, int spacing) {
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  bool found = false;
  if (pattern && objects) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_SPACING, spacing);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      found = set->nfont > 0;
      FcFontSetDestroy(set);
    }
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return found || (spacing == FC_MONO && spacing_dual_or_cell(family));
}

// The family fontconfig matches for `family` with fixed pitch asked for, and
// whether that match is fixed pitch (mono, dual or char-cell spacing).
bool match_mono(const std::string& family, std::string* matched) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!font) return false;
  FcChar8* name = nullptr;
  const bool named = FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && name;
  if (named) *matched = reinterpret_cast<const char*>(name);
  FcPatternDestroy(font);
  // The match carries the spacing that was asked for, whatever the face is:
  // ask the font list whether the family has fixed-pitch faces at all.
  return named && has_fixed_pitch(*matched, FC_MONO);
}

// fontconfig's configuration lives as long as the process: the toolkit and
// pango of a window program share it, and freeing it at exit while their
// caches still hold fonts aborts the process in fontconfig's own check.
bool font_configuration_ready() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

}  // namespace

void prepare_font_configuration() { (void)font_configuration_ready(); }

// fontconfig's configuration is never freed (see below), and a few of its
// blocks are unreachable from its globals: a leak checker in any program
// that chooses a face is told they are not leaks. Weak, so a program may
// give its own list.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

FaceChoice choose_monospace_face(const std::string& requested) {
  // Every model asks at each reset: the answers are kept per name.
  static std::mutex lock;
  static std::map<std::string, FaceChoice> answers;
  std::lock_guard<std::mutex> hold(lock);
  if (auto it = answers.find(requested); it != answers.end()) return it->second;
  const bool ready = font_configuration_ready();
  FaceChoice choice;
  if (!ready) return answers[requested] = {"DejaVu Sans Mono", true};
  std::string matched;
  if (match_mono(requested, &matched)) {
    choice.family = matched;
    // A family answered under another name is a substitute too.
    choice.substituted = FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(matched.c_str()),
                                            reinterpret_cast<const FcChar8*>(requested.c_str())) != 0;
    return answers[requested] = choice;
  }
  choice.substituted = true;
  choice.family = match_mono("DejaVu Sans Mono", &matched) ? matched : "monospace";
  return answers[requested] = choice;
}

}  // namespace tv::ide
