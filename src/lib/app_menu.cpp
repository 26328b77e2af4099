#include "lib/app_menu.hpp"

#include <string>

#include "bridge/predefined_items.hpp"

namespace tenquill::lib {
namespace {

using platform::MenuItem;
using platform::MenuItemKind;
using platform::PredefinedAction;

// The system's item for `action`, with its standard text and accelerator.
MenuItem standard(PredefinedAction action, std::string id, std::string_view product_name = {}) {
  const bridge::PredefinedItem& entry = bridge::predefined_item(action);
  MenuItem item;
  item.kind = MenuItemKind::predefined;
  item.action = action;
  item.id = "predefined:" + std::move(id);
  item.text = bridge::predefined_text(entry, product_name);
  // An entry without an accelerator leaves the item's field at its default.
  if (!entry.accelerator.empty()) item.accelerator = std::string(entry.accelerator);
  return item;
}

// separator("1") gets the identifier "predefined:separator-1". The numbers run on across submenus,
// so a new separator needs an unused one.
MenuItem separator(std::string id) { return standard(PredefinedAction::separator, "separator-" + std::move(id)); }

MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> children) {
  MenuItem item;
  item.kind = MenuItemKind::submenu;
  item.id = "submenu:" + std::move(id);
  item.text = std::move(text);
  item.children = std::move(children);
  return item;
}

}  // namespace

platform::Menu standard_application_menu(std::string_view product_name) {
  std::string name(product_name);
  platform::Menu menu;
  menu.id = "app-menu";
  menu.items = {
      submenu("app", name,
              {standard(PredefinedAction::about, "about", name), separator("1"),
               standard(PredefinedAction::services, "services"), separator("2"),
               standard(PredefinedAction::hide, "hide", name), standard(PredefinedAction::hide_others, "hide-others"),
               separator("3"), standard(PredefinedAction::quit, "quit", name)}),
      submenu("file", "File", {standard(PredefinedAction::close_window, "close-window")}),
      submenu("edit", "Edit",
              {standard(PredefinedAction::undo, "undo"), standard(PredefinedAction::redo, "redo"), separator("4"),
               standard(PredefinedAction::cut, "cut"), standard(PredefinedAction::copy, "copy"),
               standard(PredefinedAction::paste, "paste"), standard(PredefinedAction::select_all, "select-all")}),
      submenu("view", "View", {standard(PredefinedAction::fullscreen, "fullscreen")}),
      submenu("window", "Window",
              {standard(PredefinedAction::minimize, "minimize"), standard(PredefinedAction::maximize, "maximize"),
               separator("5"), standard(PredefinedAction::close_window, "close-window-2")}),
      submenu("help", "Help", {}),
  };
  return menu;
}

}  // namespace tenquill::lib
