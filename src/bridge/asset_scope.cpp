/*
 * Keeps admitted paths in a mutex-guarded set and compares them as exact text, so another spelling
 * of an admitted path is not allowed.
 */
#include "bridge/asset_scope.hpp"

namespace tenquill::bridge {

void AssetScope::admit(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  paths_.insert(paths.begin(), paths.end());
}

bool AssetScope::allows(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.find(path) != paths_.end();
}

}  // namespace tenquill::bridge
