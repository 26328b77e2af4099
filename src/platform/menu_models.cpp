/*
 * Stores menus by value and finds them by window label or role, so an update walks the application
 * menu and then each window's menu, changing every item whose id matches.
 */
#include "platform/menu_models.hpp"

namespace tenquill::platform {

bool update_menu_items(std::vector<MenuItem>& items, const MenuItem& update) {
  bool found = false;
  for (auto& item : items) {
    if (item.id == update.id) {
      item.text = update.text;
      item.enabled = update.enabled;
      item.checked = update.checked;
      item.accelerator = update.accelerator;
      item.icon = update.icon;
      found = true;
    }
    // The recursive call stands before `||` because short-circuiting would skip the children once
    // `found` is true, and a duplicate id deeper down would keep its old state.
    found = update_menu_items(item.children, update) || found;
  }
  return found;
}

void MenuModels::set_window_menu(const std::string& window_label, const std::shared_ptr<const Menu>& menu) {
  if (menu) {
    // Copies the menu, so later item updates change this model and not the caller's shared one.
    window_menus_[window_label] = *menu;
  } else {
    window_menus_.erase(window_label);
  }
}

std::optional<Menu> MenuModels::window_menu(const std::string& window_label) const {
  auto found = window_menus_.find(window_label);
  if (found == window_menus_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> MenuModels::submenu_for(AppSubmenuRole role) const {
  auto found = submenu_roles_.find(role);
  if (found == submenu_roles_.end()) return std::nullopt;
  return found->second;
}

void MenuModels::update_item(const MenuItem& item) {
  if (application_menu_) update_menu_items(application_menu_->items, item);
  for (auto& [label, menu] : window_menus_) update_menu_items(menu.items, item);
}

}  // namespace tenquill::platform
