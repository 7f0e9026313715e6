// A cap on single allocations for a test program: one larger than the cap fails with
// std::bad_alloc, as it would on a machine without the memory, so that a test sees an
// allocation of gigabytes without making it. A program that uses it builds
// tests/afx/allocation_cap.cpp, which replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstddef>

namespace testsupport {

extern std::atomic<std::size_t> g_allocationCap;  // 0: no cap

// Caps every allocation while it lives.
class AllocationCap {
 public:
  explicit AllocationCap(std::size_t bytes) { g_allocationCap = bytes; }
  ~AllocationCap() { g_allocationCap = 0; }
  AllocationCap(const AllocationCap&) = delete;
  AllocationCap& operator=(const AllocationCap&) = delete;
};

}  // namespace testsupport
