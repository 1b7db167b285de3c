// Which language configuration a document's file is shown in: sources (the
// extensions "tvsrc", "int", "tvinc", "inc", and tv4gl's temporary program
// files, whose names begin "tv4gl_program") in "Tarvex", every other file in
// "NonTV"; and the registration of the shipped configurations at start-up.
// Window thread only.
#pragma once

#include <string>

namespace tv::ide::shell {

[[nodiscard]] const char* language_for_file(const std::string& path);
// Registers "Tarvex" (colouring on or off) and "NonTV" from the shipped
// configurations unless they are registered already.
void register_shipped_languages(bool coloring);

}  // namespace tv::ide::shell
