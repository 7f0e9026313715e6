// Data blocks carried inside a module, found by module, type and id ("MESDATAS", 100).
//
// A module is the executable (named "") or a loaded library, named by the native path of its
// file (platform::com::ModulePathOf), so a library's resources never collide with its host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::kernel {

// Makes a block of the module findable; the bytes must live until the module unregisters
// its resources (static data of the module).
void RegisterResource(const std::string& module, const std::string& type, const std::string& id,
                      const void* data, std::size_t size);
// The block, or an empty span when the module has none of that type and id.
std::span<const std::uint8_t> FindResource(const std::string& module, const std::string& type,
                                           const std::string& id);
// Forgets every block of the module (a library does this before it is unloaded).
void UnregisterModuleResources(const std::string& module);

// The executable's own blocks.
void RegisterResource(const std::string& type, const std::string& id, const void* data,
                      std::size_t size);
std::span<const std::uint8_t> FindResource(const std::string& type, const std::string& id);

}  // namespace platform::kernel
