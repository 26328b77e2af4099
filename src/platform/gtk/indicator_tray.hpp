// The tray icon of the desktop backend: an AyatanaAppIndicator, which the panel sees
// as a StatusNotifierItem with its menu exported over D-Bus. The icon is written as a
// PNG into a private folder (mode 0700) that lives as long as the icon. The tooltip
// becomes the indicator's title.
//
// An indicator always opens its menu on a click, left or right: that is what the
// panel does with it, so both menu-on-click settings are served by the panel itself
// and the icon produces no click events of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "platform/platform.hpp"

typedef struct _AppIndicator AppIndicator;

namespace tenquill::platform::gtk {

// Builds a GtkMenu from the menu model; activations call `on_activate` with the item
// id, on the main thread. The menu is returned with a reference the caller owns.
GtkWidget* build_gtk_menu(const Menu& menu, std::function<void(const std::string&)> on_activate);

// Main thread only.
class IndicatorTray final : public TrayIcon {
 public:
  // Errors: "cannot create a private folder for the icon: {reason}", the PNG writer's.
  static support::Result<std::shared_ptr<IndicatorTray>> create(const TraySpec& spec,
                                                                std::function<void(const std::string&)> on_menu);
  ~IndicatorTray() override;

  // Takes the indicator off the bus and deletes its icon files.
  void remove();
  const std::string& icon_folder() const { return folder_; }

 private:
  explicit IndicatorTray(std::string id) : TrayIcon(std::move(id)) {}

  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  std::string folder_;
  std::string icon_path_;
};

}  // namespace tenquill::platform::gtk
