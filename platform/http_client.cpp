// libcurl (loaded at the first exchange) behind http_exchange: one easy handle per exchange, no redirects, no
// proxy of its own choosing beyond libcurl's environment rules, HTTP and HTTPS
// protocols only, TLS peer and host verified.
#include "platform/http_client.h"

#include "platform/curl_library.h"

namespace tv::platform {
namespace {

struct Sink {
  std::string* text;
  int64_t limit;
  bool over = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (static_cast<int64_t>(sink->text->size() + n) > sink->limit) {
    sink->over = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  sink->text->append(data, n);
  return n;
}

size_t write_header(char* data, size_t size, size_t count, void* user) {
  auto* text = static_cast<std::string*>(user);
  const size_t n = size * count;
  // A new status line (after a 100 Continue, say) starts the headers again.
  if (n >= 5 && std::string_view(data, 5) == "HTTP/") text->clear();
  text->append(data, n);
  return n;
}

int failure_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return kHttpUnresolved;
    case CURLE_OPERATION_TIMEDOUT: return kHttpTimedOut;
    case CURLE_COULDNT_CONNECT: return kHttpRefused;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CONNECT_ERROR: return kHttpCertificate;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpBadUrl;
    default: return kHttpOther;
  }
}

}  // namespace

int http_exchange(const HttpRequest& request, HttpResponse* response) {
  *response = HttpResponse{};
  const CurlLibrary* lib = curl_library(&response->error);
  if (lib == nullptr) return kHttpOther;
  CURL* curl = lib->easy_init();
  if (curl == nullptr) {
    response->error = "no memory for the request";
    return kHttpOther;
  }
  curl_slist* headers = nullptr;
  for (const std::string& h : request.headers) headers = lib->slist_append(headers, h.c_str());
  Sink sink{&response->body, request.max_body};
  char error[CURL_ERROR_SIZE] = {};
  lib->easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  lib->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.ca_file.empty()) lib->easy_setopt(curl, CURLOPT_CAINFO, request.ca_file.c_str());
  lib->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout_ms));
  lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
  lib->easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  lib->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  lib->easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  lib->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  lib->easy_setopt(curl, CURLOPT_HEADERFUNCTION, write_header);
  lib->easy_setopt(curl, CURLOPT_HEADERDATA, &response->headers);
  lib->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!request.user.empty()) {
    lib->easy_setopt(curl, CURLOPT_USERNAME, request.user.c_str());
    lib->easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
  }
  if (!request.referrer.empty()) lib->easy_setopt(curl, CURLOPT_REFERER, request.referrer.c_str());
  if (request.method == "POST" || !request.body.empty()) {
    lib->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    lib->easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (request.method != "GET" && request.method != "POST")
    lib->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  else if (request.method == "GET" && !request.body.empty())
    lib->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
  const CURLcode code = lib->easy_perform(curl);
  int result = kHttpOk;
  if (code != CURLE_OK) {
    result = sink.over ? kHttpTooLarge : failure_of(code);
    response->error = sink.over ? "the body is longer than allowed" : (error[0] != 0 ? error : lib->easy_strerror(code));
  } else {
    lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response->status);
    char* location = nullptr;
    if (lib->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
      response->location = location;
  }
  lib->slist_free_all(headers);
  lib->easy_cleanup(curl);
  return result;
}

}  // namespace tv::platform
