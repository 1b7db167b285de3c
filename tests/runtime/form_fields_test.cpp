// Web form fields: URL-encoded pairs, multipart parts, the content kind, and
// the checks on every boundary, length and count.
#include "runtime/form_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::runtime {
namespace {

std::string joined(const std::vector<FormField>& fields) {
  std::string s;
  for (const FormField& f : fields) s += "[" + f.name + "=" + f.value + "]";
  return s;
}

TEST(FormFields, UrlEncodedPairs) {
  struct Case {
    const char* text;
    const char* fields;
  } cases[] = {
      {"a=1&b=2", "[a=1][b=2]"},
      {"x%41y+z=%2f%2F", "[xAy z=//]"},
      {"a=1&flag&b=2", "[a=1]"},            // parsing stops at a pair without "="
      {"a=1&=2&b=3", "[a=1]"},              // ... and at one with an empty name
      {"a=&b=%4", "[a=][b=%4]"},            // a lone "%" stays as it is
      {"a=1&a=2", "[a=1][a=2]"},            // repeats are kept in order
      {"n=a%26b%3Dc", "[n=a&b=c]"},         // decoded bytes are data, not syntax
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<FormField> out;
    EXPECT_EQ(form_parse_urlencoded(c.text, &out), kFormOk);
    EXPECT_EQ(joined(out), c.fields);
  }
}

TEST(FormFields, ContentKind) {
  struct Case {
    const char* type;
    int kind;
    const char* boundary;
  } cases[] = {
      {"application/x-www-form-urlencoded", 1, ""},
      {"APPLICATION/X-WWW-FORM-URLENCODED; charset=UTF-8", 1, ""},
      {"multipart/form-data; boundary=----WebKitFormBoundaryAbc", 2, "----WebKitFormBoundaryAbc"},
      {"Multipart/Form-Data; BOUNDARY=\"q;uoted\"; charset=x", 2, "q;uoted"},
      {"multipart/form-data; boundary=b1; charset=x", 2, "b1"},
      {"multipart/form-data; charset=x", 0, ""},   // no boundary
      {"multipart/form-data; boundary=", 0, ""},   // an empty one
      {"multipart/form-data; boundary=\"open", 0, ""},
      {"multipart/mixed; boundary=b", 0, ""},
      {"text/plain", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string_view b;
    EXPECT_EQ(form_content_kind(c.type, &b), c.kind);
    if (c.kind == 2) {
      EXPECT_EQ(b, c.boundary);
    }
  }
  std::string_view b;
  EXPECT_EQ(form_content_kind("multipart/form-data; boundary=" + std::string(71, 'x'), &b), 0);
  EXPECT_EQ(form_content_kind("multipart/form-data; boundary=" + std::string(70, 'x'), &b), 2);
}

TEST(FormFields, MultipartFileAndTextParts) {
  const std::string body =
      "preamble line\r\n"
      "--XB\r\n"
      "Content-Disposition: form-data; name=\"title\"\r\n"
      "\r\n"
      "two\r\nlines\r\n\r\n"
      "--XB\r\n"
      "Content-Disposition: form-data; name=\"up\"; filename=\"a b.txt\"\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "data\r\n\r\n"
      "--XBnot a boundary\r\n"
      "--XB\r\n"
      "Content-Disposition: form-data; name=\"empty\"\r\n"
      "\r\n"
      "\r\n"
      "--XB--\r\n"
      "epilogue";
  std::vector<FormField> out;
  ASSERT_EQ(form_parse_multipart(body, "XB", &out), kFormOk);
  EXPECT_EQ(joined(out),
            "[title=two\r\nlines]"
            "[up=data\r\n\r\n--XBnot a boundary]"
            "[up.filename=a b.txt]"
            "[up.headers=Content-Disposition: form-data; name=\"up\"; filename=\"a b.txt\"\r\n"
            "Content-Type: text/plain\r\n]"
            "[up.content_type=text/plain]"
            "[empty=]");
}

TEST(FormFields, MultipartBinaryDataIsKeptWhole) {
  std::string data;
  for (int i = 0; i < 70000; ++i) data += static_cast<char>((i * 7) & 0xFF);
  data += "\r\n--B";  // the delimiter's text at a line start, but more follows it
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           data + "X\r\n--B--\r\n";
  std::vector<FormField> out;
  ASSERT_EQ(form_parse_multipart(body, "B", &out), kFormOk);
  ASSERT_GE(out.size(), 1u);
  EXPECT_EQ(out[0].value, data + "X");
}

TEST(FormFields, MultipartContentLength) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n\"\r\n"
      "Content-Length: 3\r\nContent-Transfer-Encoding: binary\r\n\r\nabcdef\r\n--b--";
  std::vector<FormField> out;
  ASSERT_EQ(form_parse_multipart(body, "b", &out), kFormOk);
  EXPECT_EQ(joined(out),
            "[f=abc][f.filename=n]"
            "[f.headers=Content-Disposition: form-data; name=\"f\"; filename=\"n\"\r\nContent-Length: 3\r\n"
            "Content-Transfer-Encoding: binary\r\n]"
            "[f.content_encoding=binary][f.content_length=3]");
}

TEST(FormFields, MalformedMultipartBodies) {
  const std::string cd = "Content-Disposition: form-data; name=\"a\"\r\n";
  struct Case {
    const char* what;
    std::string body;
    int status;
    size_t fields;  // made before the failure
  } cases[] = {
      {"no boundary line", "just text\r\n", kFormNoBoundary, 0},
      {"first boundary is the closing one", "--b--\r\n", kFormNoBoundary, 0},
      {"boundary line without end", "--b", kFormBadPart, 0},
      {"part never closed", "--b\r\n" + cd + "\r\nvalue", kFormBadPart, 0},
      {"headers never end", "--b\r\n" + cd, kFormBadPart, 0},
      {"disposition not first", "--b\r\nContent-Type: x\r\n" + cd + "\r\nv\r\n--b--", kFormBadPart, 0},
      {"disposition twice", "--b\r\n" + cd + cd + "\r\nv\r\n--b--", kFormBadPart, 0},
      {"no field name", "--b\r\nContent-Disposition: form-data; filename=\"x\"\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"not form-data", "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"quote never closed", "--b\r\nContent-Disposition: form-data; name=\"a\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"length of 16 digits", "--b\r\n" + cd + "Content-Length: 1234567890123456\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"length not a number", "--b\r\n" + cd + "Content-Length: 1x\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"length past the data", "--b\r\n" + cd + "Content-Length: 50\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"refused header", "--b\r\n" + cd + "Content-Unknown-Header-For-My-Sake: 1\r\n\r\nv\r\n--b--", kFormBadPart, 0},
      {"second part bad", "--b\r\n" + cd + "\r\nv\r\n--b\r\n\r\nw\r\n--b--", kFormBadPart, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FormField> out;
    EXPECT_EQ(form_parse_multipart(c.body, "b", &out), c.status);
    EXPECT_EQ(out.size(), c.fields);
  }
}

TEST(FormFields, NameAndCountLimits) {
  std::vector<FormField> out;
  const std::string long_name(kFormMaxName + 1, 'n');
  EXPECT_EQ(form_parse_urlencoded("a=1&" + long_name + "=2", &out), kFormBadPart);
  EXPECT_EQ(out.size(), 1u);
  out.clear();
  EXPECT_EQ(form_parse_urlencoded(std::string(kFormMaxName, 'n') + "=2", &out), kFormOk);

  // A file field's derived names must fit too.
  out.clear();
  const std::string name(kFormMaxName - 3, 'f');
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"" + name +
                           "\"; filename=\"x\"\r\n\r\nv\r\n--b--";
  EXPECT_EQ(form_parse_multipart(body, "b", &out), kFormBadPart);
  EXPECT_EQ(out.size(), 1u);

  std::string many;
  for (size_t i = 0; i <= kFormMaxFields; ++i) many += "k=v&";
  out.clear();
  EXPECT_EQ(form_parse_urlencoded(many, &out), kFormBadPart);
  EXPECT_EQ(out.size(), kFormMaxFields);
}

}  // namespace
}  // namespace tv::runtime
