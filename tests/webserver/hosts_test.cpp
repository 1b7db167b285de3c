// The wwwroot of a request: the hosts record file (only records in state
// "ACTIVE    "), then the virtual hosts, then the listener's own root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kdx/create.h"
#include "kdx/format.h"
#include "kdx/open_close.h"
#include "kdx/record_ops.h"
#include "kdx/status.h"
#include "webserver/internal.h"

namespace tv::webserver {
namespace {

std::string padded(const std::string& s, size_t n) {
  std::string r = s;
  r.resize(n, ' ');
  return r;
}

class HostsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvws_hosts_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/hosts.kdx";
    kdx::kdxfile_def* def = nullptr;
    ASSERT_EQ(kdx::kdx_new_file_def(&def, 610, 0, 0, 0, 0), 1u);
    kdx::kdxkey_def* key = nullptr;
    ASSERT_EQ(kdx::kdx_add_key(def, &key, 0, 0, "HOST", 0, kdx::KDX_KF_NODUPS, 0), 1u);
    ASSERT_EQ(kdx::kdx_add_segment(key, 0, 200, 3), 1u);
    kdx::kdxctx_def* ctx = nullptr;
    ASSERT_EQ(kdx::kdx_create(&ctx, path_.c_str(), def, -1), 1u);
    struct Row {
      const char* host;
      const char* root;
      const char* state;
    } rows[] = {{"shop.test", "/srv/shop", "ACTIVE"},
                {"old.test", "/srv/old", "INACTIVE"},
                {"port.test:8080", "/srv/port/", "ACTIVE"}};
    for (const auto& r : rows) {
      std::string rec = padded(r.host, 200) + padded(r.root, 200) + padded("", 200) + padded(r.state, 10);
      kdx::kdxrecptr_def rp{};
      ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, rec.data(), 610), 1u);
    }
    ASSERT_EQ(kdx::kdx_close(ctx), 1u);
    main_.settings.virtual_hosts.push_back({"old.test", "/srv/virtual-old/"});
    listener_.config.wwwroot = "/srv/default/";
    conn_.main = &main_;
    conn_.listener = &listener_;
  }
  void TearDown() override {
    main_.hosts.close();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string root_for(const std::string& host) {
    Request r;
    r.host = host;
    return find_wwwroot(&main_, &conn_, r);
  }
  std::string dir_, path_;
  HttpMain main_;
  HttpListener listener_;
  HttpConnection conn_;
};

TEST_F(HostsFile, ActiveRecordsThenVirtualHostsThenTheListener) {
  ASSERT_EQ(main_.hosts.open(path_), 1);
  EXPECT_EQ(root_for("shop.test"), "/srv/shop/");
  EXPECT_EQ(root_for("SHOP.TEST"), "/srv/shop/");              // the key compares without case
  EXPECT_EQ(root_for("old.test"), "/srv/virtual-old/");        // inactive: the virtual host
  EXPECT_EQ(root_for("port.test:8080"), "/srv/port/");         // the port is part of the name
  EXPECT_EQ(root_for("port.test"), "/srv/default/");
  EXPECT_EQ(root_for("shop"), "/srv/default/");                // a prefix of a key is no match
  EXPECT_EQ(root_for(std::string(300, 'x')), "/srv/default/"); // longer than the key
  EXPECT_EQ(root_for(""), "/srv/default/");
}

TEST_F(HostsFile, WithoutTheFileVirtualHostsStillServe) {
  EXPECT_EQ(root_for("shop.test"), "/srv/default/");
  EXPECT_EQ(root_for("Old.Test"), "/srv/virtual-old/");
}

}  // namespace
}  // namespace tv::webserver

namespace tv::webserver {
namespace {

// The container file: documents keyed by URL (query included), with their
// time and length before the bytes.
TEST(ContainerFile, DocumentsByUrlWithTimeAndLength) {
  char tmpl[] = "/tmp/tvws_container_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl, path = dir + "/container.kdx";
  kdx::kdxfile_def* def = nullptr;
  ASSERT_EQ(kdx::kdx_new_file_def(&def, 0, 0, 0, 0, 0), 1u);
  kdx::kdxkey_def* key = nullptr;
  ASSERT_EQ(kdx::kdx_add_key(def, &key, 0, 0, "URL", 0, kdx::KDX_KF_NODUPS, 0), 1u);
  ASSERT_EQ(kdx::kdx_add_segment(key, 0, 200, 3), 1u);
  kdx::kdxctx_def* ctx = nullptr;
  ASSERT_EQ(kdx::kdx_create(&ctx, path.c_str(), def, -1), 1u);
  auto put = [&](const std::string& url, const std::string& body, uint32_t claimed) {
    std::string rec = padded(url, 200);
    const uint16_t when[8] = {2026, 3, 0, 14, 9, 26, 53, 0};  // 14 March 2026 09:26:53
    rec.append(reinterpret_cast<const char*>(when), 16);
    rec.append(4, '\0');
    rec.append(reinterpret_cast<const char*>(&claimed), 4);
    rec += body;
    kdx::kdxrecptr_def rp{};
    ASSERT_EQ(kdx::kdx_put_record(ctx, &rp, rec.data(), static_cast<uint32_t>(rec.size())), 1u);
  };
  std::string big(100000, 'z');
  put("/doc.html", "<p>from the container</p>", 25);
  put("/q?x=1", "with a query", 12);
  put("/big.txt", big, static_cast<uint32_t>(big.size()));
  put("/lying", "short", 999);
  ASSERT_EQ(kdx::kdx_close(ctx), 1u);

  HttpMain m;
  ASSERT_EQ(m.container.open(path), 1);
  std::string doc;
  time_t when = 0;
  ASSERT_EQ(read_container(&m, "/DOC.html", &doc, &when), 1);
  EXPECT_EQ(doc, "<p>from the container</p>");
  EXPECT_EQ(when, 1773480413);
  ASSERT_EQ(read_container(&m, "/q?x=1", &doc, &when), 1);
  EXPECT_EQ(doc, "with a query");
  ASSERT_EQ(read_container(&m, "/big.txt", &doc, &when), 1);
  EXPECT_EQ(doc, big);                                         // longer than the first read's buffer
  EXPECT_EQ(read_container(&m, "/q", &doc, &when), 116);
  EXPECT_EQ(read_container(&m, "/lying", &doc, &when), 116);   // a length past the record's end
  m.container.close();
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace tv::webserver
