// The global operator new and delete of a test program, with the cap of allocation_cap.h.
#include "tests/afx/allocation_cap.h"

#include <cstdlib>
#include <new>

std::atomic<std::size_t> testsupport::g_allocationCap{0};

void* operator new(std::size_t size) {
  const std::size_t cap = testsupport::g_allocationCap;
  if (cap && size > cap) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
