// The tray icon of the desktop backend: an AyatanaAppIndicator, which the panel sees
// as a StatusNotifierItem with its menu exported over D-Bus (dbusmenu). The icon is
// written as a PNG into a private folder (mode 0700) that lives as long as the icon,
// inside the icon's temporary folder when one is set. The tooltip becomes the
// indicator's title, the title its label, visibility its status (active or passive).
//
// What an indicator cannot do, and how the icon answers:
// - It produces no pointer events: the panel opens the menu on any click, left or
//   right, and tells the application nothing else, so no tray event is ever emitted.
//   For the same reason the menu cannot be kept off the left button: turning
//   menu-on-left-click off is an error, turning it on changes nothing. An icon created
//   with it off is still created (the icon matters more than the button), and the
//   panel opens its menu on either button.
// - Template images are a menu-bar notion (a monochrome mask the system tints); the
//   panel draws the image as given, so the template flag is kept and changes nothing.
// - Menu accelerators are not shown: the panel shows only accelerators bound to an
//   accelerator group, and a tray menu has no window to bind them to.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/platform.hpp"

typedef struct _AppIndicator AppIndicator;

namespace tenquill::platform::gtk {

// An activated item: its id and, for a predefined item, the action to run. Main thread.
using MenuActivation = std::function<void(const std::string& id, PredefinedAction action)>;

// Builds a GtkMenu from the menu model: plain, check, icon, predefined and submenu
// items and separators. Activations call `on_activate`, on the main thread; a check
// item's state is the model's, changed only through `update_gtk_menu_items`.
// The menu is returned with a reference the caller owns.
GtkWidget* build_gtk_menu(const Menu& menu, MenuActivation on_activate);

// Changes, in place, every item of `menu` (submenus included) whose id is `item.id`:
// text, enabled state, check state and icon. Activations are not triggered. Returns
// whether any item had the id.
bool update_gtk_menu_items(GtkWidget* menu, const MenuItem& item);

// Main thread only.
class IndicatorTray final : public TrayIcon {
 public:
  // Errors: "cannot create a private folder for the icon: {reason}", the PNG writer's.
  static support::Result<std::shared_ptr<IndicatorTray>> create(const TraySpec& spec, MenuActivation on_menu);
  ~IndicatorTray() override;

  // Takes the indicator off the bus and deletes its icon files.
  void remove();
  // The native menu, for in-place item updates; null once removed.
  GtkWidget* menu_widget() const { return menu_; }

 protected:
  support::Status do_apply(const TraySpec& next, TrayField changed) override;

 private:
  IndicatorTray(std::string id, MenuActivation on_menu) : TrayIcon(std::move(id)), on_menu_(std::move(on_menu)) {}

  // Writes `icon` into a new private folder under `parent` (the system's temporary
  // folder when absent) and shows it; the previous files go once the new ones exist.
  support::Status show_icon(const Image& icon, const std::optional<std::string>& parent,
                            const std::optional<std::string>& tooltip);
  void clear_icon();
  void delete_icon_files();
  void set_menu_widget(const std::shared_ptr<const Menu>& menu);

  MenuActivation on_menu_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string folder_;
  std::string icon_path_;
  std::string icon_name_;     // the shown icon's name in folder_, empty without one
  unsigned icon_serial_ = 0;  // a new icon name per image, so that panels do not show a cached one
};

}  // namespace tenquill::platform::gtk
