// Secret texts: the texts a program handed to PHASH$, the AICHAT$ service key
// and the keys given to it, and passwords typed into the password form. The
// debug dump, DEBUG SHOW, the watch reports and the trace never show them:
// they ask here before writing a value. Interpreter thread only (the window
// thread's "$show all" dump reads without a lock, as it reads every variable).
#pragma once

#include <string>
#include <string_view>

namespace tv::runtime {

// Remembers `text` as a secret (an empty text is ignored). The newest 64 are
// kept; an older one falls out.
void secret$remember(std::string_view text);

// Whether `text` is a remembered secret, or holds one of at least
// kSecretMinSearch characters.
inline constexpr size_t kSecretMinSearch = 4;
[[nodiscard]] bool secret$appears_in(std::string_view text);

// `text` with every remembered secret of at least kSecretMinSearch characters
// (and the whole text when it is one) replaced by kSecretMask, and its
// credentials masked (secret$masked_credentials). What the debug dump, DEBUG
// SHOW, WATCH and the trace write of a text goes through here.
inline constexpr std::string_view kSecretMask = "(hidden)";
[[nodiscard]] std::string secret$masked(std::string_view text);

// `text` with the credentials a channel or table name carries masked: the
// value after "password=", "username=" or "user=" (any case) at the start or
// after "?", "&", ";", a blank or a quote, up to the next "&", blank, quote or
// the end, becomes kSecretMask ("mailto:ann@x.org?username=ann&password=pw"
// shows "mailto:ann@x.org?username=(hidden)&password=(hidden)").
[[nodiscard]] std::string secret$masked_credentials(std::string_view text);

// Forgets every secret (tests).
void secret$forget_all();

}  // namespace tv::runtime
