#include "bridge/resource_table.hpp"

namespace tenquill::bridge {

std::string invalid_rid_text(Rid rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

Rid ResourceTable::add(std::shared_ptr<Resource> object, std::string owner) {
  std::lock_guard lock(mutex_);
  Rid rid = next_rid_++;
  objects_.emplace(rid, Entry{std::move(object), std::move(owner)});
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(rid);
  return found == objects_.end() ? nullptr : found->second.object;
}

std::shared_ptr<Resource> ResourceTable::take(Rid rid) {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(rid);
  if (found == objects_.end()) return nullptr;
  auto object = std::move(found->second.object);
  objects_.erase(found);
  return object;
}

std::vector<std::shared_ptr<Resource>> ResourceTable::take_owned_by(const std::string& owner) {
  std::vector<std::shared_ptr<Resource>> taken;
  if (owner.empty()) return taken;
  std::lock_guard lock(mutex_);
  for (auto entry = objects_.begin(); entry != objects_.end();) {
    if (entry->second.owner == owner) {
      taken.push_back(std::move(entry->second.object));
      entry = objects_.erase(entry);
    } else {
      ++entry;
    }
  }
  return taken;
}

}  // namespace tenquill::bridge
