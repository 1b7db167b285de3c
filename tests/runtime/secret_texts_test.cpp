// The masking of secrets and of the credentials a channel or table name carries.
#include <gtest/gtest.h>

#include <string>

#include "runtime/secret_texts.h"

namespace tv::runtime {
namespace {

TEST(SecretTexts, CredentialsOfANameAreMasked) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"mailto://ann@x.org?username=ann&password=pw&server=s", "mailto://ann@x.org?username=(hidden)&password=(hidden)&server=s"},
      {"odbc: table t dsn?user=u&PASSWORD=p", "odbc: table t dsn?user=(hidden)&PASSWORD=(hidden)"},
      {"password=at start", "password=(hidden) start"},
      {"OPEN #1: NAME \"x?Password=a b\"", "OPEN #1: NAME \"x?Password=(hidden) b\""},
      {"?password=&user=", "?password=&user="},                 // nothing to hide
      {"mypassword=kept&superuser=kept", "mypassword=kept&superuser=kept"},   // other names
      {"no credentials here", "no credentials here"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(secret$masked_credentials(c.text), c.shown);
    EXPECT_EQ(secret$masked(c.text), c.shown);
  }
}

TEST(SecretTexts, RememberedSecretsAndCredentialsTogether) {
  secret$forget_all();
  secret$remember("s3cret-key");
  EXPECT_EQ(secret$masked("key s3cret-key and user=bob"), "key (hidden) and user=(hidden)");
  EXPECT_EQ(secret$masked("s3cret-key"), "(hidden)");
  secret$forget_all();
}

}  // namespace
}  // namespace tv::runtime
