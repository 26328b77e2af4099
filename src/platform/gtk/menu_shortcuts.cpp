#include "platform/gtk/menu_shortcuts.hpp"

#include <algorithm>
#include <memory>

#include "support/entry_guard.hpp"

namespace tenquill::platform::gtk {
namespace {

void collect(const std::vector<MenuItem>& items, std::vector<MenuShortcut>& found) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItemKind::submenu) {
      collect(item.children, found);
      continue;
    }
    if (item.kind != MenuItemKind::predefined || !linux_accelerator(item.action)) continue;
    bool taken =
        std::any_of(found.begin(), found.end(), [&](const MenuShortcut& s) { return s.action == item.action; });
    if (!taken) found.push_back(MenuShortcut{item.id, item.action});
  }
}

struct Binding {
  MenuShortcut shortcut;
  std::function<void(const MenuShortcut&)> activate;
};

void forget_binding(gpointer data, GClosure*) { delete static_cast<Binding*>(data); }

gboolean on_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* binding = static_cast<Binding*>(data);
  binding->activate(binding->shortcut);
  // TRUE tells GTK that the key press is handled, so it looks no further.
  return TRUE;
}

}  // namespace

std::optional<LinuxAccelerator> linux_accelerator(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::quit: return LinuxAccelerator{GDK_KEY_q, GDK_CONTROL_MASK};
    case PredefinedAction::close_window: return LinuxAccelerator{GDK_KEY_w, GDK_CONTROL_MASK};
    case PredefinedAction::fullscreen: return LinuxAccelerator{GDK_KEY_F11, GdkModifierType(0)};
    default: return std::nullopt;
  }
}

std::vector<MenuShortcut> menu_shortcuts(const Menu& menu) {
  std::vector<MenuShortcut> found;
  collect(menu.items, found);
  return found;
}

GtkAccelGroup* build_accel_group(const std::vector<MenuShortcut>& shortcuts,
                                 std::function<void(const MenuShortcut&)> activate) {
  GtkAccelGroup* group = gtk_accel_group_new();
  for (const MenuShortcut& shortcut : shortcuts) {
    auto accelerator = linux_accelerator(shortcut.action);
    if (!accelerator) continue;
    // The closure owns its binding and frees it with the group.
    auto* binding = new Binding{shortcut, activate};
    GClosure* closure = g_cclosure_new(G_CALLBACK((support::c_entry<"menu accelerator", &on_accelerator>)), binding,
                                       support::c_entry<"menu accelerator freed", &forget_binding>);
    gtk_accel_group_connect(group, accelerator->keyval, accelerator->modifiers, GTK_ACCEL_VISIBLE, closure);
  }
  return group;
}

}  // namespace tenquill::platform::gtk
