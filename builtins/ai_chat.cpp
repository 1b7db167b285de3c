// AICHAT$ and its conversations.
#include "builtins/ai_chat.h"

#include <rapidjson/document.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "builtins/intrinsic_frame.h"
#include "builtins/json_functions.h"
#include "builtins/internal.h"
#include "builtins/text_forms.h"
#include "platform/curl_library.h"
#include "platform/installation_key.h"
#include "runtime/console_output.h"
#include "runtime/secret_texts.h"

namespace tv::builtins {
namespace {

constexpr std::string_view kSystemPrompt =
    "You are a helpful and expert assistant. Please provide a well-researched minimal and factually accurate "
    "response.";
constexpr std::string_view kKeyTestMessage = R"({"role":"user", "content":"Hi"})";
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kDefaultTimeoutSeconds = 300;

struct Exchange {
  std::string question;
  std::string answer;
};
using Conversation = std::vector<Exchange>;

struct Settings {
  std::string host, path = "/v1/chat/completions", model = "gpt-5", key, cafile;
  long timeout = kDefaultTimeoutSeconds;
};

struct ChatState {
  Settings settings;
  std::string service_key;  // the last key accepted
  std::string key_in_use;   // the key the next request sends
  Conversation current;
  std::vector<Conversation> sessions;
  bool new_conversation = false;
};

std::unique_ptr<ChatState> g_state;

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// "NAME = value" lines of the settings file, read only when the file is the
// user's own and no one else may read it (it may hold the key).
std::map<std::string, std::string> settings_file() {
  std::map<std::string, std::string> values;
  const std::string path = platform::user_config_folder() + "/aichat.conf";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return values;
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    std::fprintf(stderr, "%s: readable by other users; its settings are not used\n", path.c_str());
    return values;
  }
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    values[trim(std::string_view(line).substr(0, eq))] = trim(std::string_view(line).substr(eq + 1));
  }
  return values;
}

Settings read_settings() {
  Settings s;
  const auto file = settings_file();
  const auto get = [&](const char* name, std::string& into) {
    if (const char* v = std::getenv(name); v != nullptr && v[0] != '\0') {
      into = v;
    } else if (auto it = file.find(name); it != file.end() && !it->second.empty()) {
      into = it->second;
    }
  };
  get("TARVEX_AICHAT_HOST", s.host);
  get("TARVEX_AICHAT_PATH", s.path);
  get("TARVEX_AICHAT_MODEL", s.model);
  get("TARVEX_AICHAT_KEY", s.key);
  get("TARVEX_AICHAT_CAFILE", s.cafile);
  std::string timeout;
  get("TARVEX_AICHAT_TIMEOUT", timeout);
  if (!timeout.empty()) {
    const long t = std::strtol(timeout.c_str(), nullptr, 10);
    if (t > 0) s.timeout = t;
  }
  return s;
}

ChatState& state() {
  if (!g_state) {
    g_state = std::make_unique<ChatState>();
    g_state->settings = read_settings();
    g_state->service_key = g_state->settings.key;
    runtime::secret$remember(g_state->service_key);  // never in a dump or trace
    g_state->key_in_use = g_state->service_key;
  }
  return *g_state;
}

size_t append_reply(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// aichat$post: the HTTPS exchange; the reply body, or "? Network error".
std::string aichat$post(const Settings& s, const std::string& key, const std::string& body) {
  if (s.host.empty()) return std::string(kAichatNetworkError);
  const platform::CurlLibrary* lib = platform::curl_library(nullptr);  // libcurl missing: a network error
  if (lib == nullptr) return std::string(kAichatNetworkError);
  std::unique_ptr<CURL, decltype(lib->easy_cleanup)> curl(lib->easy_init(), lib->easy_cleanup);
  if (!curl) return std::string(kAichatNetworkError);
  curl_slist* headers = nullptr;
  const std::string auth = "Authorization: Bearer " + key;
  headers = lib->slist_append(headers, auth.c_str());
  headers = lib->slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(lib->slist_free_all)> header_list(headers, lib->slist_free_all);
  const std::string url = "https://" + s.host + s.path;
  std::string reply;
  CURL* c = curl.get();
  lib->easy_setopt(c, CURLOPT_URL, url.c_str());
  lib->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  lib->easy_setopt(c, CURLOPT_USERAGENT, "REST");
  lib->easy_setopt(c, CURLOPT_PROXY, "");
  lib->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.cafile.empty()) lib->easy_setopt(c, CURLOPT_CAINFO, s.cafile.c_str());
  lib->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  lib->easy_setopt(c, CURLOPT_TIMEOUT, s.timeout);
  lib->easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  lib->easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  lib->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  lib->easy_setopt(c, CURLOPT_WRITEFUNCTION, append_reply);
  lib->easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  if (lib->easy_perform(c) != CURLE_OK) return std::string(kAichatNetworkError);
  return reply;
}

struct Reply {
  bool success = false;
  std::string answer;
};

// The body: the model and the message objects, compact.
std::string request_body(const Settings& s, const std::vector<std::string>& messages) {
  std::string body = "{\"model\":\"" + json$escape_text(s.model) + "\",\"messages\":[";
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) body += ',';
    body += messages[i];
  }
  return body + "]}";
}

std::string message(std::string_view role, std::string_view content) {
  return "{\"role\":\"" + std::string(role) + "\",\"content\":\"" + json$escape_text(content) + "\"}";
}

// aichat$request: posts the messages and reads the answer out of the reply.
Reply aichat$request(ChatState& st, const std::vector<std::string>& messages) {
  const std::string text = aichat$post(st.settings, st.key_in_use, request_body(st.settings, messages));
  if (text == kAichatNetworkError) return {false, text};
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return {false, text};
  if (auto e = doc.FindMember("error"); e != doc.MemberEnd() && e->value.IsObject()) {
    auto m = e->value.FindMember("message");
    return {false, m != e->value.MemberEnd() && m->value.IsString()
                       ? std::string(m->value.GetString(), m->value.GetStringLength())
                       : text};
  }
  auto choices = doc.FindMember("choices");
  if (choices == doc.MemberEnd() || !choices->value.IsArray() || choices->value.Empty()) return {false, text};
  const auto& first = choices->value[0];
  if (!first.IsObject()) return {false, text};
  auto msg = first.FindMember("message");
  if (msg == first.MemberEnd() || !msg->value.IsObject()) return {false, ""};
  auto content = msg->value.FindMember("content");
  if (content == msg->value.MemberEnd() || !content->value.IsString()) return {false, ""};
  return {true, std::string(content->value.GetString(), content->value.GetStringLength())};
}

// aichat$ask: the question after the conversation (or alone after a command).
Reply aichat$ask(ChatState& st, std::string_view question) {
  std::vector<std::string> messages{message("system", kSystemPrompt)};
  if (!st.new_conversation) {
    for (const Exchange& e : st.current) {
      messages.push_back(message("user", e.question));
      messages.push_back(message("assistant", e.answer));
    }
  }
  st.new_conversation = false;
  messages.push_back(message("user", question));
  return aichat$request(st, messages);
}

// aichat$test_key: the key answers a one-message conversation.
bool aichat$test_key(ChatState& st, const std::string& key) {
  st.key_in_use = key;
  return aichat$request(st, {std::string(kKeyTestMessage)}).success;
}

void close_conversation(ChatState& st) {
  if (!st.current.empty()) st.sessions.push_back(std::move(st.current));
  st.current.clear();
  st.new_conversation = true;
}

void list_session(const ChatState& st, size_t n, bool colon, const std::function<void(std::string_view)>& out) {
  std::string text = "Session " + std::to_string(n) + (colon ? ":" : "") + "\r\n";
  for (const Exchange& e : st.sessions[n - 1]) text += "Question: " + e.question + "\r\nAnswer: " + e.answer + "\r\n";
  out(text);
}

// The words of a text separated by blanks.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string command_key(ChatState& st, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  while (i < text.size() && text[i] != ' ') ++i;
  if (i >= text.size()) return "?? new_api_key empty!";
  const auto words = words_of(text);
  const std::string key = words.size() > 1 ? std::string(words[1]) : std::string();
  runtime::secret$remember(key);  // the program's "%key" text is never shown in a dump or trace
  if (!aichat$test_key(st, key)) {
    // A rejected key is not kept: later questions go on with the last one accepted.
    st.key_in_use = st.service_key;
    return "?? Invalid key";
  }
  st.service_key = key;
  st.key_in_use = key;
  st.new_conversation = true;
  return "! API KEY is okay";
}

std::string command_session(ChatState& st, std::string_view text, const std::function<void(std::string_view)>& out) {
  close_conversation(st);
  if (st.sessions.empty()) {
    out("No conversations yet.\r\n");
    return "! end of %session";
  }
  const auto words = words_of(text);
  size_t n = st.sessions.size();
  if (words.size() > 1) {
    char* end = nullptr;
    const std::string word(words[1]);
    const long long asked = std::strtoll(word.c_str(), &end, 10);
    if (end != word.c_str()) {
      if (asked < 1 || static_cast<unsigned long long>(asked) > st.sessions.size())
        out("The number is invalid. Here are last conversations.\r\n");
      else
        n = static_cast<size_t>(asked);
    }
  }
  list_session(st, n, true, out);
  return "! end of %session";
}

}  // namespace

std::string json$escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  json$append_escaped(out, text);
  return out;
}

std::string aichat$run(std::string_view text, const std::function<void(std::string_view)>& out) {
  ChatState& st = state();
  if (text.size() > 3 && text.find("%key") != std::string_view::npos) return command_key(st, text);
  if (text.size() > 7 && text.find("%session") != std::string_view::npos) return command_session(st, text, out);
  if (text == "%all") {
    close_conversation(st);
    for (size_t n = 1; n <= st.sessions.size(); ++n) {
      list_session(st, n, false, out);
      out("------------------------------------------\r\n");
    }
    return "! end of %all";
  }
  if (text == "%new") {
    close_conversation(st);
    return "! New conversation started.";
  }
  if (text.empty()) {
    st.current.clear();
    st.new_conversation = true;
    return "! empty";
  }
  if (st.new_conversation && !st.current.empty()) close_conversation(st);
  Reply reply = aichat$ask(st, text);
  st.current.push_back({std::string(text), reply.answer});
  if (reply.answer.size() > kAichatAnswerLimit) reply.answer.resize(kAichatAnswerLimit);
  return reply.answer;
}

void aichat$reset() { g_state.reset(); }

// AICHAT$(text [, wrap]): the reply, wrapped at 72 columns when wrap is not 0.
uint8_t* fn$aichat$() {
  IntrinsicFrame f;
  const ArgText t = arg_text(f.string(1));
  std::string reply = aichat$run(std::string_view(t.p, size_t(t.n)),
                                 [](std::string_view s) { runtime::console_write(std::string(s)); });
  if (f.has(2) && f.integer(2) != 0) {
    std::string wrapped;
    IntrinsicFrame::check(str$wrap(reply, 1, 72, wrapped));
    reply = std::move(wrapped);
  }
  store_text(f.result_string(), reply.data(), reply.size());
  return f.finish();
}

}  // namespace tv::builtins
