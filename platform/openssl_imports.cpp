// OpenSSL's functions bound at their first call. Each listed name is defined
// here as an entry that jumps through its slot; a slot first points at a stub
// that saves the argument registers, loads the library and looks the function
// up (once, under a lock), stores its address in the slot and jumps to it with
// the arguments untouched, so later calls cost one indirect jump. x86-64 System
// V only: elsewhere platform/CMakeLists.txt links the libraries themselves.
#include "platform/openssl_imports.h"

#if defined(__x86_64__) && defined(TV_OPENSSL_ON_DEMAND)

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstddef>
#include <mutex>

namespace {

constexpr const char* kLibraries[] = {"libssl.so.3", "libcrypto.so.3"};

struct Import {
  int library;              // index into kLibraries
  const char* name;         // the function's name in the library
  std::atomic<void*>* slot;  // the address the entry jumps through
};

}  // namespace

// The slots and the entries. A slot's first value is its stub; the stub puts
// the slot's address in r11 (free at a call: no argument travels in it) and
// joins the common stub below.
#define TV_SLOT(library, name) extern "C" std::atomic<void*> tv_openssl_slot_##name;
TV_OPENSSL_IMPORTS(TV_SLOT)
#undef TV_SLOT

#define TV_ENTRY(library, name)                       \
  ".globl " #name "\n"                                \
  ".type " #name ", @function\n" #name ":\n"          \
  "  jmp *tv_openssl_slot_" #name "(%rip)\n"          \
  ".size " #name ", . - " #name "\n"                  \
  "tv_openssl_stub_" #name ":\n"                      \
  "  leaq tv_openssl_slot_" #name "(%rip), %r11\n"    \
  "  jmp tv_openssl_bind\n"                           \
  ".pushsection .data\n"                              \
  ".balign 8\n"                                       \
  ".globl tv_openssl_slot_" #name "\n"                \
  ".hidden tv_openssl_slot_" #name "\n"               \
  "tv_openssl_slot_" #name ":\n"                      \
  "  .quad tv_openssl_stub_" #name "\n"               \
  ".popsection\n"
asm(".text\n" TV_OPENSSL_IMPORTS(TV_ENTRY));
#undef TV_ENTRY

namespace {

#define TV_IMPORT(library, name) {library, #name, &tv_openssl_slot_##name},
const Import kImports[] = {TV_OPENSSL_IMPORTS(TV_IMPORT)};
#undef TV_IMPORT
constexpr size_t kImportCount = sizeof kImports / sizeof kImports[0];

std::mutex g_lock;
void* g_handles[2] = {};
void* g_bound[kImportCount] = {};  // each import's address once looked up

[[noreturn]] void fail(const char* library, const char* name, const char* why) {
  char text[512];
  const int n = std::snprintf(text, sizeof text, "%s, needed for %s, cannot be loaded: %s\n", library, name, why);
  if (n > 0) (void)!::write(2, text, static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1);
  ::_exit(1);
}

}  // namespace

// Called by the common stub with the slot of the import called; answers the
// function's address. A library that cannot be loaded ends the process with
// the reason on standard error: the call cannot be made, and no caller is
// written to expect that.
extern "C" __attribute__((used)) void* tv_openssl_resolve(std::atomic<void*>* slot) {
  size_t index = 0;
  while (index < kImportCount && kImports[index].slot != slot) ++index;
  if (index == kImportCount) fail("OpenSSL", "an unlisted function", "no such import");
  const Import& im = kImports[index];
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_bound[index] != nullptr) return g_bound[index];  // another thread bound it meanwhile
  void*& handle = g_handles[im.library];
  if (handle == nullptr) handle = ::dlopen(kLibraries[im.library], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    fail(kLibraries[im.library], im.name, why != nullptr ? why : "not found");
  }
  void* address = ::dlsym(handle, im.name);
  if (address == nullptr) fail(kLibraries[im.library], im.name, "the function is missing");
  g_bound[index] = address;
  slot->store(address, std::memory_order_release);
  return address;
}

// The common stub: the argument registers (rdi, rsi, rdx, rcx, r8, r9, rax for
// a variadic call's count, xmm0 to xmm7) are kept across the look-up; the
// stack pointer is 16-aligned at the call.
asm(".text\n"
    "tv_openssl_bind:\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n  pushq %r8\n  pushq %r9\n  pushq %rax\n"
    "  subq $136, %rsp\n"
    "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n  movdqu %xmm3, 48(%rsp)\n"
    "  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"
    "  movq %r11, %rdi\n"
    "  call tv_openssl_resolve@PLT\n"
    "  movq %rax, %r11\n"
    "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n  movdqu 48(%rsp), %xmm3\n"
    "  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"
    "  addq $136, %rsp\n"
    "  popq %rax\n  popq %r9\n  popq %r8\n  popq %rcx\n  popq %rdx\n  popq %rsi\n  popq %rdi\n"
    "  popq %rbp\n"
    "  jmp *%r11\n");

#endif  // __x86_64__ && TV_OPENSSL_ON_DEMAND
