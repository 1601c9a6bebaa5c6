/*
 * Counts heap traffic in three shared atomics and, when QUORBEL_PERF_ALLOC is defined, routes the
 * program's new and delete through the counting allocator. Alignments up to 16 go straight to the
 * C heap; larger ones go through alinear, which hides the heap's own pointer in the word before
 * the block. Freeing and resizing pick between these two layouts by alignment alone, so a block
 * must come back with the alignment it was requested with.
 */
#include "quorbel_ui/alloc.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace quorbel_ui::alloc {
namespace {

// What the C heap guarantees on this platform.
constexpr std::size_t ALINEACION_HEAP = 16;

// What a fresh block holds.
enum class Contents : std::uint8_t { Uninitialised, Zeroed };

// Over-allocates by `align`, a power of two, and returns the next aligned address past the start.
// With align 64 and a heap address of 0x1030, (0x1030 + 0x40) & ~0x3f gives 0x1040: a gap of 16
// bytes, and the block's end still fits.
void* alinear(std::size_t size, std::size_t align, Contents contents) {
  void* crudo = contents == Contents::Zeroed ? std::calloc(1, size + align) : std::malloc(size + align);
  if (crudo == nullptr) return nullptr;
  // The heap's address is 16-aligned and align > 16, so the gap holds at least one word.
  const auto direccion = (reinterpret_cast<std::uintptr_t>(crudo) + align) & ~(align - 1);
  void* bloque = reinterpret_cast<void*>(direccion);
  // The heap's own pointer; dealloc and realloc read it back, since free accepts no other address.
  static_cast<void**>(bloque)[-1] = crudo;
  return bloque;
}

}  // namespace

std::atomic<std::uint64_t> ASIGNACIONES{0};
std::atomic<std::uint64_t> BYTES{0};
std::atomic<std::uint64_t> LIBERACIONES{0};

// The counters move before the heap is asked, so a failed request counts too.
void* ContadorAlloc::alloc(std::size_t size, std::size_t align) {
  asignaciones_.fetch_add(1, std::memory_order_relaxed);
  bytes_.fetch_add(size, std::memory_order_relaxed);
  // malloc(0) may return null, which callers would take for a failure; one byte avoids that, while
  // the byte counter still adds 0.
  if (align <= ALINEACION_HEAP) return std::malloc(size == 0 ? 1 : size);
  return alinear(size, align, Contents::Uninitialised);
}

void* ContadorAlloc::alloc_zeroed(std::size_t size, std::size_t align) {
  asignaciones_.fetch_add(1, std::memory_order_relaxed);
  bytes_.fetch_add(size, std::memory_order_relaxed);
  if (align <= ALINEACION_HEAP) return std::calloc(1, size == 0 ? 1 : size);
  return alinear(size, align, Contents::Zeroed);
}

// Counts as one allocation and no release, and adds growth only: 100 to 160 bytes adds 60, 160 to
// 100 adds 0.
void* ContadorAlloc::realloc(void* p, std::size_t old_size, std::size_t align, std::size_t new_size) {
  asignaciones_.fetch_add(1, std::memory_order_relaxed);
  bytes_.fetch_add(new_size > old_size ? new_size - old_size : 0, std::memory_order_relaxed);
  if (align <= ALINEACION_HEAP) return std::realloc(p, new_size == 0 ? 1 : new_size);
  // No C call resizes an over-aligned block in place, so it is copied to a new one; on failure the
  // old block stays valid and owned by the caller.
  void* nuevo = alinear(new_size, align, Contents::Uninitialised);
  if (nuevo == nullptr) return nullptr;
  std::memcpy(nuevo, p, old_size < new_size ? old_size : new_size);
  std::free(static_cast<void**>(p)[-1]);
  return nuevo;
}

// Null is ignored and not counted. The alignment decides whether `p` is the heap's pointer or has
// it in the word before.
void ContadorAlloc::dealloc(void* p, std::size_t align) {
  if (p == nullptr) return;
  liberaciones_.fetch_add(1, std::memory_order_relaxed);
  std::free(align <= ALINEACION_HEAP ? p : static_cast<void**>(p)[-1]);
}

#ifdef QUORBEL_PERF_ALLOC
bool contando() { return true; }
#else
// Without the macro the operators below do not exist, so ordinary new and delete leave the
// counters alone.
bool contando() { return false; }
#endif

}  // namespace quorbel_ui::alloc

#ifdef QUORBEL_PERF_ALLOC
// The process-wide allocator. This file is always linked (the counters live here),
// so defining the operators here replaces the library's for the whole program.
namespace {
// Constant-initialised because static constructors elsewhere may call operator new before this
// file's dynamic initialisation would run.
constinit quorbel_ui::alloc::ContadorAlloc GLOBAL(quorbel_ui::alloc::ASIGNACIONES, quorbel_ui::alloc::BYTES,
                                                  quorbel_ui::alloc::LIBERACIONES);
constexpr std::size_t DEFECTO = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

void* nuevo(std::size_t n, std::size_t align) {
  void* p = GLOBAL.alloc(n, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t n) { return nuevo(n, DEFECTO); }
void* operator new[](std::size_t n) { return nuevo(n, DEFECTO); }
void* operator new(std::size_t n, std::align_val_t a) { return nuevo(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return nuevo(n, static_cast<std::size_t>(a)); }
// The nothrow forms skip `nuevo` and pass the null on.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return GLOBAL.alloc(n, DEFECTO); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return GLOBAL.alloc(n, DEFECTO); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return GLOBAL.alloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return GLOBAL.alloc(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { GLOBAL.dealloc(p, DEFECTO); }
void operator delete[](void* p) noexcept { GLOBAL.dealloc(p, DEFECTO); }
// The sized forms drop the size: the alignment is enough to find the heap's pointer.
void operator delete(void* p, std::size_t) noexcept { GLOBAL.dealloc(p, DEFECTO); }
void operator delete[](void* p, std::size_t) noexcept { GLOBAL.dealloc(p, DEFECTO); }
void operator delete(void* p, std::align_val_t a) noexcept { GLOBAL.dealloc(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { GLOBAL.dealloc(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  GLOBAL.dealloc(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  GLOBAL.dealloc(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { GLOBAL.dealloc(p, DEFECTO); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { GLOBAL.dealloc(p, DEFECTO); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  GLOBAL.dealloc(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  GLOBAL.dealloc(p, static_cast<std::size_t>(a));
}
#endif
