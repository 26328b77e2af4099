/*
 * Keeps shared objects in a map under one mutex, with ids handed out by a counter. A lookup copies
 * the shared pointer, so the object it returns outlives a removal on another thread.
 */
#include "bridge/resource_table.hpp"

namespace tenquill::bridge {

std::string invalid_rid_text(Rid rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

Rid ResourceTable::add(std::shared_ptr<Resource> object) {
  std::lock_guard lock(mutex_);
  Rid rid = next_rid_++;
  objects_.emplace(rid, std::move(object));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(Rid rid) const {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(rid);
  return found == objects_.end() ? nullptr : found->second;
}

std::shared_ptr<Resource> ResourceTable::take(Rid rid) {
  std::lock_guard lock(mutex_);
  auto found = objects_.find(rid);
  if (found == objects_.end()) return nullptr;
  // Moved out first, because erase destroys the map node.
  auto object = std::move(found->second);
  objects_.erase(found);
  return object;
}

}  // namespace tenquill::bridge
