#pragma once
// A replacement of the global allocator that counts the allocations made on every thread but the
// ones that opt out (a benchmark's own driving thread), for the benchmarks that check that a path
// allocates nothing in its steady state. Include it in exactly one source file of a program: it
// defines the replaceable global operators.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vek::bench {

inline std::atomic<std::uint64_t> g_counted_allocations{0};
inline thread_local bool t_allocations_uncounted = false;

// Allocations counted so far.
inline std::uint64_t CountedAllocations() {
  return g_counted_allocations.load(std::memory_order_acquire);
}

// The calling thread's allocations are not counted from now on.
inline void StopCountingThisThread() {
  t_allocations_uncounted = true;
}

inline void* CountedAllocate(std::size_t size) {
  if (!t_allocations_uncounted) g_counted_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

inline void* CountedAllocateAligned(std::size_t size, std::align_val_t align) {
  if (!t_allocations_uncounted) g_counted_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto alignment = static_cast<std::size_t>(align);
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded)) return p;
  throw std::bad_alloc();
}

}  // namespace vek::bench

void* operator new(std::size_t size) {
  return vek::bench::CountedAllocate(size);
}
void* operator new[](std::size_t size) {
  return vek::bench::CountedAllocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return vek::bench::CountedAllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return vek::bench::CountedAllocateAligned(size, align);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
