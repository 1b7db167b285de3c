// The OpenSSL functions the system calls, bound at their first call instead of
// at start-up (openssl_imports.cpp), so that a run that never hashes, signs or
// speaks TLS does not load libssl and libcrypto and the thousands of symbol
// bindings of their own. Every caller includes OpenSSL's headers as usual and
// calls the functions by their names; the link takes these entries in place of
// the libraries. A function used anywhere must be listed here: the link names
// a missing one ("undefined reference to SSL_xxx"). Thread-safe.
#pragma once

// X(library, name): library 0 is libssl.so.3, 1 libcrypto.so.3.
#define TV_OPENSSL_IMPORTS(X)                                                                                \
  X(0, SSL_CTX_check_private_key) X(0, SSL_CTX_ctrl) X(0, SSL_CTX_free) X(0, SSL_CTX_load_verify_locations)  \
  X(0, SSL_CTX_new) X(0, SSL_CTX_set_cipher_list) X(0, SSL_CTX_set_default_passwd_cb)                        \
  X(0, SSL_CTX_set_default_passwd_cb_userdata) X(0, SSL_CTX_set_default_verify_paths)                        \
  X(0, SSL_CTX_set_options) X(0, SSL_CTX_set_verify) X(0, SSL_CTX_use_PrivateKey_file)                       \
  X(0, SSL_CTX_use_certificate_chain_file) X(0, SSL_accept) X(0, SSL_connect) X(0, SSL_ctrl) X(0, SSL_free)  \
  X(0, SSL_get0_param) X(0, SSL_get_error) X(0, SSL_new) X(0, SSL_pending) X(0, SSL_read) X(0, SSL_set_fd)  \
  X(0, SSL_shutdown) X(0, SSL_write) X(0, TLS_client_method) X(0, TLS_server_method)                         \
  X(1, CRYPTO_memcmp) X(1, ERR_clear_error) X(1, ERR_error_string_n) X(1, ERR_get_error) X(1, EVP_Digest)    \
  X(1, EVP_DigestFinal_ex) X(1, EVP_DigestInit_ex) X(1, EVP_DigestUpdate) X(1, EVP_MD_CTX_free)              \
  X(1, EVP_MD_CTX_new) X(1, EVP_md5) X(1, EVP_sha256) X(1, HMAC) X(1, SHA256)                                \
  X(1, X509_VERIFY_PARAM_set1_host) X(1, X509_VERIFY_PARAM_set1_ip_asc) X(1, X509_VERIFY_PARAM_set_hostflags)
