// The standard application menu's actions as keyboard shortcuts of each window, in the
// form a Linux desktop gives them: Ctrl+Q quits, Ctrl+W closes the window and F11
// toggles full screen. No menu bar is drawn, so these keep the actions within reach
// (Ctrl+Q is the way to quit on a desktop that shows no tray icon). The Edit actions
// stay the web view's own keys.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

struct LinuxAccelerator {
  guint keyval = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// The Linux form of a predefined action's shortcut; none for actions that have none
// here (About, Hide, the Edit actions...).
std::optional<LinuxAccelerator> linux_accelerator(PredefinedAction action);

// A menu item the shortcuts activate: its id and action.
struct MenuShortcut {
  std::string item_id;
  PredefinedAction action = PredefinedAction::none;
};

// The items of `menu`, at any depth, whose action has a Linux shortcut, the first item
// of each action only. Pure.
std::vector<MenuShortcut> menu_shortcuts(const Menu& menu);

// Main thread. A new accelerator group with `shortcuts`; each press calls `activate`
// with its item. The caller owns the group's reference.
GtkAccelGroup* build_accel_group(const std::vector<MenuShortcut>& shortcuts,
                                 std::function<void(const MenuShortcut&)> activate);

}  // namespace tenquill::platform::gtk
