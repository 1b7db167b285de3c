// Variable storage: value blocks by storage kind and data type, initial
// values, array element blocks, and a program's storage before a run.
#include "compiler/variable_storage.h"

#include <cstdlib>
#include <cstring>

#include "compiler/compiler_host.h"
#include "compiler/internal.h"
#include "runtime/descriptor.h"
#include "runtime/fda.h"
#include "runtime/status_codes.h"

namespace tv::compiler {

namespace {

StringValueHooks g_string_hooks;

// A cleared value block from the string heap.
void* value_block(size_t size) {
  int64_t usable = 0;
  void* p = runtime::fda$allocate(static_cast<int64_t>(size ? size : 1), &usable);
  if (!p) compiler_sys_fail("no string-heap memory for a variable");
  std::memset(p, 0, size);
  return p;
}

void value_free(void* block) { runtime::fda$deallocate(block); }

void string_make_empty(void* desc) {
  if (g_string_hooks.make_empty) g_string_hooks.make_empty(desc);
  else runtime::descriptor_init(static_cast<runtime::DESC_S*>(desc));
}

void string_release(void* desc) {
  if (g_string_hooks.release) g_string_hooks.release(desc);
  else runtime::str$free(static_cast<runtime::DESC_S*>(desc));
}

// A text kept inside its descriptor points at the descriptor's own buffer.
void fix_inline(void* desc) {
  if (g_string_hooks.fix_inline) {
    g_string_hooks.fix_inline(desc);
    return;
  }
  auto* d = static_cast<runtime::DESC_S*>(desc);
  if (d->state == runtime::kStateInline) d->text = d->inline_text;
}

}  // namespace

StringValueHooks& string_value_hooks() { return g_string_hooks; }

void array$drop_index(ARRAY_HEADER* h) {
  std::free(h->sorted_index);
  h->sorted_index = nullptr;
  h->index_count = 0;
}

void value$init_by_type(int dtype, void* value) {
  switch (dtype) {
    case kDynamic:
      string_make_empty(value);
      static_cast<unsigned char*>(value)[kDynamicTypeOffset] = kString;
      break;
    case kInteger:
      std::memset(value, 0, 4);
      break;
    case kReal:
      std::memset(value, 0, 16);
      break;
    case kString:
      string_release(value);
      string_make_empty(value);
      break;
    default:
      compiler_sys_fail("value$init_by_type: data type out of range");
  }
}

void alloc$variable(SYMBOL_REC* sym) {
  const uint8_t kind = sym->storage_kind;
  if (kind > kStorageMax) compiler_sys_fail("alloc$variable: storage kind out of range");
  if (sym->dtype > kString) compiler_sys_fail("alloc$variable: data type out of range");
  if (kind == kStorageScalar || kind == kStorageTable) {
    if (sym->value == nullptr || sym->value == kNoStorage) {
      sym->value = value_block(kValueSize[sym->dtype]);
      symbol$storage_changed();
    }
    value$init_by_type(sym->dtype, sym->value);
    return;
  }
  if (kind == kStorageArray || kind == kStorageCluster) {
    if (sym->value == kNoStorage || sym->value == nullptr) {
      size_t dims = sym->dimensions > 0 ? sym->dimensions : 1;
      sym->value = value_block(sizeof(ARRAY_HEADER) + 12 * dims);
      symbol$storage_changed();
    } else if (kind == kStorageArray) {
      // A new run: the elements of the last one are released, not leaked.
      variable$free_storage(sym);
    }
    auto* h = static_cast<ARRAY_HEADER*>(sym->value);
    array$drop_index(h);
    h->element_count = 0;
    h->element_size = kValueSize[sym->dtype];
    h->elements = kNoStorage;
    h->element_bytes = 0;
    h->element_type = sym->dtype;
    h->flags = static_cast<uint8_t>(((sym->option_bits >> 5) & 1) | 0x02);
    h->dimensions = static_cast<uint8_t>(sym->dimensions);
    h->attribute = sym->array_attribute;
    h->desc_class = kDescClassArray;
  }
}

int array$resize_strings(SYMBOL_REC* sym, int64_t new_size) {
  auto* h = static_cast<ARRAY_HEADER*>(sym->value);
  const size_t elem = h->element_size;
  size_t old_size;
  const int64_t wanted = new_size < 0 ? static_cast<int64_t>(h->element_bytes) : new_size;
  if (wanted > runtime::kFdaMaxRequest) return status::NOMEMORY;
  if (new_size == -1 || h->elements == kNoStorage || h->elements == nullptr) {
    auto size = static_cast<size_t>(wanted);
    int64_t usable = 0;
    void* p = runtime::fda$allocate(static_cast<int64_t>(size ? size : 1), &usable);
    if (!p) return status::NOMEMORY;
    std::memset(p, 0, size ? size : 1);
    h->elements = p;
    h->element_bytes = size;
    old_size = 0;
  } else {
    old_size = h->element_bytes;
    auto size = static_cast<size_t>(new_size);
    void* grown = h->elements;
    if (!runtime::fda$reallocate(&grown, static_cast<int64_t>(size ? size : 1))) return status::NOMEMORY;
    h->elements = grown;
    h->element_bytes = size;
    if (size > old_size) std::memset(static_cast<char*>(grown) + old_size, 0, size - old_size);
    // Texts kept inside their descriptors moved with the block.
    if (h->element_type == kString || h->element_type == kDynamic) {
      size_t kept = old_size < size ? old_size : size;
      for (size_t off = 0; off + elem <= kept; off += elem) fix_inline(static_cast<char*>(grown) + off);
    }
  }
  if (h->element_type == kString || h->element_type == kDynamic) {
    for (size_t off = (old_size + elem - 1) / elem * elem; off + elem <= h->element_bytes; off += elem) {
      value$init_by_type(h->element_type, static_cast<char*>(h->elements) + off);
    }
  }
  return 0;
}

void program$reset_variables(PROGRAM_CTX& ctx) {
  for (int32_t off = 0; off < ctx.symbols.used();) {
    SYMBOL_REC* sym = ctx.symbols.symbol(off);
    alloc$variable(sym);
    off += static_cast<int32_t>(sizeof(SYMBOL_REC)) + sym->name_length;
  }
}

void variable$free_storage(SYMBOL_REC* sym) {
  if (sym->window != 0) {
    if (compiler_host().release_window) compiler_host().release_window(sym->window);
    sym->window = 0;
  }
  const uint8_t kind = sym->storage_kind;
  if (kind > 14) compiler_sys_fail("variable$free_storage: storage kind out of range");
  if (sym->value == nullptr || sym->value == kNoStorage) return;
  if (kind == kStorageScalar || kind == kStorageTable) {
    if (sym->dtype == kDynamic) {
      if (static_cast<unsigned char*>(sym->value)[kDynamicTypeOffset] == kString) string_release(sym->value);
    } else if (sym->dtype == kString) {
      string_release(sym->value);
    }
    return;
  }
  if (kind == kStorageArray) {
    auto* h = static_cast<ARRAY_HEADER*>(sym->value);
    if (h->elements != nullptr && h->elements != kNoStorage) {
      if (h->element_type == kString || h->element_type == kDynamic) {
        for (size_t off = 0; off + h->element_size <= h->element_bytes; off += h->element_size)
          string_release(static_cast<char*>(h->elements) + off);
      }
      value_free(h->elements);
    }
    h->elements = kNoStorage;
    h->element_bytes = 0;
    h->element_count = 0;
    array$drop_index(h);
    block_free(h->bounds);
    h->bounds = nullptr;
  }
}

void variable$release_blocks(PROGRAM_CTX& ctx) {
  for (int32_t off = 0; off < ctx.symbols.used();) {
    SYMBOL_REC* sym = ctx.symbols.symbol(off);
    if (sym->value != nullptr && sym->value != kNoStorage) {
      if (sym->storage_kind <= 14) variable$free_storage(sym);
      value_free(sym->value);
      sym->value = kNoStorage;
      symbol$storage_changed();
    }
    off += static_cast<int32_t>(sizeof(SYMBOL_REC)) + sym->name_length;
  }
}

}  // namespace tv::compiler
