#include "platform/gtk/indicator_tray.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/gtk/png_writer.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::gtk {

using support::Error;
using support::Status;

namespace {

constexpr const char* kIconNamePrefix = "tray-icon-";
constexpr const char* kItemIdKey = "tenquill-menu-item-id";
constexpr const char* kHandlerKey = "tenquill-menu-item-handler";
constexpr int kMenuIconPixels = 16;  // the height GTK and the panels draw menu icons at

struct Activation {
  std::string id;
  PredefinedAction action;
  MenuActivation on_activate;
};

// Where no status-notifier host runs (a desktop without a panel that shows indicators),
// the indicator library would stand in an old-style status icon: on X11 a lone window
// nobody embeds, on Wayland only warnings. Instead the item stays on the bus, unseen,
// and appears by itself once a host registers; the user hears once how to get a hidden
// window back.
GtkStatusIcon* no_status_icon(AppIndicator*) {
  static bool told = false;
  if (!told) {
    told = true;
    support::log_error(
        "no status-notifier host is present: the tray icon is not shown until a panel that shows indicators runs; "
        "a window hidden by closing it comes back when tenquill is started again");
  }
  return nullptr;
}

// Main thread, before the first indicator: the class keeps the hook for the process's life.
void without_status_icon_fallback() {
  static bool done = false;
  if (done) return;
  done = true;
  auto* indicator_class = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
  indicator_class->fallback = no_status_icon;
  indicator_class->unfallback = nullptr;  // there is never a status icon to take back
}

gulong activation_handler(GtkWidget* widget) {
  return static_cast<gulong>(reinterpret_cast<guintptr>(g_object_get_data(G_OBJECT(widget), kHandlerKey)));
}

// Sets a check item's state without reporting an activation.
void set_check_state(GtkWidget* widget, bool checked) {
  GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(widget);
  if (gtk_check_menu_item_get_active(check) == static_cast<gboolean>(checked)) return;
  gulong handler = activation_handler(widget);
  if (handler != 0) g_signal_handler_block(widget, handler);
  gtk_check_menu_item_set_active(check, checked);  // activates the item: hence the block
  if (handler != 0) g_signal_handler_unblock(widget, handler);
}

void forget_activation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

// The menu replaced by a newer one, once the emission that replaced it has ended.
gboolean destroy_old_menu(gpointer data) {
  auto* old = static_cast<GtkWidget*>(data);
  gtk_widget_destroy(old);
  g_object_unref(old);
  return G_SOURCE_REMOVE;
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto& activation = *static_cast<Activation*>(data);
  // GTK has flipped a check item already; the model owns the state and sends it back
  // through an update once it has flipped it itself.
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    set_check_state(GTK_WIDGET(widget), !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)));
  }
  auto on_activate = activation.on_activate;  // the handler may rebuild the menu
  if (on_activate) on_activate(activation.id, activation.action);
}

GtkWidget* icon_widget(const std::optional<Image>& icon) {
  if (!icon || icon->width == 0 || icon->height == 0 ||
      icon->rgba.size() != static_cast<std::size_t>(icon->width) * icon->height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
  GdkPixbuf* full = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                              static_cast<int>(icon->height), static_cast<int>(icon->width) * 4);
  g_bytes_unref(bytes);
  int height = kMenuIconPixels;
  int width = std::max(1, static_cast<int>(icon->width * kMenuIconPixels / icon->height));
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, width, height, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  GtkWidget* image = gtk_image_new_from_pixbuf(scaled);
  g_object_unref(scaled);
  return image;
}

// The panel's menu protocol reads item icons from GtkImageMenuItem only, which GTK 3
// deprecates without a replacement that the protocol understands.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
GtkWidget* new_icon_item(const MenuItem& item) {
  GtkWidget* widget = gtk_image_menu_item_new_with_label(item.text.c_str());
  gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
  if (GtkWidget* image = icon_widget(item.icon)) gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), image);
  return widget;
}

void set_item_icon(GtkWidget* widget, const std::optional<Image>& icon) {
  if (!GTK_IS_IMAGE_MENU_ITEM(widget)) return;
  gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), icon_widget(icon));
}
#pragma GCC diagnostic pop

void fill_menu(GtkMenuShell* shell, const std::vector<MenuItem>& items, const MenuActivation& on_activate) {
  for (const MenuItem& item : items) {
    GtkWidget* widget = nullptr;
    if (item.kind == MenuItemKind::predefined && item.action == PredefinedAction::separator) {
      widget = gtk_separator_menu_item_new();
      gtk_menu_shell_append(shell, widget);
      continue;
    }
    // Plain labels: an underscore in a text is a character, not a mnemonic.
    if (item.kind == MenuItemKind::check) {
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);  // before the handler exists
    } else if (item.kind == MenuItemKind::icon) {
      widget = new_icon_item(item);
    } else {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
    if (item.kind == MenuItemKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      fill_menu(GTK_MENU_SHELL(submenu), item.children, on_activate);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    } else {
      auto* activation = new Activation{item.id, item.action, on_activate};
      gulong handler = g_signal_connect_data(
          widget, "activate", G_CALLBACK((support::c_entry<"menu item activate", &on_item_activate>)), activation,
          support::c_entry<"menu item freed", &forget_activation>, GConnectFlags{});
      g_object_set_data(G_OBJECT(widget), kHandlerKey, reinterpret_cast<gpointer>(static_cast<guintptr>(handler)));
    }
    gtk_menu_shell_append(shell, widget);
  }
}

std::string indicator_id_text(const std::string& id) { return id.empty() ? std::string("tray") : id; }

void delete_folder(const std::string& folder, const std::string& file) {
  if (!file.empty()) unlink(file.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
}

}  // namespace

GtkWidget* build_gtk_menu(const Menu& menu, MenuActivation on_activate) {
  GtkWidget* widget = gtk_menu_new();
  g_object_ref_sink(widget);
  fill_menu(GTK_MENU_SHELL(widget), menu.items, on_activate);
  gtk_widget_show_all(widget);
  return widget;
}

bool update_gtk_menu_items(GtkWidget* menu, const MenuItem& item) {
  bool found = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* child = children; child != nullptr; child = child->next) {
    auto* widget = static_cast<GtkWidget*>(child->data);
    if (!GTK_IS_MENU_ITEM(widget)) continue;
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), kItemIdKey));
    if (id != nullptr && item.id == id) {
      found = true;
      gtk_menu_item_set_label(GTK_MENU_ITEM(widget), item.text.c_str());
      gtk_widget_set_sensitive(widget, item.enabled);
      if (GTK_IS_CHECK_MENU_ITEM(widget)) set_check_state(widget, item.checked);
      set_item_icon(widget, item.icon);
    }
    if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) {
      found = update_gtk_menu_items(submenu, item) || found;
    }
  }
  g_list_free(children);
  return found;
}

support::Result<std::shared_ptr<IndicatorTray>> IndicatorTray::create(const TraySpec& spec, MenuActivation on_menu) {
  std::shared_ptr<IndicatorTray> tray(new IndicatorTray(spec.id, std::move(on_menu)));
  without_status_icon_fallback();
  tray->indicator_ =
      app_indicator_new(indicator_id_text(spec.id).c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (spec.icon) {
    if (auto shown = tray->show_icon(*spec.icon, spec.temp_dir_path, spec.tooltip); !shown) {
      tray->remove();
      return std::move(shown).take_error();
    }
  }
  if (spec.tooltip) app_indicator_set_title(tray->indicator_, spec.tooltip->c_str());
  if (spec.title) app_indicator_set_label(tray->indicator_, spec.title->c_str(), spec.title->c_str());
  // A panel shows an indicator only with a menu; an empty one stands in for none.
  tray->set_menu_widget(spec.menu);
  app_indicator_set_status(tray->indicator_, spec.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return tray;
}

Status IndicatorTray::show_icon(const Image& icon, const std::optional<std::string>& parent,
                                const std::optional<std::string>& tooltip) {
  std::string pattern = parent.value_or(g_get_tmp_dir()) + "/tenquill-tray-XXXXXX";
  // mkdtemp creates the folder with mode 0700: the icon is nobody else's to replace.
  if (mkdtemp(pattern.data()) == nullptr) {
    int code = errno;
    return Error::from_errno(std::string("cannot create a private folder for the icon: ") + std::strerror(code), code);
  }
  std::string name = kIconNamePrefix + std::to_string(++icon_serial_);
  std::string path = pattern + "/" + name + ".png";
  if (auto written = write_png(pattern, name + ".png", icon); !written) {
    delete_folder(pattern, path);
    return written;
  }
  app_indicator_set_icon_theme_path(indicator_, pattern.c_str());
  app_indicator_set_icon_full(indicator_, name.c_str(), tooltip.value_or("").c_str());
  delete_icon_files();
  folder_ = std::move(pattern);
  icon_path_ = std::move(path);
  icon_name_ = std::move(name);
  return {};
}

void IndicatorTray::clear_icon() {
  app_indicator_set_icon_full(indicator_, "", "");
  delete_icon_files();
}

void IndicatorTray::delete_icon_files() {
  delete_folder(folder_, icon_path_);
  icon_path_.clear();
  icon_name_.clear();
  folder_.clear();
}

void IndicatorTray::set_menu_widget(const std::shared_ptr<const Menu>& menu) {
  GtkWidget* previous = menu_;
  menu_ = build_gtk_menu(menu ? *menu : Menu{}, on_menu_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  if (previous != nullptr) {
    // The change may come from inside one of the old menu's activations: let that
    // emission end before the widgets go.
    g_idle_add(support::c_entry<"old tray menu destroy", &destroy_old_menu>, previous);
  }
}

Status IndicatorTray::do_apply(const TraySpec& next, TrayField changed) {
  if (indicator_ == nullptr) return Error{"the tray icon was removed"};
  switch (changed) {
    case TrayField::icon:
      if (!next.icon) {
        clear_icon();
        return {};
      }
      return show_icon(*next.icon, next.temp_dir_path, next.tooltip);
    case TrayField::icon_is_template: return {};  // the panel draws the image as given; see the header
    case TrayField::menu: set_menu_widget(next.menu); return {};
    case TrayField::tooltip:
      // The panel shows the tooltip from the title, hosts that read the icon's
      // description show that too: both follow it.
      app_indicator_set_title(indicator_, next.tooltip.value_or("").c_str());
      if (!icon_name_.empty())
        app_indicator_set_icon_full(indicator_, icon_name_.c_str(), next.tooltip.value_or("").c_str());
      return {};
    case TrayField::title:
      app_indicator_set_label(indicator_, next.title.value_or("").c_str(), next.title.value_or("").c_str());
      return {};
    case TrayField::visible:
      app_indicator_set_status(indicator_, next.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
      return {};
    case TrayField::menu_on_left_click:
      if (next.menu_on_left_click) return {};
      return Error{"the panel opens an indicator's menu on every click; it cannot keep the left button from it"};
    case TrayField::temp_dir_path:
      // The icon's files move into the new folder.
      if (spec().icon) return show_icon(*spec().icon, next.temp_dir_path, next.tooltip);
      return {};
  }
  return {};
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
  delete_icon_files();
}

IndicatorTray::~IndicatorTray() {
  // Removal happens on the main thread through the window host; a tray dropped without
  // it (a failed creation) has only files left to clean up, which any thread may do.
  delete_folder(folder_, icon_path_);
}

}  // namespace tenquill::platform::gtk
