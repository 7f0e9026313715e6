#include "platform/kernel/resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform::kernel {
namespace {

struct Table {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, std::span<const std::uint8_t>> blocks;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

void RegisterResource(const std::string& type, const std::string& id, const void* data,
                      std::size_t size) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  t.blocks[{type, id}] = {static_cast<const std::uint8_t*>(data), size};
}

std::span<const std::uint8_t> FindResource(const std::string& type, const std::string& id) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find({type, id});
  return it == t.blocks.end() ? std::span<const std::uint8_t>{} : it->second;
}

}  // namespace platform::kernel
