// Data blocks carried inside an executable, found by type and id ("MESDATAS", 100).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::kernel {

// Makes a block findable; the bytes must live for the whole run (static data).
void RegisterResource(const std::string& type, const std::string& id, const void* data,
                      std::size_t size);
// The block, or an empty span when there is none.
std::span<const std::uint8_t> FindResource(const std::string& type, const std::string& id);

}  // namespace platform::kernel
