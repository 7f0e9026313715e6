/*
 * Keeps a process-wide table from (module, type, id) to a span over bytes the caller owns, guarded
 * by one mutex. Registering stores only the pointer and size, finding returns that span or an
 * empty one, and unregistering a module erases every entry with that module name. The overloads
 * without a module use the empty name for the executable.
 */
#include "platform/kernel/resources.h"

#include <map>
#include <mutex>
#include <tuple>

namespace platform::kernel {
namespace {

struct Table {
  std::mutex lock;
  std::map<std::tuple<std::string, std::string, std::string>, std::span<const std::uint8_t>>
      blocks;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

void RegisterResource(const std::string& module, const std::string& type, const std::string& id,
                      const void* data, std::size_t size) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  // Registering an existing key replaces its span; the span points at the caller's bytes and does
  // not copy them.
  t.blocks[{module, type, id}] = {static_cast<const std::uint8_t*>(data), size};
}

std::span<const std::uint8_t> FindResource(const std::string& module, const std::string& type,
                                           const std::string& id) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find({module, type, id});
  // A miss gives an empty span, the same as a registered block of size 0.
  return it == t.blocks.end() ? std::span<const std::uint8_t>{} : it->second;
}

void UnregisterModuleResources(const std::string& module) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  for (auto it = t.blocks.begin(); it != t.blocks.end();)
    it = std::get<0>(it->first) == module ? t.blocks.erase(it) : std::next(it);
}

void RegisterResource(const std::string& type, const std::string& id, const void* data,
                      std::size_t size) {
  RegisterResource(std::string(), type, id, data, size);
}

std::span<const std::uint8_t> FindResource(const std::string& type, const std::string& id) {
  return FindResource(std::string(), type, id);
}

}  // namespace platform::kernel
