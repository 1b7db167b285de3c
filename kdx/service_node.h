// The record-file service of one node (kdxx_service): it answers the command
// buffers its node's programs put on command queue 0, keeps the files they
// open for shared writing, serves those whose master is this node, forwards
// the others' commands to the master's service over TCP, answers the requests
// of other nodes, stamps the heartbeat of the files it masters every second,
// and takes a file over when its master is lost and the heartbeat stands still.
// Callers: apps/kdxx_service.cpp. One service per process; its threads are the
// command loop, a listener, and per connection a receiver and a sender; per
// open of a file this node masters, one worker holding the engine context in
// whose name that open's record locks are taken.
//
// Routing (code cites these numbers):
//  (1) A wire value (open, remote_open, this_struct) is looked up among live
//      entries, never dereferenced: opens by their number, and a peer's
//      request only among the opens made for that same peer node; a reply only
//      among this node's own buffers still pending on that connection.
//  (2) At the master, every open's record locks are taken in the engine's own
//      lock table of the file, in the name of an engine context of its own, so
//      the master's local programs and the other nodes' exclude each other.
//  (3) A node that is not master mirrors each granted lock on its own table;
//      on take-over it takes those locks again in the engine's table before it
//      serves anything of the file.
#pragma once

#include <atomic>
#include <cstdint>

#include "kdx/service_settings.h"

namespace tv::kdx {

// What the service counts (the log says the same).
struct KdxxServiceCounters {
  std::atomic<uint64_t> commands{0};          // buffers taken from command queue 0
  std::atomic<uint64_t> forwarded{0};         // sent to a master
  std::atomic<uint64_t> peer_requests{0};     // requests of other nodes served
  std::atomic<uint64_t> invalid_messages{0};  // dropped by the receive checks
  std::atomic<uint64_t> framing_lost{0};      // connections ended by a bad length
  std::atomic<uint64_t> refused_peers{0};     // unlisted, unproven or wrong key
  std::atomic<uint64_t> refused_opens{0};     // outside the data folders, unknown file
  std::atomic<uint64_t> refused_routes{0};    // a wire value naming no live entry
  std::atomic<uint64_t> flood_drops{0};       // over the per-connection cap
  std::atomic<uint64_t> takeovers{0};
  std::atomic<uint64_t> notices_sent{0};      // cache-block notices sent (copies passed on not counted)
  std::atomic<uint64_t> notices_received{0};
  std::atomic<uint64_t> notice_blocks{0};     // bucket ranges read again for received notices
};

// Per-connection cap on a peer's requests being served at once.
inline constexpr int kKdxxPeerInFlight = 256;

// Runs the service until *stop is set (checked every 200 ms) or a fatal start
// error: 0 after a stop, 2 when the memory cannot be attached, another service
// runs for the memory, or the port cannot be bound.
[[nodiscard]] int kdxx_service_run(const KdxxSettings& s, const std::atomic<bool>* stop);
[[nodiscard]] const KdxxServiceCounters& kdxx_service_counters();

}  // namespace tv::kdx
