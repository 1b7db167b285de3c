// The URL fetch: an input channel on an "http://", "https://", "http-post://"
// or "file://" name reads a local copy of the resource, fetched into a numbered
// temporary file (GetHttpFile, through fetch_url_to_file). Requests go out over
// platform/http_client (libcurl); cookies are kept per host in a cookie jar that
// lives in memory and in the per-user file "cookies" (mode 0600) of the state
// folder. Redirects are followed here, hop by hop, to http and https targets
// only and at most kUrlMaxRedirects times.
// Callers: channels/text_file (open). Interpreter thread only: the jar and the
// two kept texts are process-wide and unlocked.
#pragma once

#include <string>
#include <string_view>

namespace tv::channels {

inline constexpr int kUrlMaxRedirects = 10;          // hops followed for one fetch
inline constexpr int kUrlDefaultTimeoutS = 60;       // a time-out of 0 or less
inline constexpr int kUrlMalformedPost = 1200;       // status of an "http-post://" name without its quote
inline constexpr size_t kUrlInfoLimit = 8191;        // the response-information text, bytes
inline constexpr size_t kUrlCookieLimit = 4095;      // the last cookie text, bytes

// The request texts an OPEN gives a fetch.
struct UrlRequestTexts {
  std::string_view data;         // the POST body
  std::string_view headers;      // extra request header lines, CR LF or LF between them
  std::string_view verb;         // replaces "GET" or "POST" when not empty
  std::string_view password;     // credentials: user name, ":", password
  std::string_view referrer;
};

// GetHttpFile: 0 when the name is not a URL this fetch knows (or is 7 bytes or
// shorter; an "http-post://" name without an opening quote also sets *status to
// 1200), 1 when a fetched body was written to the temporary file *out_file, 2
// when a "file://" source was copied to it, -1 on failure (*status: the HTTP
// status of a refused request, -2 when the time-out passed, else -1). A
// time-out of 0 or less waits 60 s.
int GetHttpFile(std::string_view url, std::string* out_file, int* status, bool unformatted, int timeout_s,
                const UrlRequestTexts& texts);

// url$fetch: one request with the method GET (or texts.verb) and texts.data as
// its body (none when empty) into *body; true
// on success. *status is the HTTP status, -2 when the time-out passed, or -1
// when no answer came. https must agree with the URL's own scheme (false when
// it does not).
bool url$fetch(std::string_view url, std::string* body, int* status, bool https, int timeout_ms,
               const UrlRequestTexts& texts);
// url$post: as url$fetch with the method POST and post_body as the body.
bool url$post(std::string_view post_body, std::string_view url, std::string* body, int* status, bool https,
              int timeout_ms, const UrlRequestTexts& texts);

// cookie$store: the name=value pairs of a response's Set-Cookie lines, joined
// with "; ", become the entry of the host that answered (attributes are left
// out; a value holding CR, LF or NUL sets no cookie). -1 when it cannot be
// kept, 0 when the response set no cookie, 1 for a new host entry, 2 when the
// host's text was replaced.
int cookie$store(std::string_view host, std::string_view response_headers);
// cookie$get: the host's cookie text (host names match whole, ASCII letters
// without case); false when the jar holds none for it.
bool cookie$get(std::string_view host, std::string* out);

// fetch_url_to_file: GetHttpFile, then the outcome text for _STRING: the
// response-information text when the result is not 0, else the cookie text of
// the last request. Same results as GetHttpFile.
int fetch_url_to_file(std::string_view url, std::string* out_file, int* status, bool unformatted, int timeout_s,
                      const UrlRequestTexts& texts);

// The kept texts: the last response-information text (empty unless the
// server or the network reported an error) and the last cookie text sent or
// received.
const std::string& url_response_information();
const std::string& url_last_cookie_text();

// Forgets the in-memory jar, so the next use reads the per-user file again
// (for tests).
void cookie_jar_reload();

}  // namespace tv::channels
