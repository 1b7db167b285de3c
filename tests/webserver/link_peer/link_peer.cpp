// A raw peer of the handler link for tests: it attaches the pool "TVIIS", takes
// a reader slot in a handler channel and posts and takes packets exactly as a
// Python script tells it, one command a line on standard input, one answer a
// line on standard output. The script plays the handler -- well or badly.
//
//   open NAME                 -> "ok SLOT" | "fail STATUS"
//   accept MS                 -> "req COOKIE" (hex; becomes the current cookie) | "none STATUS"
//   cookie HEX                -> "ok" (the cookie later packets carry)
//   post TYPE STATUS SIZE CAPACITY HEXDATA|-   -> "ok" | "fail STATUS"
//        a packet with CAPACITY payload bytes (at least 8), the header fields
//        as given (SIZE is written as it is, even when it lies), the data bytes
//        after the 24-byte header, cut to the capacity
//   recv MS                   -> "reply STATUS TYPE SIZE RLEN HEXDATA|-" | "none STATUS"
//   poke BACK OFFSET HEX32    -> "ok": stores one 32-bit value at OFFSET (may be
//        negative: -24 is the size in the start bookend) from the block of
//        the packet posted BACK posts ago (0 the last), as a handler with a
//        stray store would
//   close                     -> "ok" (releases the slot and detaches)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/handler_packet.h"
#include "common/ipc_channel.h"
#include "common/ipc_packet.h"

using namespace tv::common;

namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) s += d[p[i] >> 4], s += d[p[i] & 15];
  return s.empty() ? "-" : s;
}

std::vector<uint8_t> unhex(const std::string& s) {
  std::vector<uint8_t> out;
  if (s == "-") return out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

int main() {
  IPCCTX_DEF* ctx = nullptr;
  IPCCHAN_DEF* chan = nullptr;
  int32_t slot = -1;
  uint64_t cookie = 0;
  std::vector<uint8_t*> posted;
  std::string line;
  std::cout.setf(std::ios::unitbuf);
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "open") {
      std::string name;
      in >> name;
      Status st = ipc_attach_handler_link(&ctx);
      if (!status_ok(st)) {
        std::cout << "fail " << st << "\n";
        continue;
      }
      ipc_set_channel_name(name.c_str());
      st = ipc_channel_open(&chan, ctx, kTviisChannelSlots);
      if (status_ok(st)) st = ipc_slot_alloc(ctx, chan, &slot);
      if (!status_ok(st)) {
        std::cout << "fail " << st << "\n";
        continue;
      }
      std::cout << "ok " << slot << "\n";
    } else if (cmd == "accept") {
      uint32_t ms = 0;
      in >> ms;
      IPCPKT_DEF* pkt = nullptr;
      Status st = ipc_slot_wait(ctx, chan, kTviisRequestSlot, ms, &pkt);
      if (st != 1 || !pkt) {
        std::cout << "none " << st << "\n";
        continue;
      }
      uint8_t* payload;
      uint32_t length;
      TviisPacket h{};
      if (!status_ok(ipc_packet_payload(ctx, pkt, &payload, &length)) ||
          !tviis_packet_read(payload, length, &h, nullptr, nullptr)) {
        std::cout << "none bad\n";
        continue;
      }
      cookie = h.cookie;
      (void)ipc_packet_free(ctx, pkt);
      std::cout << "req " << std::hex << cookie << std::dec << "\n";
    } else if (cmd == "cookie") {
      std::string c;
      in >> c;
      cookie = std::stoull(c, nullptr, 16);
      std::cout << "ok\n";
    } else if (cmd == "post") {
      uint32_t type = 0, status = 0, capacity = 0;
      int32_t size = 0;
      std::string data;
      in >> type >> status >> size >> capacity >> data;
      std::vector<uint8_t> bytes = unhex(data);
      if (capacity < 8) capacity = 8;
      IPCPKT_DEF* pkt = nullptr;
      Status st = ipc_packet_alloc(ctx, static_cast<uint32_t>(slot), capacity, &pkt);
      if (!status_ok(st)) {
        std::cout << "fail " << st << "\n";
        continue;
      }
      uint8_t* payload = ipc_payload(pkt);
      memset(payload, 0, capacity);
      uint8_t head[kTviisHeaderSize];
      tviis_packet_write(head, TviisPacket{cookie, status, type, size, 0});
      memcpy(payload, head, std::min<uint32_t>(capacity, kTviisHeaderSize));
      if (capacity > kTviisHeaderSize && !bytes.empty())
        memcpy(payload + kTviisHeaderSize, bytes.data(), std::min<size_t>(bytes.size(), capacity - kTviisHeaderSize));
      st = ipc_slot_post(ctx, chan, static_cast<uint32_t>(slot), static_cast<uint32_t>(ipc_server_slot(ctx)), pkt);
      if (!status_ok(st)) {
        (void)ipc_packet_free(ctx, pkt);
        std::cout << "fail " << st << "\n";
        continue;
      }
      posted.push_back(reinterpret_cast<uint8_t*>(pkt));
      std::cout << "ok\n";
    } else if (cmd == "poke") {
      size_t back = 0;
      long offset = 0;
      std::string value;
      in >> back >> offset >> value;
      if (back >= posted.size()) {
        std::cout << "fail not posted\n";
        continue;
      }
      uint32_t v = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
      memcpy(posted[posted.size() - 1 - back] + offset, &v, sizeof v);
      std::cout << "ok\n";
    } else if (cmd == "recv") {
      uint32_t ms = 0;
      in >> ms;
      IPCPKT_DEF* pkt = nullptr;
      Status st = ipc_slot_wait(ctx, chan, static_cast<uint32_t>(slot), ms, &pkt);
      if (st != 1 || !pkt) {
        std::cout << "none " << st << "\n";
        continue;
      }
      uint8_t* payload;
      uint32_t length;
      if (!status_ok(ipc_packet_payload(ctx, pkt, &payload, &length)) || length < kTviisHeaderSize) {
        std::cout << "none bad\n";
        continue;
      }
      TviisPacket h;
      memcpy(&h, payload, sizeof h);
      uint32_t n = h.reply_length > 0 ? std::min<uint32_t>(static_cast<uint32_t>(h.reply_length), length - kTviisHeaderSize) : 0;
      std::cout << "reply " << h.status << " " << h.type << " " << h.size << " " << h.reply_length << " "
                << hex(payload + kTviisHeaderSize, n) << "\n";
      (void)ipc_packet_free(ctx, pkt);
    } else if (cmd == "close") {
      if (chan && slot >= 0) (void)ipc_slot_release(ctx, chan, static_cast<uint32_t>(slot));
      if (ctx) ipc_context_free(ctx);
      ctx = nullptr, chan = nullptr, slot = -1;
      std::cout << "ok\n";
    } else {
      std::cout << "fail command\n";
    }
  }
  return 0;
}
