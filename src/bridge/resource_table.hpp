// The per-process table of objects the page created: images, menus, menu items and
// tray icons, each under a resource identifier (rid) that stays valid until the page
// closes it. Commands look objects up by rid and kind; a rid that names nothing, or
// an object of another kind, is refused with one text. Thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tenquill::bridge {

class App;

enum class ResourceKind { image, menu, menu_item, predefined, submenu, check, icon, tray };

using Rid = std::uint32_t;

// "The resource id {} is invalid."
std::string invalid_rid_text(Rid rid);

class Resource {
 public:
  virtual ~Resource() = default;
  virtual ResourceKind kind() const = 0;
  // Main thread, when the page closes the rid; the object may live on elsewhere (an
  // item inside a menu), so only what the rid alone stands for is undone here.
  virtual void on_close(App& /*app*/) {}
};

class ResourceTable {
 public:
  // Stores the object under a new rid. Rids start at 1 and are never reused. `owner`
  // is the label of the web view whose page made it; empty for the shell's own.
  Rid add(std::shared_ptr<Resource> object, std::string owner = {});

  // The object under `rid` when it is of one of `kinds`.
  template <typename T>
  support::Result<std::shared_ptr<T>> get(Rid rid, std::initializer_list<ResourceKind> kinds) const {
    auto found = find(rid);
    if (!found) return support::Error{invalid_rid_text(rid)};
    for (ResourceKind kind : kinds) {
      if (found->kind() == kind) {
        if (auto typed = std::dynamic_pointer_cast<T>(found)) return typed;
      }
    }
    return support::Error{invalid_rid_text(rid)};
  }

  std::shared_ptr<Resource> find(Rid rid) const;
  bool contains(Rid rid) const { return find(rid) != nullptr; }
  // Takes the object out of the table; null when the rid names nothing.
  std::shared_ptr<Resource> take(Rid rid);
  // Takes out every object the page of `owner` made, in rid order.
  std::vector<std::shared_ptr<Resource>> take_owned_by(const std::string& owner);

 private:
  mutable std::mutex mutex_;  // guards next_rid_, objects_
  Rid next_rid_ = 1;
  struct Entry {
    std::shared_ptr<Resource> object;
    std::string owner;
  };
  std::map<Rid, Entry> objects_;
};

}  // namespace tenquill::bridge
