// The on-disk format of a record file: the 512-byte block grid, the 64-byte header
// that opens every bucket, the block types, and the prologue, ID block,
// record-update block, key definition and attribute bucket layouts; the engine
// date; the saturating statistics rule; the in-memory file definition records.
// Callers: every engine module and the record-file tools.
// Byte order: every integer is little-endian; the structs below are the bytes on
// disk on a little-endian host (asserted), every offset checked. Stored -- never
// renumber or move a field. Thread-safety: plain data and pure functions.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kdx/status.h"

namespace tv::kdx {

static_assert(std::endian::native == std::endian::little, "the stored layouts are little-endian");

inline constexpr uint32_t kBlockSize = 512;            // bytes per block; block n at (n-1)*512
using dskmemptr_def = uint32_t;                         // block number, 0 = none

// Block types (bkttype). Stored -- never renumber.
enum KDX_BLOCKTYPE : uint8_t {
  KDX_BT_ILLEGAL = 0,   // "ILLEGAL ": never written
  KDX_BT_PROLOGUE = 1,  // "KDXPROLG": prologue (block 1) and the backup prologue
  KDX_BT_IDBLOCK = 2,   // "KDXIDBLK"
  KDX_BT_RECUPD = 3,    // "KDXRECUP"
  KDX_BT_KEYDEF = 4,    // "KDXKYDEF"
  KDX_BT_KEYBKT = 5,    // "KDXKYBKT"
  KDX_BT_DATABKT = 6,   // "KDXDTBKT"
  KDX_BT_ATTR = 7,      // "KDXATTR "
  KDX_BT_CLUSTER = 8,   // "KDXCLU  "
};
inline constexpr uint8_t kMaxBlockType = 8;
// The 8-character ident of a block type (no terminator in the file), or null.
[[nodiscard]] const char* kdx_block_ident(uint8_t bkttype);

// idflag bits (kdxidflag_def).
inline constexpr uint32_t KDX_IDF_NOCRC = 0x4;        // the bucket carries no CRC
inline constexpr uint32_t KDX_IDF_CRCMODE = 0x380;    // CRC mode that stamped it
inline constexpr uint32_t KDX_CRCMODE_FAST = 0x100;   // first and last 128 bytes
inline constexpr uint32_t KDX_IDF_DATASTATE = 0x0B;   // bits 0, 1, 3: data bucket state

// Block header, 64 bytes at the start of every bucket.
struct kdxid_def {
  dskmemptr_def flink;     // 0: forward link (prologue: 1)
  dskmemptr_def blink;     // 4: backward link (prologue: 1)
  char ident[8];           // 8: type name, no terminator
  uint32_t revdate[2];     // 16: revision date, low half first (100-ns units from 1601)
  uint32_t idflag;         // 24: KDX_IDF_* bits
  uint32_t revcnt;         // 28: written as 0
  uint32_t blknum;         // 32: the bucket's own first block
  uint32_t blksize;        // 36: bucket size in bytes, multiple of 512
  uint16_t crc16;          // 40: CRC-16/ARC of the bucket
  uint8_t plgversion;      // 42: 1
  uint8_t recversion;      // 43: record version when written
  uint8_t bkttype;         // 44: KDX_BLOCKTYPE
  uint8_t reserved[19];    // 45: zero
};
static_assert(sizeof(kdxid_def) == 64);
static_assert(offsetof(kdxid_def, blink) == 4 && offsetof(kdxid_def, ident) == 8);
static_assert(offsetof(kdxid_def, revdate) == 16 && offsetof(kdxid_def, idflag) == 24);
static_assert(offsetof(kdxid_def, revcnt) == 28 && offsetof(kdxid_def, blknum) == 32);
static_assert(offsetof(kdxid_def, blksize) == 36 && offsetof(kdxid_def, crc16) == 40);
static_assert(offsetof(kdxid_def, plgversion) == 42 && offsetof(kdxid_def, recversion) == 43);
static_assert(offsetof(kdxid_def, bkttype) == 44 && offsetof(kdxid_def, reserved) == 45);

// File Flags (kdxplgflag_def).
inline constexpr uint32_t KDX_FF_NOCOMPRESS = 0x1;   // records stored without compression
inline constexpr uint32_t KDX_FF_FIXEDLEN = 0x4;     // fixed-length records
inline constexpr uint32_t KDX_FF_NOCRC = 0x8;        // no CRC
inline constexpr uint32_t KDX_FF_FIELD3 = 0x70;      // 3-bit field, 1 when the definition leaves it 0
inline constexpr uint32_t KDX_FF_CRCMODE = 0x380;    // CRC mode

inline constexpr char kKdxCodeVersion[7] = "11.024";
inline constexpr char kKdxEmptyCodeVersion[7] = "00.000";

// Prologue, block 1 (and the backup prologue), 512 bytes.
struct kdxplg_def {
  kdxid_def ident;             // 0: header, links 1 and 1
  dskmemptr_def keydefptr;     // 64: first key definition block, 0 = no keys
  uint32_t credate[2];         // 68: creation date, low half first
  dskmemptr_def idblkptr;      // 76: 2
  dskmemptr_def recupdptr;     // 80: 3
  dskmemptr_def backupplgptr;  // 84: backup prologue block, 0 while none is placed
  dskmemptr_def freebktptr;    // 88: free data bucket chain
  dskmemptr_def partfreeptr;   // 92: partly free data bucket chain
  dskmemptr_def freekeydefptr; // 96: free key definition blocks
  dskmemptr_def attrbktptr;    // 100: first attribute bucket, 0 = none
  uint32_t fileflags;          // 104: KDX_FF_* bits
  uint32_t plgsize;            // 108: blocks of the prologue, 1
  uint32_t keydefsize;         // 112: blocks of key definitions = number of keys
  uint32_t recupdsize;         // 116: 4
  uint32_t totplgsize;         // 120: number of keys + 5
  uint32_t filesize;           // 124: highest block in use
  uint32_t inirecsize;         // 128: record size given at create, bytes
  uint32_t minrecsize;         // 132: smallest record accepted, bytes
  uint32_t maxrecsize;         // 136: largest record, bytes
  uint32_t initrecs;           // 140: records pre-allocated at create
  uint32_t databktsize;        // 144: data bucket size, blocks
  uint32_t databktfree;        // 148: free bytes of the tail data bucket
  uint32_t minfree;            // 152: bytes
  uint32_t openwrtcnt;         // 156: open writers; 0xFFFFFFFF exclusive writer
  uint32_t totreccnt;          // 160: records
  uint32_t fillpct;            // 164: bucket fill percentage
  uint32_t attrbktsize;        // 168: attribute bucket size, blocks
  uint32_t totattrsize;        // 172: bytes of attribute data
  uint32_t smallestrecsize;    // 176: smallest record stored, bytes
  uint8_t numkeys;             // 180
  uint8_t plgversion;          // 181: 1
  uint8_t recversion;          // 182: current record version
  char codeversion[7];         // 183: "11.024"
  char origcodeversion[7];     // 190: creating version, "00.000" when it was empty
  uint8_t reserved1[3];        // 197
  uint32_t maxbktsize;         // 200: largest bucket, blocks
  dskmemptr_def recyclebktptr; // 204: recycled bucket chain
  uint32_t recyclebktcnt;      // 208
  uint32_t reserved2;          // 212
  dskmemptr_def clublkptr;     // 216: cluster block, 0 = none
  uint32_t clublksize;         // 220: 31 blocks once created
  uint32_t clublksize2;        // 224: 31 blocks once created
  uint32_t fileid[2];          // 228: the file's identity, random, given at create; low half first;
                               //      0 in files made before it (stored -- never move)
  uint8_t reserved3[212];      // 236
  uint32_t stats[16];          // 448: Prologue Stats (plgstats_def)
};
static_assert(sizeof(kdxplg_def) == 512);
static_assert(offsetof(kdxplg_def, keydefptr) == 64 && offsetof(kdxplg_def, credate) == 68);
static_assert(offsetof(kdxplg_def, idblkptr) == 76 && offsetof(kdxplg_def, recupdptr) == 80);
static_assert(offsetof(kdxplg_def, backupplgptr) == 84 && offsetof(kdxplg_def, freebktptr) == 88);
static_assert(offsetof(kdxplg_def, partfreeptr) == 92 && offsetof(kdxplg_def, freekeydefptr) == 96);
static_assert(offsetof(kdxplg_def, attrbktptr) == 100 && offsetof(kdxplg_def, fileflags) == 104);
static_assert(offsetof(kdxplg_def, plgsize) == 108 && offsetof(kdxplg_def, keydefsize) == 112);
static_assert(offsetof(kdxplg_def, recupdsize) == 116 && offsetof(kdxplg_def, totplgsize) == 120);
static_assert(offsetof(kdxplg_def, filesize) == 124 && offsetof(kdxplg_def, inirecsize) == 128);
static_assert(offsetof(kdxplg_def, minrecsize) == 132 && offsetof(kdxplg_def, maxrecsize) == 136);
static_assert(offsetof(kdxplg_def, initrecs) == 140 && offsetof(kdxplg_def, databktsize) == 144);
static_assert(offsetof(kdxplg_def, databktfree) == 148 && offsetof(kdxplg_def, minfree) == 152);
static_assert(offsetof(kdxplg_def, openwrtcnt) == 156 && offsetof(kdxplg_def, totreccnt) == 160);
static_assert(offsetof(kdxplg_def, fillpct) == 164 && offsetof(kdxplg_def, attrbktsize) == 168);
static_assert(offsetof(kdxplg_def, totattrsize) == 172 && offsetof(kdxplg_def, smallestrecsize) == 176);
static_assert(offsetof(kdxplg_def, numkeys) == 180 && offsetof(kdxplg_def, plgversion) == 181);
static_assert(offsetof(kdxplg_def, recversion) == 182 && offsetof(kdxplg_def, codeversion) == 183);
static_assert(offsetof(kdxplg_def, origcodeversion) == 190 && offsetof(kdxplg_def, reserved1) == 197);
static_assert(offsetof(kdxplg_def, maxbktsize) == 200 && offsetof(kdxplg_def, recyclebktptr) == 204);
static_assert(offsetof(kdxplg_def, recyclebktcnt) == 208 && offsetof(kdxplg_def, clublkptr) == 216);
static_assert(offsetof(kdxplg_def, clublksize) == 220 && offsetof(kdxplg_def, clublksize2) == 224);
static_assert(offsetof(kdxplg_def, fileid) == 228 && offsetof(kdxplg_def, reserved3) == 236);
static_assert(offsetof(kdxplg_def, stats) == 448);
// The prologue's file identity (fileid) as a 64-bit value; 0 when it has none.
[[nodiscard]] inline uint64_t kdx_plg_file_id(const kdxplg_def& p) {
  return (uint64_t(p.fileid[1]) << 32) | p.fileid[0];
}

// Prologue Stats slots (index into kdxplg_def::stats and the context's file counters).
enum PlgStat : int {
  PLGSTAT_UPDATECNT = 0,      // prologue writes
  PLGSTAT_DELETECNT = 1,
  PLGSTAT_FIXPLGCNT = 2,      // primary prologue restored from the backup
  PLGSTAT_RECCNTLESS = 3,
  PLGSTAT_RECYCLES = 4,
  PLGSTAT_EXTENTDELS = 5,
  PLGSTAT_EXTENTBKTDELS = 6,
};
// Key Stats slots.
enum KeyStat : int {
  KEYSTAT_ACCESSCNT = 0,
  KEYSTAT_BKTSPLITS = 1,
  KEYSTAT_ZEROBKTDELS = 2,
  KEYSTAT_FIXFIRSTKEYS = 3,
  KEYSTAT_DUPFAILURES = 4,
};

// ID block, block 2, 512 bytes.
struct kdxidblk_def {
  kdxid_def ident;        // 0
  char deviceid[64];      // 64: volume root as a device text, upper case
  char fileid[128];       // 128: 24 upper-case hexadecimal digits
  char globalname[256];   // 256: "KDXGBLNAME_" + Device ID + "_" + File ID
};
static_assert(sizeof(kdxidblk_def) == 512);
static_assert(offsetof(kdxidblk_def, deviceid) == 64 && offsetof(kdxidblk_def, fileid) == 128);
static_assert(offsetof(kdxidblk_def, globalname) == 256);

// One record-layout change.
struct kdxrecseg_def {
  uint32_t segoff;      // 0: record offset where bytes were inserted
  uint16_t segsize;     // 4: bytes inserted
  uint8_t recversion;   // 6: the record version the change created (segment i: i + 1)
  uint8_t reserved;     // 7
};
static_assert(sizeof(kdxrecseg_def) == 8 && offsetof(kdxrecseg_def, segsize) == 4);
static_assert(offsetof(kdxrecseg_def, recversion) == 6);

inline constexpr uint32_t kRecUpdBlocks = 4;
inline constexpr uint8_t kRecUpdMaxSegs = 240;

// Record-update block, blocks 3 to 6, 2048 bytes.
struct kdxrecupd_def {
  kdxid_def ident;                         // 0
  uint8_t recversion;                      // 64: current record version
  uint8_t numsegs;                         // 65
  uint8_t maxsegs;                         // 66: 240
  uint8_t reserved[61];                    // 67
  kdxrecseg_def segs[kRecUpdMaxSegs];      // 128
};
static_assert(sizeof(kdxrecupd_def) == 2048);
static_assert(offsetof(kdxrecupd_def, recversion) == 64 && offsetof(kdxrecupd_def, numsegs) == 65);
static_assert(offsetof(kdxrecupd_def, maxsegs) == 66 && offsetof(kdxrecupd_def, segs) == 128);

// Key flags (kdxkeyflag_def).
inline constexpr uint32_t KDX_KF_NODUPS = 0x1;
inline constexpr uint32_t KDX_KF_NOCHANGE = 0x2;
inline constexpr uint32_t KDX_KF_AUTOSEQ = 0x80000000u;

inline constexpr int kMaxKeySegs = 32;

struct kdxkeyseg_def {
  uint32_t segoff;        // 0: record offset, bytes
  uint16_t segsize;       // 4: bytes
  uint16_t segdatatype;   // 6: KDX_DATATYPE 1..41
};
static_assert(sizeof(kdxkeyseg_def) == 8 && offsetof(kdxkeyseg_def, segdatatype) == 6);

// Key definition block, one block per key.
struct kdxkeydef_def {
  kdxid_def ident;                     // 0
  dskmemptr_def keydefptr;             // 64: next key definition, 0 = last
  dskmemptr_def keyrootbkt;            // 68: root key bucket
  dskmemptr_def freebktptr;            // 72: free key bucket chain
  uint32_t keyflag;                    // 76: KDX_KF_*
  uint32_t keysize;                    // 80: 8 + key value size, bytes
  uint32_t keybktsize;                 // 84: key bucket size, blocks
  uint32_t minfree;                    // 88: keysize + 10
  uint32_t autoseqbase;                // 92
  uint32_t autoseqnum;                 // 96
  uint32_t fillpct;                    // 100
  uint16_t numlevels;                  // 104: levels of the B-tree
  uint8_t keynum;                      // 106: 1 = primary key
  uint8_t numsegs;                     // 107: at most 32
  uint8_t keytype;                     // 108
  char keyname[32];                    // 109
  uint8_t reserved[51];                // 141
  kdxkeyseg_def keysegs[kMaxKeySegs];  // 192
  uint32_t stats[16];                  // 448: Key Stats (keystats_def)
};
static_assert(sizeof(kdxkeydef_def) == 512);
static_assert(offsetof(kdxkeydef_def, keydefptr) == 64 && offsetof(kdxkeydef_def, keyrootbkt) == 68);
static_assert(offsetof(kdxkeydef_def, freebktptr) == 72 && offsetof(kdxkeydef_def, keyflag) == 76);
static_assert(offsetof(kdxkeydef_def, keysize) == 80 && offsetof(kdxkeydef_def, keybktsize) == 84);
static_assert(offsetof(kdxkeydef_def, minfree) == 88 && offsetof(kdxkeydef_def, autoseqbase) == 92);
static_assert(offsetof(kdxkeydef_def, autoseqnum) == 96 && offsetof(kdxkeydef_def, fillpct) == 100);
static_assert(offsetof(kdxkeydef_def, numlevels) == 104 && offsetof(kdxkeydef_def, keynum) == 106);
static_assert(offsetof(kdxkeydef_def, numsegs) == 107 && offsetof(kdxkeydef_def, keytype) == 108);
static_assert(offsetof(kdxkeydef_def, keyname) == 109 && offsetof(kdxkeydef_def, reserved) == 141);
static_assert(offsetof(kdxkeydef_def, keysegs) == 192 && offsetof(kdxkeydef_def, stats) == 448);

// Attribute bucket header; attribute bytes follow from offset 128.
struct kdxattr_def {
  kdxid_def ident;             // 0
  dskmemptr_def attrbktptr;    // 64: next attribute bucket, 0 = last
  uint32_t totsize;            // 68: total attribute bytes of the file
  uint32_t segsize;            // 72: attribute bytes in this bucket
  uint32_t segnum;             // 76: position in the chain from 0
  uint8_t reserved[48];        // 80
};
static_assert(sizeof(kdxattr_def) == 128);
static_assert(offsetof(kdxattr_def, attrbktptr) == 64 && offsetof(kdxattr_def, totsize) == 68);
static_assert(offsetof(kdxattr_def, segsize) == 72 && offsetof(kdxattr_def, segnum) == 76);
inline constexpr uint32_t kAttrDataOffset = 128;

// Cluster block: 31 blocks on disk (its header says 16,328 bytes); its fields
// belong to the cluster module.
inline constexpr uint32_t kClusterBlocks = 31;
inline constexpr uint32_t kClusterHeaderBlksize = 16328;

// Largest data bucket, blocks.
inline constexpr uint32_t kMaxDataBktBlocks = 0x7FFF;
// Statistics slots saturate here.
inline constexpr uint32_t kStatSaturated = 0xFFFFFFF7u;

// ---- in-memory file definition (what create is given) ------------------------
struct kdxseg_def {
  kdxseg_def* next;
  uint32_t segoff;
  uint16_t segsize;
  uint16_t segdatatype;
};
struct kdxkey_def {
  kdxkey_def* next;
  kdxseg_def* segs;        // segment chain
  uint32_t keyflag;
  uint32_t keybktsize;     // 0 = computed
  uint32_t keysize;        // key value bytes (without the record pointer)
  uint32_t autoseqnum;
  uint32_t fillpct;        // 0 = 80
  uint16_t defdatatype;
  uint8_t keynum;
  uint8_t keytype;
  uint8_t numsegs;
  char keyname[32];
};
struct kdxfile_def {
  kdxkey_def* keys;        // key chain
  uint32_t fileflags;
  uint32_t inirecsize;
  uint32_t initrecs;
  uint32_t databktsize;    // 0 = computed
  uint32_t fillpct;        // 0 = 80
  uint8_t numkeys;
};

// ---- dates and statistics ----------------------------------------------------
// The engine date of a UTC calendar time: year since 1900, day of the year from 0,
// hour, minute, second -> 100-ns units reckoned by the engine's day rule.
[[nodiscard]] uint64_t kdx_date_from_calendar(int years_since_1900, int yday, int hour, int minute,
                                              int second);
// The same for seconds since 1970 (UTC).
[[nodiscard]] uint64_t kdx_date_from_unix(int64_t unix_seconds);
// The current engine date.
[[nodiscard]] uint64_t kdx_date_now();
inline void kdx_store_date(uint32_t out[2], uint64_t date) {
  out[0] = static_cast<uint32_t>(date);
  out[1] = static_cast<uint32_t>(date >> 32);
}
inline uint64_t kdx_load_date(const uint32_t in[2]) {
  return (static_cast<uint64_t>(in[1]) << 32) | in[0];
}

// Adds each counter into its slot with saturation at kStatSaturated, then zeroes
// the counters.
void kdx_add_stats(uint32_t slots[16], uint32_t counters[16]);

// Initialises a header: zeroes it and sets type, ident, block, size, idflag and
// versions.
void kdx_init_header(kdxid_def* hdr, uint8_t bkttype, uint32_t blknum, uint32_t blksize, uint32_t idflag,
                     uint8_t plgversion, uint8_t recversion);
inline void kdx_set_links(kdxid_def* hdr, uint32_t flink, uint32_t blink) {
  hdr->flink = flink;
  hdr->blink = blink;
}

// The data bucket size, in blocks, that create gives a file whose definition says
// `asked` (0 = computed) for records of inirecsize bytes.
[[nodiscard]] uint32_t kdx_data_bucket_blocks(uint32_t asked, uint32_t inirecsize);
// The key bucket size, in blocks, for a key of `keysize` value bytes asked at
// `asked` blocks; small_buckets sizes for 4 entries instead of 128.
[[nodiscard]] uint32_t kdx_key_bucket_blocks(uint32_t asked, uint32_t keysize, bool small_buckets);

}  // namespace tv::kdx
