// AICHAT$: conversations with an outside chat-completions service over HTTPS.
// A question is posted as a JSON body with the questions and answers of the
// current conversation before it; "%key", "%session", "%all" and "%new" are
// commands, an empty text discards the conversation. Conversations live in
// memory for the life of the process. Interpreter thread only: a request
// blocks it until the service answers or the time-out passes.
//
// Settings (the environment wins over the file "aichat.conf" of the per-user
// configuration folder, which is read only when no one else may read it):
//   TARVEX_AICHAT_HOST     host[:port] of the service (no default: without it
//                          every question answers "? Network error")
//   TARVEX_AICHAT_PATH     request path, default "/v1/chat/completions"
//   TARVEX_AICHAT_MODEL    model name, default "gpt-5"
//   TARVEX_AICHAT_KEY      the starting bearer key (never written anywhere)
//   TARVEX_AICHAT_CAFILE   an extra certificate authority file to trust
//   TARVEX_AICHAT_TIMEOUT  seconds a whole exchange may take, default 300
// The file holds "NAME = value" lines with the same names.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tv::builtins {

inline constexpr size_t kAichatAnswerLimit = 8192;
inline constexpr std::string_view kAichatNetworkError = "? Network error";

// json$escape_text: the text as it goes inside a JSON string of the body.
std::string json$escape_text(std::string_view text);

// aichat$run: the command dispatcher and the question path; the reply text.
// Listings of "%session" and "%all" go to `out`.
std::string aichat$run(std::string_view text, const std::function<void(std::string_view)>& out);

// Forgets every conversation, the key and the settings (tests).
void aichat$reset();

}  // namespace tv::builtins
