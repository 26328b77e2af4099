#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>
// Each windowing backend's own calls exist only where GTK was built with it.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would hide support::Status
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cstdlib>

#include "platform/gtk/gdk_geometry.hpp"
#include "platform/gtk/gtk_shell_window.hpp"
#include "platform/gtk/indicator_tray.hpp"
#include "platform/gtk/menu_shortcuts.hpp"
#include "platform/gtk/script_worlds.hpp"
#include "platform/gtk/session_environment.hpp"
#include "support/embedded_resources.hpp"
#include "support/entry_guard.hpp"
#include "support/json.hpp"
#include "support/log.hpp"
#include "support/process_info.hpp"

namespace tenquill::platform::gtk {

using support::Error;
using support::Result;
using support::Status;

namespace {

// The desktop's title-bar double click, as its GTK settings name it. Main thread, once
// the toolkit has a display.
std::string titlebar_double_click_setting() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return {};
  gchar* value = nullptr;
  g_object_get(settings, "gtk-titlebar-double-click", &value, nullptr);
  std::string setting = value != nullptr ? value : "";
  g_free(value);
  return setting;
}

}  // namespace

GtkPlatform::GtkPlatform() : workspace_(launcher_) {
  // First of all: before the toolkit or the engine has read the environment, and while
  // start-up runs no other thread that could read it meanwhile.
  for (const char* name : kInspectorServerVariables) g_unsetenv(name);
  // Read before the toolkit opens its display, which takes these from the environment.
  launch_token_ = activation_token_from_environment(g_getenv("XDG_ACTIVATION_TOKEN"), g_getenv("DESKTOP_STARTUP_ID"));
  if (const char* backends =
          allowed_gdk_backends(g_getenv("GDK_BACKEND"), g_getenv("WAYLAND_DISPLAY"), g_getenv("DISPLAY"))) {
    gdk_set_allowed_backends(backends);
  }
  display_ready_ = gtk_init_check(nullptr, nullptr) != FALSE;
  facts_ = linux_facts(display_ready_ ? titlebar_double_click_setting() : std::string{});
  // This launch's token is used up by its own first window or handed to the running
  // shell; the programs the shell starts must not present themselves with it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  g_unsetenv("DESKTOP_STARTUP_ID");
  // A Wayland compositor gives keys to the focused client only: the desktop portal binds
  // global shortcuts there. X11 grabs serve an X11 display, and report what is missing
  // when there is no display at all.
  bool wayland = false;
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  wayland = display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
#endif
  if (wayland) {
    hot_keys_ = std::make_unique<freedesktop::PortalHotKeys>(loop_);
  } else {
    hot_keys_ = std::make_unique<X11HotKeys>(loop_);
  }
  router_ = std::make_unique<SchemeRouter>(loop_);
  appearance_ = std::make_unique<DesktopAppearance>([this](Theme theme) {
    WindowEvent changed(WindowEventKind::theme_changed);
    changed.theme = theme;
    for (const auto& window : windows()) window_event(*window, changed);
  });
}

GtkPlatform::~GtkPlatform() {
  for (const auto& [id, source] : timers_) g_source_remove(source);
  timers_.clear();
  if (network_ != nullptr) g_signal_handlers_disconnect_by_data(network_, this);
  for (GtkWidget* popup : popups_) {
    gtk_widget_destroy(popup);
    g_object_unref(popup);
  }
  popups_.clear();
  release_all();  // a no-op once the shell released everything itself
  appearance_.reset();
  router_.reset();
  hot_keys_.reset();
}

void GtkPlatform::set_application_identity(const std::string& identifier, const std::string& name) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  g_set_prgname(identifier.c_str());
  gdk_set_program_class(identifier.c_str());
  g_set_application_name(name.c_str());
  notifications_.set_desktop_entry(identifier);
}

GtkWidget* GtkPlatform::toplevel_of(const std::string& label) const {
  auto window = window_by_label(label);
  if (!window || window->is_destroyed()) return nullptr;
  return static_cast<GtkShellWindow&>(*window).widget();
}

void GtkPlatform::accept_activation_token(std::string token) {
  // On the main thread at once: a notification's click brings its token just before the
  // click itself, which brings the window forward. From elsewhere through the loop;
  // dropped once the loop has ended, with no window left to hand the token to.
  if (loop_.is_main_thread()) {
    present_next_window_with(token);
    return;
  }
  (void)loop_.post([this, token = std::move(token)] { present_next_window_with(token); });
}

void GtkPlatform::present_next_window_with(const std::string& token) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr) return;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token.c_str());
#endif
  support::log_debug("presenting the next window with an activation token");
}

void GtkPlatform::end_launch_feedback() {
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr || launch_token_.empty()) return;
  gdk_display_notify_startup_complete(display, launch_token_.c_str());
  gdk_display_flush(display);
}

std::string_view GtkPlatform::webview_ipc_script() const {
  // The channel's script is a function of the event its relay listens for.
  static const std::string script = std::string(support::embedded_script("ipc_webkitgtk").value_or("")) + "(" +
                                    support::json_string_literal(kMessagePostEvent) + ")";
  return script;
}

Status GtkPlatform::require_display() const {
  if (display_ready_) return {};
  const char* name = std::getenv("DISPLAY");
  return Error{std::string("cannot open the display") + (name != nullptr ? std::string(" ") + name : "")};
}

int GtkPlatform::do_run() {
  // Ready comes with the loop's first iteration; the launch's links right after it.
  bool posted = loop_.post([this] { emit_ready(); });
  (void)posted;  // the loop has not run yet, so posting cannot fail
  post_launch_links(support::process_arguments(), kDeclaredUrlScheme);
  network_ = g_network_monitor_get_default();
  if (network_ != nullptr) {
    network_available_ = g_network_monitor_get_network_available(network_) != FALSE;
    g_signal_connect(network_, "network-changed",
                     G_CALLBACK((support::c_entry<"network-changed", &GtkPlatform::on_network_changed>)), this);
  }
  return loop_.run();
}

void GtkPlatform::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto& platform = *static_cast<GtkPlatform*>(self);
  // The monitor speaks of every change of route or address; the shell cares only when
  // the network as a whole comes or goes.
  bool now = available != FALSE;
  if (now == platform.network_available_) return;
  platform.network_available_ = now;
  platform.emit_network_changed(now);
}

struct GtkPlatform::PendingTimer {
  GtkPlatform* platform;
  TimerId id;
  std::function<void()> task;
};

void GtkPlatform::do_start_timer(TimerId id, std::chrono::milliseconds delay, std::function<void()> task) {
  auto* pending = new PendingTimer{this, id, std::move(task)};
  guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                    support::c_entry<"shell timer", &GtkPlatform::on_timer>, pending,
                                    [](gpointer data) { delete static_cast<PendingTimer*>(data); });
  timers_[id] = source;
}

void GtkPlatform::do_cancel_timer(TimerId id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  g_source_remove(found->second);  // frees the pending timer
  timers_.erase(found);
}

gboolean GtkPlatform::on_timer(gpointer data) {
  auto& pending = *static_cast<PendingTimer*>(data);
  pending.platform->timers_.erase(pending.id);
  std::function<void()> task = std::move(pending.task);
  task();  // may start or cancel other timers; this one is done
  return G_SOURCE_REMOVE;
}

void GtkPlatform::do_quit_loop(int status) { loop_.quit(status); }

Result<std::shared_ptr<Window>> GtkPlatform::do_create_window(WindowId id, const WindowSpec& window,
                                                              WebViewSpec webview) {
  if (auto ready = require_display(); !ready) return std::move(ready).take_error();
  auto created = std::make_shared<GtkShellWindow>(*this, id, window);
  created->build(*router_, std::move(webview));
  install_menu_shortcuts(*created);
  return std::shared_ptr<Window>(created);
}

void GtkPlatform::do_destroy_window(Window& window) { static_cast<GtkShellWindow&>(window).release(); }

CloseAction GtkPlatform::window_event(Window& window, const WindowEvent& event) {
  return emit_window_event(window, event);
}

void GtkPlatform::window_gone(Window& window) {
  emit_window_event(window, WindowEvent{WindowEventKind::destroyed});
  forget_window(window.id());
}

Status GtkPlatform::do_check_menu_item(const MenuItem& /*item*/) { return require_display(); }

Result<std::shared_ptr<TrayIcon>> GtkPlatform::do_create_tray_icon(const TraySpec& spec) {
  if (auto ready = require_display(); !ready) return std::move(ready).take_error();
  auto created = IndicatorTray::create(
      spec, [this](const std::string& id, PredefinedAction action) { menu_activated(id, action, 0); });
  if (!created) return std::move(created).take_error();
  trays_.push_back(*created);
  return std::shared_ptr<TrayIcon>(std::move(created).value());
}

void GtkPlatform::do_remove_tray_icon(TrayIcon& icon) {
  std::erase_if(trays_, [&icon](const auto& tray) {
    auto shown = tray.lock();
    return !shown || shown.get() == &icon;
  });
  static_cast<IndicatorTray&>(icon).remove();
}

void GtkPlatform::do_set_application_menu(const Menu& menu) {
  // A GTK application hosting one web page shows no menu bar (the page is the whole
  // window), so the model is kept and nothing is drawn; its actions are the windows'
  // keyboard shortcuts.
  menus_.set_application_menu(menu);
  for (const auto& window : windows()) install_menu_shortcuts(static_cast<GtkShellWindow&>(*window));
}

void GtkPlatform::install_menu_shortcuts(GtkShellWindow& window) {
  const auto& menu = menus_.application_menu();
  if (!menu) {
    window.set_menu_shortcuts(nullptr);
    return;
  }
  window.set_menu_shortcuts(build_accel_group(menu_shortcuts(*menu), [this, over = window.id()](const MenuShortcut& s) {
    menu_activated(s.item_id, s.action, over);
  }));
}

Status GtkPlatform::do_update_menu_item(const MenuItem& item) {
  for (const auto& tray : trays_) {
    auto shown = tray.lock();
    if (shown && shown->menu_widget() != nullptr) update_gtk_menu_items(shown->menu_widget(), item);
  }
  for (GtkWidget* popup : popups_) update_gtk_menu_items(popup, item);
  menus_.update_item(item);
  return {};
}

Status GtkPlatform::do_popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                                  std::optional<PhysicalPosition> position) {
  if (!menu) return Error{"no menu to show"};
  GtkWidget* toplevel = static_cast<GtkShellWindow&>(window).widget();
  if (toplevel == nullptr || !gtk_widget_get_mapped(toplevel)) {
    return Error{"a context menu needs its window on screen"};
  }
  GtkWidget* popup = build_gtk_menu(*menu, [this, over = window.id()](const std::string& id, PredefinedAction action) {
    menu_activated(id, action, over);
  });
  gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
  // The menu closes before the chosen item is activated: keep it until that is done.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer self) noexcept {
                     support::guard_entry("context menu deactivate", [&] {
                       auto* host = static_cast<GtkPlatform*>(self);
                       GtkWidget* closed = GTK_WIDGET(shell);
                       // Dropped once the loop has ended: the host destroys its popups.
                       (void)host->main_loop().post([host, closed] { host->forget_popup(closed); });
                     });
                   }),
                   this);
  popups_.push_back(popup);
  // A menu the page asks for has no pointer event behind it: GTK warns that it has no
  // trigger event and grabs the pointer as of now, which is what the request means.
  if (position) {
    int scale = gtk_widget_get_scale_factor(toplevel);
    GdkRectangle at{position->x / scale, position->y / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), gtk_widget_get_window(toplevel), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
  } else {
    gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
  }
  return {};
}

void GtkPlatform::forget_popup(GtkWidget* popup) {
  auto found = std::find(popups_.begin(), popups_.end(), popup);
  if (found == popups_.end()) return;  // already gone (a second deactivation, or the host's end)
  popups_.erase(found);
  gtk_widget_destroy(popup);
  g_object_unref(popup);
}

void GtkPlatform::menu_activated(const std::string& id, PredefinedAction action, WindowId over) {
  emit_menu_event(id);
  if (action != PredefinedAction::none) run_predefined(action, over);
}

void GtkPlatform::run_predefined(PredefinedAction action, WindowId over) {
  if (action == PredefinedAction::quit) {
    request_exit(0);
    return;
  }
  std::shared_ptr<GtkShellWindow> key;
  std::vector<std::shared_ptr<GtkShellWindow>> all;
  for (const auto& window : windows()) {
    auto shell_window = std::static_pointer_cast<GtkShellWindow>(window);
    all.push_back(shell_window);
    auto state = window->state();
    if (state && state->focused) key = shell_window;
  }
  if (!key) {
    for (const auto& window : all) {
      if (window->id() == over) key = window;
    }
  }
  // Failures of these actions have nobody to report to: the user chose a menu item.
  switch (action) {
    case PredefinedAction::hide:
      for (const auto& window : all) support::drop_result(window->hide());
      return;
    case PredefinedAction::about:
    case PredefinedAction::services:
    case PredefinedAction::hide_others:
    case PredefinedAction::separator:
    case PredefinedAction::none:
    case PredefinedAction::quit: return;  // no About box, Services menu or other applications' windows to act on here
    default: break;
  }
  if (!key) return;
  switch (action) {
    case PredefinedAction::close_window: key->request_close(); break;
    case PredefinedAction::minimize: support::drop_result(key->minimize()); break;
    case PredefinedAction::maximize: {
      auto state = key->state();
      if (state) support::drop_result(state->maximized ? key->unmaximize() : key->maximize());
      break;
    }
    case PredefinedAction::fullscreen: key->toggle_fullscreen(); break;
    case PredefinedAction::undo:
    case PredefinedAction::redo:
    case PredefinedAction::cut:
    case PredefinedAction::copy:
    case PredefinedAction::paste:
    case PredefinedAction::select_all: key->run_editing_action(action); break;
    default: break;
  }
}

Status GtkPlatform::do_set_window_menu(Window& window, std::shared_ptr<const Menu> menu) {
  // Kept and not drawn, like the application menu; see the header.
  menus_.set_window_menu(window.label(), menu);
  return {};
}

Status GtkPlatform::do_set_application_submenu_role(AppSubmenuRole role, const std::string& submenu_id) {
  menus_.set_submenu_role(role, submenu_id);
  return {};
}

std::vector<Monitor> GtkPlatform::do_monitors() const {
  std::vector<Monitor> monitors;
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr) return monitors;
  for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
    monitors.push_back(to_monitor(gdk_display_get_monitor(display, i)));
  }
  return monitors;
}

std::optional<Monitor> GtkPlatform::do_primary_monitor() const {
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr) return std::nullopt;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // X servers without a primary output name none; the first monitor stands in.
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  if (primary == nullptr) return std::nullopt;
  return to_monitor(primary);
}

Result<CursorPosition> GtkPlatform::do_cursor_position() const {
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr) return CursorPosition{};
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) return Error{kCursorHiddenByWayland};
#endif
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return CursorPosition{};
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  int scale = 1;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y))) {
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  return CursorPosition{x * scale, y * scale};
}

}  // namespace tenquill::platform::gtk
