/*
 * Matches grants against a call's origin and labels, and grows the list that collects them.
 */
#include "config/acl_types.hpp"

namespace tenquill::config {

bool ExecutionContext::matches(const Origin& origin) const {
  if (remote == nullptr) return origin.is_local();
  return !origin.is_local() && origin.url != nullptr && remote->pattern.test(*origin.url);
}

bool GrantEntry::applies_to(std::string_view window_label, std::string_view webview_label) const {
  if (webviews != nullptr) {
    for (const support::GlobPattern& pattern : *webviews) {
      if (pattern.matches(webview_label)) return true;
    }
  }
  if (windows != nullptr) {
    for (const support::GlobPattern& pattern : *windows) {
      if (pattern.matches(window_label)) return true;
    }
  }
  return false;
}

void GrantList::push_back(const GrantEntry* entry) {
  if (size_ < kInlineCapacity) {
    inline_[size_++] = entry;
    return;
  }
  // On the fifth push the four inline pointers are copied over first, so data() can return one
  // contiguous array in the original order. Later pushes only append.
  if (size_ == kInlineCapacity) overflow_.assign(inline_.begin(), inline_.end());
  overflow_.push_back(entry);
  ++size_;
}

}  // namespace tenquill::config
