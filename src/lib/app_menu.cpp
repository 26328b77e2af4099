#include "lib/app_menu.hpp"

#include <string>

namespace tenquill::lib {
namespace {

using platform::MenuItem;
using platform::MenuItemKind;
using platform::PredefinedAction;

MenuItem standard(PredefinedAction action, std::string id, std::string text, std::optional<std::string> accelerator = {}) {
  MenuItem item;
  item.kind = MenuItemKind::predefined;
  item.action = action;
  item.id = "predefined:" + std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem separator(std::string id) { return standard(PredefinedAction::separator, "separator-" + std::move(id), ""); }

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
              {standard(PredefinedAction::about, "about", "About " + name), separator("1"),
               standard(PredefinedAction::services, "services", "Services"), separator("2"),
               standard(PredefinedAction::hide, "hide", "Hide " + name, "CmdOrCtrl+H"),
               standard(PredefinedAction::hide_others, "hide-others", "Hide Others", "Alt+CmdOrCtrl+H"), separator("3"),
               standard(PredefinedAction::quit, "quit", "Quit " + name, "CmdOrCtrl+Q")}),
      submenu("file", "File", {standard(PredefinedAction::close_window, "close-window", "Close Window", "CmdOrCtrl+W")}),
      submenu("edit", "Edit",
              {standard(PredefinedAction::undo, "undo", "Undo", "CmdOrCtrl+Z"),
               standard(PredefinedAction::redo, "redo", "Redo", "Shift+CmdOrCtrl+Z"), separator("4"),
               standard(PredefinedAction::cut, "cut", "Cut", "CmdOrCtrl+X"),
               standard(PredefinedAction::copy, "copy", "Copy", "CmdOrCtrl+C"),
               standard(PredefinedAction::paste, "paste", "Paste", "CmdOrCtrl+V"),
               standard(PredefinedAction::select_all, "select-all", "Select All", "CmdOrCtrl+A")}),
      submenu("view", "View", {standard(PredefinedAction::fullscreen, "fullscreen", "Enter Full Screen", "Ctrl+CmdOrCtrl+F")}),
      submenu("window", "Window",
              {standard(PredefinedAction::minimize, "minimize", "Minimize", "CmdOrCtrl+M"),
               standard(PredefinedAction::maximize, "maximize", "Zoom"), separator("5"),
               standard(PredefinedAction::close_window, "close-window-2", "Close Window", "CmdOrCtrl+W")}),
      submenu("help", "Help", {}),
  };
  return menu;
}

}  // namespace tenquill::lib
