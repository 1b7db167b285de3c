// The cache sizes the loading tools (kdxrestore, kdxfix, kdx2kdx) ask for when
// they make a file. Callers: those tools' mains. Constants only.
#pragma once

#include <cstdint>

#include "kdx/cache_layout.h"

namespace tv::tools {

// The cache of a new file without -maxcache.
inline constexpr int64_t kDefaultCacheBytes = 536870912LL;
// -maxcache: the largest cache the engine sizes of its own accord. A larger
// size asked for is taken as it stands, and the whole section is reserved in
// shared memory at the open and given back at the close: for 6 GB that cost
// seconds of system time and made a restore slower than with the default
// cache, while a load writes its buckets once and gains nothing from more.
inline constexpr int64_t kMaxCacheBytes = static_cast<int64_t>(kdx::kCacheMaxBytes);
static_assert(kMaxCacheBytes >= kDefaultCacheBytes);
// The largest size kdx2kdx's -cachesize accepts.
inline constexpr int64_t kCacheSizeLimit = 5978190080LL;

}  // namespace tv::tools
