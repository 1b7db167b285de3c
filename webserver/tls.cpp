// TLS over OpenSSL 3: the server context from the certificate, key and CA
// files of the settings, client-certificate modes, and the library's errors.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>

#include "webserver/internal.h"

namespace tv::webserver {
namespace {

int pass_phrase(char* buf, int size, int /*rwflag*/, void* user) {
  const std::string* pass = static_cast<const std::string*>(user);
  int n = static_cast<int>(std::min<size_t>(pass->size(), static_cast<size_t>(size)));
  memcpy(buf, pass->data(), static_cast<size_t>(n));
  return n;
}

}  // namespace

void tls_log_errors(HttpMain* m, const char* what) {
  unsigned long e;
  char text[256];
  while ((e = ERR_get_error()) != 0) {
    ERR_error_string_n(e, text, sizeof text);
    m->log.both("%s: %s\n", what, text);
  }
}

SSL_CTX* tls_context(HttpMain* m) {
  Settings& s = m->settings;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_ENABLE_PARTIAL_WRITE);
  if (!(s.flags & kFlagNoFastSsl))
    (void)SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:!aNULL:!MD5");
  SSL_CTX_set_default_passwd_cb(ctx, pass_phrase);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, &s.key_pass);
  (void)SSL_CTX_set_dh_auto(ctx, 1);
  bool ok = SSL_CTX_use_certificate_chain_file(ctx, s.cert_file.c_str()) == 1;
  if (!ok) {
    m->log.both("%s - %s\n", s.cert_file.c_str(), status_text(340));
  } else if (SSL_CTX_use_PrivateKey_file(ctx, s.key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
             SSL_CTX_check_private_key(ctx) != 1) {
    m->log.both("%s - %s\n", s.key_file.c_str(), status_text(342));
    ok = false;
  }
  if (ok && !s.ca_file.empty() && s.clientcert > 1) {
    if (SSL_CTX_load_verify_locations(ctx, s.ca_file.c_str(), nullptr) != 1) {
      m->log.both("%s - %s\n", s.ca_file.c_str(), status_text(344));
      ok = false;
    }
  }
  if (!ok) {
    if (s.flags & kFlagSslErrors) tls_log_errors(m, "SSL");
    ERR_clear_error();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  // "allowed": a certificate is asked for and, when one comes, checked against
  // the CA file; "required": a handshake without one fails.
  if (s.clientcert == 2) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  if (s.clientcert == 3) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  return ctx;
}

}  // namespace tv::webserver
