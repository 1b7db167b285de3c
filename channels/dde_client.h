// DDE on Linux: there is no DDE and no application to hold a conversation
// with, so every request and set ends as a conversation that no application
// answered. A request ("@application,topic,item") gives an empty text; a set
// ("@application,topic[,item]" with a value) is queued and reported as refused
// by the next sync ("@" alone), which gives one "0" per set queued since the
// previous sync (empty when none). Callers: the "@" symbols through the runtime's
// symbol-source hooks (installed by channel$install_hooks). Interpreter thread.
#pragma once

#include <string>
#include <string_view>

namespace tv::channels {

inline constexpr int kDdeQueueLimit = 1000;   // sets held for the next sync

// The "@" look-up: a sync for "@" alone, else a request. True (the text in *out).
bool dde$request(std::string_view name, std::string* out);
// The "@" set: queued when it names an application and a topic.
void dde$set(std::string_view name, std::string_view value);
// The request texts' parts: separated by ",", each trimmed of blanks and tabs
// and of one pair of enclosing quotes.
void dde$split(std::string_view text, std::string* application, std::string* topic, std::string* item);

}  // namespace tv::channels
