#include "platform/gtk/indicator_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/gtk/png_writer.hpp"

namespace tenquill::platform::gtk {
namespace {

constexpr const char* kIconName = "tray-icon";

struct Activation {
  std::string id;
  std::function<void(const std::string&)> on_activate;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto& activation = *static_cast<Activation*>(data);
  auto on_activate = activation.on_activate;  // the handler may rebuild the menu
  if (on_activate) on_activate(activation.id);
}

void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items,
               const std::function<void(const std::string&)>& on_activate) {
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.kind == MenuItemKind::predefined && item.action == PredefinedAction::separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      // A plain label: an underscore in a text is a character, not a mnemonic.
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (item.kind == MenuItemKind::submenu) {
        GtkWidget* submenu = gtk_menu_new();
        fill_menu(GTK_MENU_SHELL(submenu), item.children, on_activate);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
      } else {
        auto* activation = new Activation{item.id, on_activate};
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), activation,
                              [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
                              GConnectFlags{});
      }
    }
    gtk_menu_shell_append(shell, widget);
  }
}

std::string indicator_id_text(const std::string& id) { return id.empty() ? std::string("tray") : id; }

}  // namespace

GtkWidget* build_gtk_menu(const Menu& menu, std::function<void(const std::string&)> on_activate) {
  GtkWidget* widget = gtk_menu_new();
  g_object_ref_sink(widget);
  fill_menu(GTK_MENU_SHELL(widget), menu.items, on_activate);
  gtk_widget_show_all(widget);
  return widget;
}

support::Result<std::shared_ptr<IndicatorTray>> IndicatorTray::create(const TraySpec& spec,
                                                                      std::function<void(const std::string&)> on_menu) {
  std::shared_ptr<IndicatorTray> tray(new IndicatorTray(spec.id));
  if (spec.icon) {
    std::string pattern = std::string(g_get_tmp_dir()) + "/tenquill-tray-XXXXXX";
    // mkdtemp creates the folder with mode 0700: the icon is nobody else's to replace.
    if (mkdtemp(pattern.data()) == nullptr) {
      int code = errno;
      return support::Error::from_errno(std::string("cannot create a private folder for the icon: ") +
                                            std::strerror(code),
                                        code);
    }
    tray->folder_ = pattern;
    tray->icon_path_ = tray->folder_ + "/" + kIconName + ".png";
    if (auto written = write_png(tray->icon_path_, *spec.icon); !written) {
      tray->remove();
      return std::move(written).take_error();
    }
  }
  tray->indicator_ = app_indicator_new(indicator_id_text(spec.id).c_str(), spec.icon ? kIconName : "",
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->folder_.empty()) {
    app_indicator_set_icon_theme_path(tray->indicator_, tray->folder_.c_str());
    app_indicator_set_icon_full(tray->indicator_, kIconName, spec.tooltip.value_or("").c_str());
  }
  if (spec.tooltip) app_indicator_set_title(tray->indicator_, spec.tooltip->c_str());
  if (spec.title) app_indicator_set_label(tray->indicator_, spec.title->c_str(), spec.title->c_str());
  // A panel shows an indicator only with a menu; an empty one stands in for none.
  tray->menu_ = build_gtk_menu(spec.menu ? *spec.menu : Menu{}, std::move(on_menu));
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

void IndicatorTray::remove() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);  // unexports the item and its menu
    indicator_ = nullptr;
    // The bus writes on a thread of its own: send what is still queued (the item's
    // removal, replies to the panel) before the process ends.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
    menu_ = nullptr;
  }
  if (!icon_path_.empty()) unlink(icon_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
  icon_path_.clear();
  folder_.clear();
}

IndicatorTray::~IndicatorTray() {
  // Removal happens on the main thread through the window host; a tray dropped without
  // it (a failed creation) has only files left to clean up, which any thread may do.
  if (!icon_path_.empty()) unlink(icon_path_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

}  // namespace tenquill::platform::gtk
