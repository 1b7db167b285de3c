// One HTTP or HTTPS exchange over libcurl, for the URL fetch of the channel
// layer: a method, a URL, request headers and a body go out; the status, the raw
// response headers and the body come back. Redirects are not followed here (the
// caller decides each hop, so that cookies and schemes are checked per host).
// HTTPS always verifies the peer's certificate and host name.
// Thread-safe: each call has its own easy handle; no state but libcurl's
// process-wide start, made once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::platform {

struct HttpRequest {
  std::string method = "GET";          // "GET", "POST", or another verb
  std::string url;                     // http:// or https:// only
  std::vector<std::string> headers;    // "Name: value" lines without line ends
  std::string body;                    // sent when not empty or when the method is POST
  std::string user, password;          // basic credentials; empty user: none
  std::string referrer;                // empty: none
  std::string ca_file;                 // extra trusted certificates (PEM); empty: the system's
  int connect_timeout_ms = 30000;      // the connection, TLS included
  int timeout_ms = 60000;              // the whole exchange
  int64_t max_body = 200000000;        // a longer body fails with EFBIG
};

struct HttpResponse {
  long status = 0;             // the HTTP status code, 0 when no answer came
  std::string headers;         // the raw header lines, each ending "\r\n"
  std::string body;
  std::string location;        // a redirect's target as an absolute URL, else empty
  std::string error;           // why the exchange failed, empty on success
};

// The failures of http_exchange, beside errno values of the system.
enum HttpFailure : int {
  kHttpOk = 0,
  kHttpUnresolved = 1,    // the host name did not resolve
  kHttpTimedOut = 2,      // a time-out passed
  kHttpRefused = 3,       // no connection could be made
  kHttpCertificate = 4,   // the peer's certificate or host name was not accepted
  kHttpBadUrl = 5,        // not an http:// or https:// URL libcurl accepts
  kHttpTooLarge = 6,      // the body is over max_body
  kHttpOther = 7,         // any other transfer failure (response->error says which)
};

// Performs one exchange. kHttpOk when an answer came (whatever its status);
// otherwise a failure above with response->error set.
[[nodiscard]] int http_exchange(const HttpRequest& request, HttpResponse* response);

}  // namespace tv::platform
