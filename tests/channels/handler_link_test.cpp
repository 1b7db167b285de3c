// The handler side of the web server's link against a scripted server thread
// on a private pool: the request cycle, variable lookups, output packets, and
// the faults a server (or a damaged pool) can hand the handler -- a foreign
// packet on the request slot, a dead request, an unsound variable buffer, a
// chunk past its end, a late reply.
#include "channels/handler_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/request_variables.h"
#include "common/handler_packet.h"
#include "common/ipc_pool.h"
#include "common/ipc_wake.h"
#include "platform/dir.h"
#include "platform/process.h"

namespace tv::channels {
namespace {

using namespace tv::common;

// How a request packet carries the variable buffer, as the web server sends
// it when it fits, or damaged.
enum class Carry { kNone, kWhole, kWrongSizeWord, kBeyondPacket };

// What the scripted server does wrong, per test.
struct Faults {
  bool dead_first_request = false;   // the first connection check answers 0
  bool unsound_size_word = false;    // the buffer's size word differs from the size announced
  bool chunk_overrun = false;        // a chunk claims more bytes than its packet holds
  bool size_refused_first = false;   // the first request's size question answers status 0
};

// A server on the handler channel: answers the handler's packets from its
// queues 0..7 on its own thread, as the web server's link threads do.
class FakeServer {
 public:
  FakeServer(const char* pool, const char* file, const char* channel, Faults faults) : faults_(faults) {
    EXPECT_TRUE((ipc_attach(&ctx_, pool, file) & 1) != 0);
    EXPECT_EQ(ipc_channel_find(ctx_, channel, &chan_), ipcst::OK);
    thread_ = std::thread([this] { run(); });
  }
  ~FakeServer() {
    stop_ = true;
    thread_.join();
    ipc_context_free(ctx_);
  }
  // Posts a request (type 0) from slot 0 to the request slot 8 with its variables.
  void post_request(uint64_t cookie, const EvarbufWriter& vars, uint32_t type = kTviisRequest,
                    Carry carry = Carry::kNone) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      vars_ = vars.bytes();
      headers_added_ = false;
    }
    IPCPKT_DEF* p = nullptr;
    ASSERT_EQ(ipc_packet_alloc(ctx_, 0, kTviisServerPayload, &p), ipcst::OK);
    TviisPacket h{};
    h.cookie = cookie;
    h.status = 1;
    h.type = type;
    if (carry != Carry::kNone) {
      const std::vector<uint8_t>& b = vars.bytes();
      std::memcpy(ipc_payload(p) + kTviisHeaderSize, b.data(), b.size());
      h.size = static_cast<int32_t>(b.size());
      if (carry == Carry::kWrongSizeWord) tviis_put_u32(ipc_payload(p) + kTviisHeaderSize, uint32_t(b.size()) + 8);
      if (carry == Carry::kBeyondPacket) h.size = static_cast<int32_t>(kTviisServerPayload);
    }
    tviis_packet_write(ipc_payload(p), h);
    ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, kTviisRequestSlot, p), ipcst::OK);
  }
  // Posts a stray packet to a reader slot (a reply that came too late).
  void post_stray(uint32_t slot) {
    IPCPKT_DEF* p = nullptr;
    ASSERT_EQ(ipc_packet_alloc(ctx_, 0, 64, &p), ipcst::OK);
    std::memset(ipc_payload(p), 0, 64);
    ASSERT_EQ(ipc_slot_post(ctx_, chan_, 0, slot, p), ipcst::OK);
  }
  std::string output() {
    std::lock_guard<std::mutex> hold(lock_);
    return output_;
  }
  std::vector<uint32_t> output_packets() {
    std::lock_guard<std::mutex> hold(lock_);
    return output_sizes_;
  }
  int count(uint32_t type) {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_[type];
  }
  std::vector<uint64_t> ended() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
  }

 private:
  void run() {
    while (!stop_) {
      bool any = false;
      for (uint32_t s = 0; s < kTviisServerSlots; ++s) {
        IPCPKT_DEF* p = nullptr;
        if (ipc_slot_take(ctx_, chan_, s, &p) == ipcst::OK && p != nullptr) {
          any = true;
          answer(s, p);
        }
      }
      if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void reply(uint32_t from, IPCPKT_DEF* p, const TviisPacket& h) {
    tviis_packet_write(ipc_payload(p), h);
    if (ipc_slot_post(ctx_, chan_, from, p->from_slot, p) != ipcst::OK) (void)ipc_packet_free(ctx_, p);
  }
  void answer(uint32_t slot, IPCPKT_DEF* p) {
    uint8_t* payload = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ipc_packet_payload(ctx_, p, &payload, &length), ipcst::OK);
    TviisPacket h{};
    const uint8_t* data = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(tviis_packet_read(payload, length, &h, &data, &n) || h.type == kTviisVarRead);
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_[h.type];
    switch (h.type) {
      case kTviisConnCheck:
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), n), std::string(kTviisConnCheckName) + '\0');
        h.status = (faults_.dead_first_request && counts_[kTviisConnCheck] == 1) ? 0 : 1;
        return reply(slot, p, h);
      case kTviisVarSize:
        h.status = (faults_.size_refused_first && counts_[kTviisVarSize] == 1) ? 0 : 1;
        h.reply_length = static_cast<int32_t>(vars_.size());
        offset_ = 0;
        return reply(slot, p, h);
      case kTviisVarRead: {
        std::vector<uint8_t> sent = vars_;
        if (faults_.unsound_size_word) tviis_put_u32(sent.data(), static_cast<uint32_t>(sent.size()) + 1);
        const uint32_t room = tviis_packet_room(h, length);
        const uint32_t k = std::min<uint32_t>(room, static_cast<uint32_t>(sent.size()) - offset_);
        std::memcpy(payload + kTviisHeaderSize, sent.data() + offset_, k);
        offset_ += k;
        h.reply_length = static_cast<int32_t>(faults_.chunk_overrun ? length : k);
        h.status = offset_ < sent.size() ? kTviisStatusMore : 1;
        if (h.status == 1) offset_ = 0;
        return reply(slot, p, h);
      }
      case kTviisOutput:
        output_.append(reinterpret_cast<const char*>(data), n);
        output_sizes_.push_back(n);
        break;
      case kTviisEnd:
        ended_.push_back(h.cookie);
        break;
      case kTviisValidate:
        h.status = 1;  // the server's own copy is sound
        return reply(slot, p, h);
      case kTviisVarRange: {
        const uint16_t first = tviis_get_u16(data);
        if ((first == kEvarCodeHeader || first == kEvarCodeHttp) && !headers_added_) {
          // The header lines join the buffer once, as the server adds a registered range.
          EvarbufWriter w;
          EvarbufReader r(vars_.data(), vars_.size());
          EvarRecord rec;
          while (r.next(&rec)) w.add(rec.code, rec.name, rec.value(), rec.flags);
          w.add_header_line("User-Agent: curl/8.1  ");
          w.add_header_line("Accept: */*");
          w.add_header_line("Cookie: session=abc; theme=dark");
          vars_ = w.bytes();
          headers_added_ = true;
        }
        h.status = 1;
        return reply(slot, p, h);
      }
      default:
        break;
    }
    (void)ipc_packet_free(ctx_, p);
  }

  Faults faults_;
  IPCCTX_DEF* ctx_ = nullptr;
  IPCCHAN_DEF* chan_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<uint8_t> vars_;
  bool headers_added_ = false;
  uint32_t offset_ = 0;
  std::string output_;
  std::vector<uint32_t> output_sizes_;
  std::vector<uint64_t> ended_;
  int counts_[32] = {};
};

EvarbufWriter request_vars() {
  EvarbufWriter w;
  w.add(7, "", "GET", 0);                 // REQUEST_METHOD
  w.add(5, "", "a=1&a=2&Name=x+y", 0);    // QUERY_STRING
  w.add(3, "", "/HELLO/b/c", 0);          // PATH_INFO
  w.add(6, "", "127.0.0.1", 0);           // REMOTE_ADDR
  w.add(kEvarCodeForm, "a", "1", kEvarFlagForm);
  w.add(kEvarCodeForm, "a", "2", kEvarFlagForm);
  w.add(kEvarCodeForm, "Name", "x y", kEvarFlagForm);
  w.add(kEvarCodeForm, "evil", "\"; DROP TABLE t; --%00", kEvarFlagForm);
  return w;
}

class HandlerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    std::snprintf(pool_, sizeof pool_, "hlt%u_%d", unsigned(getpid()), serial);
    // The link's own pool has its own wake-up registry (ipc_attach_handler_link).
    std::snprintf(wake_, sizeof wake_, "TVI_IPC_WAKE_%s", pool_);
    std::snprintf(dir_, sizeof dir_, "/tmp/hlt.%u.%d", unsigned(getpid()), serial++);
    ASSERT_EQ(platform::dir_create(dir_, true), 0);
    setenv("TV_HANDLER_POOL", pool_, 1);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_ = saved != nullptr;
    if (had_runtime_) saved_runtime_ = saved;
    setenv("XDG_RUNTIME_DIR", dir_, 1);
    tviis$detach_pool();
    CgiUrl url;
    tviis$parse_cgi_url("HELLO", &url);
    ASSERT_EQ(tviis$connect(&c_), tviis_st::OK);
    ASSERT_NE(c_, nullptr);
    ASSERT_EQ(ipc_default_backing_file(file_, sizeof file_), ipcst::OK);
  }
  void TearDown() override {
    server_.reset();
    tviis$close(c_);
    tviis$detach_pool();
    ipcpool_unlink(pool_);
    ipc_wake_use_registry("TVI_IPC_WAKE");
    ipc_wake_remove_registry(wake_);
    std::remove(file_);
    unsetenv("TV_HANDLER_POOL");
    if (had_runtime_) setenv("XDG_RUNTIME_DIR", saved_runtime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::string cmd = std::string("rm -rf ") + dir_;
    (void)std::system(cmd.c_str());
  }
  bool had_runtime_ = false;
  std::string saved_runtime_;
  void start(Faults f = {}) { server_ = std::make_unique<FakeServer>(pool_, file_, "HELLO", f); }
  char pool_[64];
  char wake_[96];
  char dir_[64];
  char file_[600];
  TviisConnection* c_ = nullptr;
  std::unique_ptr<FakeServer> server_;
};

// A reply's head record by record: each record stays one header line.
TEST(ReplyHead, ARecordStaysOneHeaderLine) {
  struct Rec {
    const char* bytes;
    bool line_end;
  };
  struct Case {
    const char* what;
    std::vector<Rec> records;
    bool taken;       // the last record may go out
    uint32_t state;   // where the reply stands after it
  } cases[] = {
      {"lines, then the empty line", {{"Content-type: text/plain", true}, {"", true}}, true, kReplyBody},
      {"a line in pieces", {{"Location: ", false}, {"/x", true}}, true, kReplyLineStart},
      {"own CR LF", {{"X: 1\r\n", false}, {"\r\n", false}}, true, kReplyBody},
      {"CR and LF as records of their own", {{"X: 1", false}, {"\r", false}, {"\n", false}}, true, kReplyLineStart},
      {"empty line as CR, LF", {{"\r", false}, {"\n", false}}, true, kReplyBody},
      {"the body takes anything", {{"", true}, {"a\r\nb\nc", true}}, true, kReplyBody},
      {"CR LF inside a value", {{"Location: ", false}, {"x\r\nSet-Cookie: a=1", true}}, false, kReplyRefused},
      {"LF inside a value", {{"Location: x\nSet-Cookie: a=1", true}}, false, kReplyRefused},
      {"bare CR inside", {{"X: a\rb", true}}, false, kReplyRefused},
      {"own CR LF and a line end", {{"X: 1\r\n", true}}, false, kReplyRefused},
      {"more behind the LF of a CR", {{"X: 1\r", false}, {"\nY: 2", false}}, false, kReplyRefused},
      {"refused stays refused", {{"X: \n", true}, {"", true}, {"body", true}}, false, kReplyRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t state = kReplyLineStart;
    bool taken = true;
    for (const auto& r : c.records) taken = tviis_reply_head_step(&state, r.bytes, r.line_end);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(HandlerLink, RequestCycleAndLookups) {
  start();
  server_->post_request(0x1234, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  EXPECT_EQ(c_->cookie, 0x1234u);
  EXPECT_EQ(c_->state, 4u);
  struct Case {
    const char* name;
    int status;
    const char* value;
  } cases[] = {
      {"env:REQUEST_METHOD", 1, "GET"},
      {"env:request_method", 1, "GET"},
      {"env:QUERY_STRING", 1, "a=1&a=2&Name=x+y"},
      {"env:PATH_INFO", 1, "b/c"},                 // the handler's own segment dropped
      {"env:REMOTE_ADDR", 1, "127.0.0.1"},
      {"env:HTTP_USER_AGENT", 1, "curl/8.1"},      // asked of the server; "_" matches "-", blanks dropped
      {"env:http_accept", 1, "*/*"},
      {"env:HEADER_Cookie", 1, "session=abc; theme=dark"},
      {"env:HEADER_User_Agent", 8, ""},             // HEADER_ names are exact
      {"env:NOPE", 8, ""},                          // five bytes, not in the table
      {"env:FORM_Name", 1, "x y"},
      {"env:FORM_name", 8, ""},                     // form names compare with case
      {"a", 1, "1\n2"},                             // a repeated field joins its values
      {"query:", 1, "a,Name,evil"},                 // the field names, each once
      {"evil", 1, "\"; DROP TABLE t; --%00"},        // values are bytes, never decoded again
      {"missing", 8, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string v;
    EXPECT_EQ(tviis$get_cgi_name(c_, k.name, &v), k.status);
    EXPECT_EQ(v, k.value);
  }
  // Only misses ask the server: 502 for the first HTTP_ name (the header lines
  // then stay in the reloaded buffer), 501 and 503 for the two prefixed misses.
  EXPECT_EQ(server_->count(kTviisVarRange), 3);
  char small[4];
  int32_t full = 0;
  std::string v;
  EXPECT_EQ(tviis_copy_out(tviis$get_server_variable(c_, "REMOTE_ADDR", &v), v, 4, small, &full), 5);
  EXPECT_EQ(full, 9);
  EXPECT_EQ(std::string(small, 4), "127.");

  // 32,768 bytes then 1 more: one full packet sent, one byte kept until the end.
  const std::string big(32768, 'x');
  ASSERT_EQ(tviis$write_record(c_, static_cast<uint32_t>(big.size()), big.data(), 0), tviis_st::OK);
  ASSERT_EQ(tviis$write_record(c_, 1, "y", 0), tviis_st::OK);
  EXPECT_EQ(c_->output_count, 1u);
  ASSERT_EQ(tviis$write_record(c_, 0, "", 1), tviis_st::OK);  // nothing but the line end
  ASSERT_EQ(tviis$end_request(c_), tviis_st::OK);
  for (int i = 0; i < 500 && server_->ended().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(server_->output(), big + "y\r\n");
  EXPECT_EQ(server_->output_packets(), (std::vector<uint32_t>{32768, 3}));
  EXPECT_EQ(server_->ended(), std::vector<uint64_t>{0x1234});
  EXPECT_FALSE(c_->has_request);
}

// A request that carries its variable buffer is accepted without a question;
// a carried buffer that is not whole is ignored and the buffer asked for.
TEST_F(HandlerLink, VariablesCarriedWithTheRequestNeedNoQuestion) {
  struct Case {
    const char* what;
    Carry carry;
    int questions;  // size questions asked
  } cases[] = {
      {"whole", Carry::kWhole, 0},
      {"size word differs from the packet's size", Carry::kWrongSizeWord, 1},
      {"size beyond the packet", Carry::kBeyondPacket, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server_.reset();
    start();
    server_->post_request(0x77, request_vars(), kTviisRequest, k.carry);
    ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
    EXPECT_EQ(server_->count(kTviisVarSize), k.questions);
    EXPECT_EQ(server_->count(kTviisConnCheck), k.questions);
    std::string v;
    EXPECT_EQ(tviis$get_cgi_name(c_, "env:PATH_INFO", &v), 1);
    EXPECT_EQ(v, "b/c");
    // The reader slot shows the request it took until the request ends.
    const IPCSLOT_DEF* s = ipc_slot_at(c_->channel, c_->slot);
    EXPECT_EQ(s->taken, 0x77u);
    ASSERT_EQ(tviis$end_request(c_), tviis_st::OK);
    EXPECT_EQ(s->taken, 0u);
  }
}

TEST_F(HandlerLink, AcceptWithoutRequestTimesOut) {
  start();
  EXPECT_EQ(tviis$accept_request(c_, 0), tviis_st::TIMEOUT);
  EXPECT_EQ(c_->state, 3u);
  EXPECT_EQ(tviis$accept_request(c_, 50), tviis_st::TIMEOUT);
}

TEST_F(HandlerLink, ForeignPacketOnTheRequestSlotIsDropped) {
  start();
  server_->post_request(0x99, request_vars(), kTviisOutput);
  server_->post_request(0x77, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  EXPECT_EQ(c_->cookie, 0x77u);
  EXPECT_EQ(server_->count(kTviisConnCheck), 1);
}

TEST_F(HandlerLink, DeadRequestIsEndedAndTheNextServed) {
  Faults f;
  f.dead_first_request = true;
  start(f);
  server_->post_request(0x1, request_vars());
  server_->post_request(0x2, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  EXPECT_EQ(c_->cookie, 0x2u);
  EXPECT_EQ(server_->ended(), std::vector<uint64_t>{0x1});
  // The variable questions go out with each request's check; the dead one's
  // replies were all taken, none is left on the reader slot.
  EXPECT_EQ(server_->count(kTviisVarSize), 2);
  EXPECT_EQ(ipc_slot_at(c_->channel, c_->slot)->packet_count, 0);
}

TEST_F(HandlerLink, VariableBufferOfSeveralChunksLoadsWhole) {
  start();
  EvarbufWriter w = request_vars();
  std::string blob(80000, 'b');
  blob[0] = 'A';
  blob.back() = 'Z';
  w.add(kEvarCodeForm, "blob", blob, kEvarFlagForm);
  server_->post_request(0x8, w);
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  EXPECT_EQ(c_->evarbuf_size, static_cast<int32_t>(w.size()));
  EXPECT_EQ(server_->count(kTviisVarRead), 3);  // 32,768 bytes a chunk
  std::string v;
  EXPECT_EQ(tviis$get_cgi_name(c_, "blob", &v), 1);
  EXPECT_EQ(v, blob);
  EXPECT_EQ(tviis$get_cgi_name(c_, "env:REQUEST_METHOD", &v), 1);
  EXPECT_EQ(v, "GET");
}

TEST_F(HandlerLink, RefusedSizeLeavesNoReplyToFailTheNextRequest) {
  Faults f;
  f.size_refused_first = true;
  start(f);
  server_->post_request(0x1, request_vars());
  server_->post_request(0x2, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  EXPECT_EQ(c_->cookie, 0x2u);
  EXPECT_EQ(server_->ended(), std::vector<uint64_t>{0x1});
  EXPECT_EQ(ipc_slot_at(c_->channel, c_->slot)->packet_count, 0);
  std::string v;
  EXPECT_EQ(tviis$get_cgi_name(c_, "env:REMOTE_ADDR", &v), 1);
  EXPECT_EQ(v, "127.0.0.1");
}

TEST_F(HandlerLink, FaultyVariableBufferEndsTheRequest) {
  struct Case {
    const char* what;
    Faults faults;
    int validates;
    int failed_twice;
  } cases[] = {
      {"size word differs from the size announced", {false, true, false}, 1, 1},
      {"chunk longer than its packet", {false, false, true}, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    server_.reset();
    start(k.faults);
    server_->post_request(0x5, request_vars());
    EXPECT_EQ(tviis$accept_request(c_, 300), tviis_st::TIMEOUT);
    EXPECT_EQ(server_->count(kTviisValidate), k.validates);
    EXPECT_EQ(server_->count(kTviisFailedTwice), k.failed_twice);
    for (int i = 0; i < 500 && server_->ended().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server_->ended(), std::vector<uint64_t>{0x5});
    EXPECT_EQ(c_->evarbuf, nullptr);
  }
}

TEST_F(HandlerLink, LateReplyIsFreedAndTheExchangeFails) {
  start();
  server_->post_request(0x3, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  server_->post_stray(c_->slot);
  for (int i = 0; i < 500 && ipc_slot_at(c_->channel, c_->slot)->packet_count == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(tviis$check_connection(c_), tviis_st::LATE);
  EXPECT_EQ(tviis$check_connection(c_), tviis_st::OK);
}

TEST_F(HandlerLink, DumpShowsTheChannelAndTheReaderSlot) {
  start();
  server_->post_request(0x8, request_vars());
  ASSERT_EQ(tviis$accept_request(c_, 5000), tviis_st::OK);
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  tviis$dump_connections(f);
  std::rewind(f);
  std::string text;
  char line[512];
  while (std::fgets(line, sizeof line, f) != nullptr) text += line;
  std::fclose(f);
  EXPECT_EQ(text.rfind("Displaying TVIIS Connections:\n", 0), 0u) << text;
  EXPECT_NE(text.find("  Connection HELLO has 10 writers"), std::string::npos) << text;
  // The reader slot shows its last transfer (the reply taken) and the
  // handler's state 4, the request accepted.
  const size_t at = text.find("    Writer " + std::to_string(c_->slot) + " in states ReadDone(");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.substr(at, text.find('\n', at) - at).find(" - AcceptErr("), std::string::npos) << text;
}

TEST_F(HandlerLink, NotConnectedOperationsAnswerSix) {
  TviisConnection idle{};
  std::string v;
  EXPECT_EQ(tviis$accept_request(&idle, 0), tviis_st::NOTCONNECTED);
  EXPECT_EQ(tviis$write_record(&idle, 1, "x", 0), tviis_st::NOTCONNECTED);
  EXPECT_EQ(tviis$get_server_variable(&idle, "REQUEST_METHOD", &v), tviis_st::NOTCONNECTED);
  EXPECT_EQ(tviis$get_form_field(&idle, "a", &v), tviis_st::NOTCONNECTED);
}

TEST(HandlerUrl, NameAndOptions) {
  struct Case {
    const char* text;
    const char* name;
    int timeout;
    int wait;
  } cases[] = {
      {"HELLO", "HELLO", 20, 1},
      {"HELLO?timeout=7&nowait", "HELLO", 7, 0},
      {"HELLO?timeout=abc", "HELLO", 5, 1},
      {"HELLO?wait=1", "HELLO", 20, 0},
      {"HELLO?bogus=1&timeout=9", "HELLO", 9, 1},
      {"HELLO?bogus=a&amp;b&timeout=3", "HELLO", 3, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    CgiUrl url;
    tviis$parse_cgi_url(k.text, &url);
    EXPECT_STREQ(url.name, k.name);
    EXPECT_EQ(url.timeout, k.timeout);
    EXPECT_EQ(url.wait, k.wait);
  }
  CgiUrl url;
  tviis$parse_cgi_url(std::string(80, 'N'), &url);
  EXPECT_EQ(std::strlen(url.name), 63u);
}

TEST(HandlerVariables, NameToCode) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"REQUEST_METHOD", 7}, {"query_string", 5}, {"HTTP_", 502},   {"HEADER_", 501}, {"FORM_", 503},
      {"http_accept", 502},  {"FORM_x", 503},     {"HEADER_x", 501}, {"HEADERx", -1}, {"NOPE", -1},
      {"HTTP_VERSION", 11},  {"ALL_RAW", 401},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(tviis$variable_code(k.name), k.code);
  }
}

}  // namespace
}  // namespace tv::channels
