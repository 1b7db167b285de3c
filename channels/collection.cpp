// Collections: in-memory rows, the spill to a temporary fast file, the cursor
// and the sort driver. (Being built: every entry answers 270 for now.)
#include "channels/collection.h"

#include "runtime/status_codes.h"

namespace tv::channels {

int collection$create(CollectionBlock** out, const CollectionOwner*, int32_t, int32_t) {
  *out = nullptr;
  return tv::status::NOTYETSUP;
}
int collection$restart(CollectionBlock**, const CollectionOwner*, int32_t, int32_t, bool) {
  return tv::status::NOTYETSUP;
}
int collection$put(CollectionBlock*, std::string_view) { return tv::status::NOTYETSUP; }
int collection$put_spill(CollectionBlock*, std::string_view) { return tv::status::NOTYETSUP; }
int collection$get(CollectionBlock*, std::string*) { return tv::status::NOTYETSUP; }
int collection$seek(CollectionBlock*, std::string*, int32_t) { return tv::status::NOTYETSUP; }
int collection$seek_end(CollectionBlock*) { return tv::status::NOTYETSUP; }
int collection$sort_memory(CollectionBlock*) { return tv::status::NOTYETSUP; }
int collection$sort_spill(CollectionBlock*) { return tv::status::NOTYETSUP; }
int collection$close(CollectionBlock*) { return 0; }
int collection$free(CollectionBlock** block) {
  if (block != nullptr) *block = nullptr;
  return 0;
}

}  // namespace tv::channels
