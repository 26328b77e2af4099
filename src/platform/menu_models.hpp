// The menus a backend keeps as models without drawing them: the application menu, each
// window's menu and the submenus named for the system's roles. Neither the desktop
// backend (where a page's window shows no menu bar) nor the headless one draws them,
// but both answer for them and update their items in place.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_types.hpp"

namespace tenquill::platform {

// Gives every item with the id of `update`, at any depth, the state of `update` (text,
// enabled, checked, accelerator, icon); returns whether any item had that id.
bool update_menu_items(std::vector<MenuItem>& items, const MenuItem& update);

// Main thread only, like the backend hooks that hold it.
class MenuModels {
 public:
  void set_application_menu(const Menu& menu) { application_menu_ = menu; }
  const std::optional<Menu>& application_menu() const { return application_menu_; }

  // No menu removes the window's menu.
  void set_window_menu(const std::string& window_label, const std::shared_ptr<const Menu>& menu);
  std::optional<Menu> window_menu(const std::string& window_label) const;

  void set_submenu_role(AppSubmenuRole role, const std::string& submenu_id) { submenu_roles_[role] = submenu_id; }
  std::optional<std::string> submenu_for(AppSubmenuRole role) const;

  // Updates the item in every menu kept here.
  void update_item(const MenuItem& item);

 private:
  std::optional<Menu> application_menu_;
  std::map<std::string, Menu> window_menus_;  // by window label
  std::map<AppSubmenuRole, std::string> submenu_roles_;
};

}  // namespace tenquill::platform
