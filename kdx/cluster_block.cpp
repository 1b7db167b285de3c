// The cluster block: node table, roles, open counts, heartbeat and take-over.
#include "kdx/cluster_block.h"

#include <cstdio>
#include <cstring>

#include "kdx/block_io.h"
#include "kdx/cache_api.h"
#include "kdx/cache_section.h"
#include "kdx/memory.h"
#include "kdx/os_layer.h"
#include "kdx/prologue.h"
#include "kdx/service_settings.h"
#include "platform/clock.h"
#include "platform/net_address.h"

namespace tv::kdx {

uint32_t kdx_clu_refresh_sleep_ms = 1000;

namespace {

using namespace clu_off;

uint32_t get32(const uint8_t* b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b + off, 4);
  return v;
}
void set32(uint8_t* b, size_t off, uint32_t v) { std::memcpy(b + off, &v, 4); }
uint64_t get64(const uint8_t* b, size_t off) {
  uint64_t v;
  std::memcpy(&v, b + off, 8);
  return v;
}
void set64(uint8_t* b, size_t off, uint64_t v) { std::memcpy(b + off, &v, 8); }
uint8_t* entry(uint8_t* b, uint32_t i) { return b + kTable + size_t(i) * kCluEntryBytes; }
const uint8_t* entry(const uint8_t* b, uint32_t i) { return b + kTable + size_t(i) * kCluEntryBytes; }
uint32_t nodes(const uint8_t* b) { return std::min(get32(b, kNodes), kCluUsable); }
void dec(uint8_t* b, size_t off) {
  if (get32(b, off) > 0) set32(b, off, get32(b, off) - 1);
}
void inc(uint8_t* b, size_t off) { set32(b, off, get32(b, off) + 1); }

bool same_name(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// Block-1 lock around a step.
class FileLock {
 public:
  explicit FileLock(kdxctx_def* ctx, bool take) : ctx_(ctx), held_(false) {
    if (take) {
      held_ = kdx_lock_file(ctx) == ks::SUCCESS;
      failed_ = !held_;
    }
  }
  ~FileLock() {
    if (held_) (void)kdx_unlock_file(ctx_);
  }
  bool failed() const { return failed_; }

 private:
  kdxctx_def* ctx_;
  bool held_;
  bool failed_ = false;
};

// Roles by position: the first entry 'M', the second 'P', the others 'N'.
void mark_by_position(uint8_t* b) {
  for (uint32_t i = 0; i < nodes(b); ++i) entry(b, i)[kEntRole] = i == 0 ? 'M' : i == 1 ? 'P' : 'N';
}

bool host_address(char out[40]) {
  uint8_t a[4];
  if (!platform::first_ipv4_address(a)) {
    std::snprintf(out, 40, "0.0.0.0");
    return false;
  }
  std::snprintf(out, 40, "%03d.%03d.%03d.%03d", a[0], a[1], a[2], a[3]);
  return true;
}

bool writer_mode(uint8_t mode) { return mode == 0 || mode == 1 || mode == 3; }

}  // namespace

uint8_t* kdx_clu_alloc() {
  void* p = nullptr;
  if (!kdx_ok(kdx_alloc_aligned(&p, kCluBufferBytes))) return nullptr;
  return static_cast<uint8_t*>(p);
}
void kdx_clu_free(uint8_t* buf) { (void)kdx_free(buf); }

int kdx_clu_find_node(const uint8_t* buf, const char* name) {
  for (uint32_t i = 0; i < nodes(buf); ++i) {
    const char* n = reinterpret_cast<const char*>(entry(buf, i) + kEntName);
    if (n[0] != 0 && same_name(n, name, 60)) return int(i);
  }
  return -1;
}

KDX_STATUS kdx_clu_read(kdxctx_def* ctx, uint8_t* buf, bool locked) {
  FileLock lock(ctx, !locked);
  if (lock.failed()) return ks::LOCKERR;
  const uint32_t blk = ctx->plg != nullptr ? ctx->plg->clublkptr : 0;
  if (blk == 0) return ks::CORRUPT;
  std::memset(buf, 0, kCluBufferBytes);
  KDX_STATUS s = kdx_raw_read(ctx, buf, blk, kCluBlocks);
  if (!kdx_ok(s)) return s;
  auto* hdr = reinterpret_cast<kdxid_def*>(buf);
  if (hdr->blknum != blk || hdr->blksize != kCluBytes) return ks::CORRUPT;
  if (get32(buf, kCapacity) == 0) {  // never initialised
    set32(buf, kCapacity, kCluCapacity);
    set32(buf, kNodes, 0);
    hdr->bkttype = KDX_BT_CLUSTER;
    return kdx_clu_write(ctx, buf, true);
  }
  if (hdr->bkttype != KDX_BT_CLUSTER) return ks::BADBKTTYPE;
  return kdx_crc_check(hdr, (ctx->flags & KDX_CF_NOCRC) != 0);
}

KDX_STATUS kdx_clu_write(kdxctx_def* ctx, uint8_t* buf, bool locked) {
  FileLock lock(ctx, !locked);
  if (lock.failed()) return ks::LOCKERR;
  auto* hdr = reinterpret_cast<kdxid_def*>(buf);
  hdr->bkttype = KDX_BT_CLUSTER;
  kdx_set_links(hdr, 0, 0);
  std::memset(buf + kCluBlocks * 512, 0, kCluBufferBytes - kCluBlocks * 512);  // stays zero
  kdx_crc_stamp(ctx, hdr);
  KDX_STATUS s = kdx_raw_write(ctx, buf, hdr->blknum, kCluBlocks);
  if (kdx_ok(s) && ctx->plg != nullptr && hdr->blknum + kCluBlocks - 1 > ctx->plg->filesize) {
    ctx->plg->filesize = hdr->blknum + kCluBlocks - 1;
  }
  return s;
}

KDX_STATUS kdx_clu_init(kdxctx_def* ctx) {
  if (ctx->cluster_buf != nullptr) return ks::SUCCESS;
  uint8_t* buf = kdx_clu_alloc();
  if (buf == nullptr) return ks::NOMEM;
  FileLock lock(ctx, true);
  if (lock.failed()) {
    kdx_clu_free(buf);
    return ks::LOCKERR;
  }
  // Another process may have grown the file or placed the cluster block since
  // this one loaded its prologue: decide on the prologue as it is now.
  KDX_STATUS s = kdx_reread_prologue(ctx);
  if (!kdx_ok(s)) {
    kdx_clu_free(buf);
    return s;
  }
  if (ctx->plg->clublkptr != 0) {
    s = kdx_clu_read(ctx, buf, true);
    if (kdx_ok(s) && get32(buf, kWriterOpens) == 0 && get32(buf, kNodes) > 0) {
      // Every writer has gone (crashed ones included): the table starts afresh.
      set32(buf, kNodes, 0);
      set32(buf, kWriterCloses, 0);
      set32(buf, kReaderCloses, 0);
      set32(buf, kClusterId, 0);
      s = kdx_clu_write(ctx, buf, true);
    }
  } else {
    const uint32_t blk = kdx_next_free_block(ctx, kCluBlocks);
    std::memset(buf, 0, kCluBufferBytes);
    kdx_init_header(reinterpret_cast<kdxid_def*>(buf), KDX_BT_CLUSTER, blk, kCluBytes, 0, ctx->plg->plgversion,
                    ctx->plg->recversion);
    set32(buf, kCapacity, kCluCapacity);
    s = kdx_clu_write(ctx, buf, true);
    if (kdx_ok(s)) {
      ctx->plg->clublkptr = blk;
      ctx->plg->clublksize = kCluBlocks;
      ctx->plg->clublksize2 = kCluBlocks;
      if (ctx->plg->maxbktsize < kCluBlocks) ctx->plg->maxbktsize = kCluBlocks;
      s = kdx_write_prologue(ctx);
    }
    if (kdx_ok(s)) s = kdx_cache_flush_file(ctx);
    if (kdx_ok(s)) s = kdx_os_fsync(ctx);
  }
  if (!kdx_ok(s)) {
    kdx_clu_free(buf);
    return s;
  }
  ctx->cluster_buf = buf;
  return ks::SUCCESS;
}

KDX_STATUS kdx_clu_join(kdxctx_def* ctx, const char* name, const char* address, char* role,
                        uint32_t* cluster_id) {
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  KDX_STATUS s = kdx_clu_read(ctx, b, true);
  if (!kdx_ok(s)) return *role == 'M' ? s : ks::TOOMANYNODES;
  *role = 0;
  *cluster_id = 0;
  int i = kdx_clu_find_node(b, name);
  const bool fresh = i < 0;
  if (fresh) {
    if (get32(b, kNodes) >= kCluUsable) return ks::TOOMANYNODES;  // the table is full
    i = int(get32(b, kNodes));
    std::memset(entry(b, uint32_t(i)), 0, kCluEntryBytes);
    set32(b, kNodes, uint32_t(i) + 1);
    const uint64_t now = kdx_os_date_now();
    set64(b, kNodeAdded, now);
    set64(b, kChanged, now);
  }
  inc(b, kWriterOpens);
  uint8_t* e = entry(b, uint32_t(i));
  *cluster_id = get32(b, kClusterId);
  // Rule (1): master only when no other entry is.
  bool other_master = false;
  for (uint32_t k = 0; k < nodes(b); ++k) {
    if (int(k) != i && entry(b, k)[kEntRole] == 'M') other_master = true;
  }
  if (!other_master) {
    if (e[kEntRole] != 'M') {
      e[kEntRole] = 'M';
      inc(b, kEpoch);  // rule (2)
      set64(b, kChanged, kdx_os_date_now());
    }
    ctx->cluster_work[0] = get32(b, kEpoch);
  } else {
    if (e[kEntRole] != 'P' && e[kEntRole] != 'N') e[kEntRole] = i == 1 ? 'P' : 'N';
    ctx->cluster_work[0] = get32(b, kEpoch);  // the master epoch this node has seen (rule (3))
  }
  *role = char(e[kEntRole]);
  std::snprintf(reinterpret_cast<char*>(e + kEntAddr), 40, "%s", address);
  std::snprintf(reinterpret_cast<char*>(e + kEntName), 60, "%s", name);
  inc(e, kEntOpenCount);
  if (fresh) set64(e, kEntJoinDate, kdx_os_date_now());
  std::memcpy(ctx->master_addr, entry(b, 0) + kEntAddr, 40);
  ctx->master_addr[39] = 0;
  ctx->heartbeat = get64(b, kHeartbeat);
  ctx->heartbeat_tick = platform::tick_ms();
  s = kdx_clu_write(ctx, b, true);
  if (!kdx_ok(s)) return s;
  return *role == 'M' ? ks::SUCCESS : ks::TOOMANYNODES;
}

KDX_STATUS kdx_clu_remove_node(kdxctx_def* ctx, const char* name) {
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  KDX_STATUS s = kdx_clu_read(ctx, b, true);
  if (!kdx_ok(s)) return s;
  int i = kdx_clu_find_node(b, name);
  if (i < 0) return ks::RNF;
  const bool was_master = entry(b, uint32_t(i))[kEntRole] == 'M';
  const uint32_t n = nodes(b);
  std::memmove(entry(b, uint32_t(i)), entry(b, uint32_t(i) + 1), size_t(n - uint32_t(i) - 1) * kCluEntryBytes);
  std::memset(entry(b, n - 1), 0, kCluEntryBytes);
  set32(b, kNodes, n - 1);
  mark_by_position(b);
  if (was_master && n > 1) inc(b, kEpoch);  // rule (2): the next entry is master now
  inc(b, writer_mode(ctx->open_mode) ? kWriterCloses : kReaderCloses);
  set64(b, kChanged, kdx_os_date_now());
  return kdx_clu_write(ctx, b, true);
}

KDX_STATUS kdx_clu_leave(kdxctx_def* ctx) {
  if (ctx->open_mode != KDX_MODE_SHARED) return ks::SUCCESS;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  uint32_t left;
  {
    FileLock lock(ctx, true);
    if (lock.failed()) return ks::LOCKERR;
    KDX_STATUS s = kdx_clu_read(ctx, b, true);
    if (!kdx_ok(s)) return s;
    int i = kdx_clu_find_node(b, ctx->computer_name);
    if (i < 0) return ks::RNF;
    dec(b, kWriterOpens);
    dec(entry(b, uint32_t(i)), kEntOpenCount);
    left = get32(entry(b, uint32_t(i)), kEntOpenCount);
    s = kdx_clu_write(ctx, b, true);
    if (!kdx_ok(s)) return s;
  }
  return left == 0 ? kdx_clu_remove_node(ctx, ctx->computer_name) : ks::SUCCESS;
}

namespace {
KDX_STATUS count(kdxctx_def* ctx, uint8_t mode, bool open) {
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  KDX_STATUS s = kdx_clu_read(ctx, b, true);
  if (!kdx_ok(s)) return s;
  if (kdx_clu_find_node(b, ctx->computer_name) < 0) return ks::RNF;
  if (open) inc(b, writer_mode(mode) ? kWriterOpens : kReaderOpens);
  else inc(b, writer_mode(mode) ? kWriterCloses : kReaderCloses);
  return kdx_clu_write(ctx, b, true);
}
}  // namespace

KDX_STATUS kdx_clu_count_open(kdxctx_def* ctx, uint8_t mode) { return count(ctx, mode, true); }
KDX_STATUS kdx_clu_count_close(kdxctx_def* ctx, uint8_t mode) { return count(ctx, mode, false); }

KDX_STATUS kdx_clu_heartbeat(kdxctx_def* ctx) {
  if (ctx->role != 'M') return ks::SUCCESS;
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  KDX_STATUS s = kdx_clu_read(ctx, b, true);
  if (!kdx_ok(s)) return s;
  int i = kdx_clu_find_node(b, ctx->computer_name);
  if (i < 0 || entry(b, uint32_t(i))[kEntRole] != 'M' || get32(b, kEpoch) != ctx->cluster_work[0]) {
    // Rule (2): another node took over while this one was silent.
    ctx->role = i < 0 ? 'N' : char(entry(b, uint32_t(i))[kEntRole]);
    if (ctx->role == 'M') ctx->role = 'N';
    return ks::SUCCESS;
  }
  const uint64_t now = kdx_os_date_now();
  set64(b, kHeartbeat, now == get64(b, kHeartbeat) ? now + 1 : now);
  ctx->heartbeat = get64(b, kHeartbeat);
  ctx->heartbeat_tick = platform::tick_ms();
  return kdx_clu_write(ctx, b, true);
}

KDX_STATUS kdx_clu_refresh(kdxctx_def* ctx) {
  if (platform::tick_ms() - ctx->heartbeat_tick < kCluHeartbeatWindowMs) return 1;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return ks::CORRUPT;
  for (int attempt = 0; attempt < 3; ++attempt) {
    KDX_STATUS s = kdx_clu_read(ctx, b, false);
    if (!kdx_ok(s)) return s;
    if (get64(b, kHeartbeat) != ctx->heartbeat) {
      ctx->heartbeat = get64(b, kHeartbeat);
      ctx->heartbeat_tick = platform::tick_ms();
      if (ctx->role != 'M') ctx->cluster_work[0] = get32(b, kEpoch);
      return 1;
    }
    if (attempt < 2) platform::sleep_ms(kdx_clu_refresh_sleep_ms);
  }
  return 0;
}

KDX_STATUS kdx_clu_take_master(kdxctx_def* ctx) {
  char addr[40];
  if (!host_address(addr) || ctx->computer_name[0] == 0) return 0;
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return 0;
  if (!kdx_ok(kdx_clu_read(ctx, b, true))) return 0;
  if (get64(b, kHeartbeat) != ctx->heartbeat) {  // rule (3): the master lives
    ctx->heartbeat = get64(b, kHeartbeat);
    ctx->heartbeat_tick = platform::tick_ms();
    return 0;
  }
  // Rule (3): another node took over since this one last looked (its heartbeat
  // may not have moved yet): two nodes never both become master.
  if (get32(b, kEpoch) != ctx->cluster_work[0]) return 0;
  int i = kdx_clu_find_node(b, ctx->computer_name);
  if (i < 0) return 0;
  // Rule (4): the lost master's entry goes, so no later join or leave makes
  // it master again.
  for (uint32_t k = 0; k < nodes(b); ++k) {
    if (int(k) == i || entry(b, k)[kEntRole] != 'M') continue;
    const uint32_t n = nodes(b);
    std::memmove(entry(b, k), entry(b, k + 1), size_t(n - k - 1) * kCluEntryBytes);
    std::memset(entry(b, n - 1), 0, kCluEntryBytes);
    set32(b, kNodes, n - 1);
    if (int(k) < i) --i;
    --k;
  }
  // This node's entry first; every other node once, in its previous order.
  uint8_t mine[kCluEntryBytes];
  std::memcpy(mine, entry(b, uint32_t(i)), kCluEntryBytes);
  std::memmove(entry(b, 1), entry(b, 0), size_t(i) * kCluEntryBytes);
  std::memcpy(entry(b, 0), mine, kCluEntryBytes);
  mark_by_position(b);
  inc(b, kEpoch);
  set64(b, kChanged, kdx_os_date_now());
  KDX_STATUS s = kdx_clu_write(ctx, b, true);
  if (!kdx_ok(s)) return 0;
  ctx->role = 'M';
  ctx->cluster_work[0] = get32(b, kEpoch);
  std::memcpy(ctx->master_addr, entry(b, 0) + kEntAddr, 40);
  return 1;
}

bool kdx_clu_ensure_master(kdxctx_def* ctx) {
  if (ctx->role == 'M') return true;
  if (kdx_clu_refresh(ctx) == 1) return true;
  return kdx_clu_take_master(ctx) == 1;
}

KDX_STATUS kdx_clu_own_role(kdxctx_def* ctx) {
  if (ctx->computer_name[0] == 0 || ctx->cluster_buf == nullptr) return 0;
  FileLock lock(ctx, true);
  if (lock.failed()) return ks::LOCKERR;
  if (!kdx_ok(kdx_clu_read(ctx, ctx->cluster_buf, true))) return 0;
  int i = kdx_clu_find_node(ctx->cluster_buf, ctx->computer_name);
  if (i < 0) return 0;
  ctx->role = char(entry(ctx->cluster_buf, uint32_t(i))[kEntRole]);
  ctx->node_index = int32_t(get32(entry(ctx->cluster_buf, uint32_t(i)), kEntClusterId));
  return 1;
}

KDX_STATUS kdx_clu_master_address(kdxctx_def* ctx, char out[40], bool locked) {
  if (ctx->cluster_buf == nullptr) return ks::CORRUPT;
  KDX_STATUS s = kdx_clu_read(ctx, ctx->cluster_buf, locked);
  if (!kdx_ok(s)) return s;
  std::memcpy(out, entry(ctx->cluster_buf, 0) + kEntAddr, 40);
  out[39] = 0;
  return ks::SUCCESS;
}

void kdx_clu_other_master_address(const kdxctx_def* ctx, char out[40]) {
  const uint8_t* b = ctx->cluster_buf;
  if (b == nullptr) return;
  for (uint32_t i = 0; i < nodes(b); ++i) {
    const uint8_t* e = entry(b, i);
    if (e[kEntRole] == 'M' && int32_t(get32(e, kEntClusterId)) != ctx->node_index) {
      std::memcpy(out, e + kEntAddr, 40);
      out[39] = 0;
      return;
    }
  }
}

// ---- the seam of open and close ---------------------------------------------------
KDX_STATUS kdx_cluster_open(kdxctx_def* ctx) {
  KDX_STATUS s = kdx_clu_init(ctx);
  if (!kdx_ok(s)) return s;
  // A node named by the service settings (KDXX_CONFIG) joins under that name
  // and address, so several nodes can share one machine.
  const KdxxSettings* node = kdxx_node_settings();
  if (node == nullptr) return ks::RLKERR;
  if (node->from_file) {
    if (!kdxx_address_text(node->listen, ctx->node_addr)) return ks::RLKERR;
    std::snprintf(ctx->computer_name, sizeof ctx->computer_name, "%s", node->node.c_str());
  } else {
    (void)host_address(ctx->node_addr);
    if (kdx_os_computer_name(ctx->computer_name, 60) != 1) return ks::OTHER;
  }
  ctx->computer_name[60] = 0;
  uint32_t id = 0;
  s = kdx_clu_join(ctx, ctx->computer_name, ctx->node_addr, &ctx->role, &id);
  ctx->node_index = -1;
  return s;
}

KDX_STATUS kdx_cluster_close(kdxctx_def* ctx) {
  KDX_STATUS s = ks::SUCCESS;
  if (ctx->open_mode == KDX_MODE_SHARED && ctx->cluster_buf != nullptr && ctx->computer_name[0] != 0) {
    s = kdx_clu_leave(ctx);
  }
  if (ctx->cluster_buf != nullptr) kdx_clu_free(ctx->cluster_buf);
  ctx->cluster_buf = nullptr;
  return s;
}

}  // namespace tv::kdx
