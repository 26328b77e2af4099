#include "platform/gtk/gtk_platform.hpp"

#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/gtk/gdk_geometry.hpp"
#include "platform/gtk/gtk_shell_window.hpp"
#include "platform/gtk/indicator_tray.hpp"
#include "support/embedded_resources.hpp"
#include "support/process_info.hpp"

namespace tenquill::platform::gtk {

using support::Error;
using support::Result;
using support::Status;

std::vector<std::string> launch_urls(const std::vector<std::string>& arguments, std::string_view scheme) {
  std::vector<std::string> urls;
  std::string prefix = std::string(scheme) + "://";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() >= prefix.size() &&
        g_ascii_strncasecmp(argument.c_str(), prefix.c_str(), prefix.size()) == 0) {
      urls.push_back(argument);
    }
  }
  return urls;
}

GtkPlatform::GtkPlatform() : workspace_(launcher_) {
  display_ready_ = gtk_init_check(nullptr, nullptr) != FALSE;
  hot_keys_ = std::make_unique<X11HotKeys>(loop_);
  router_ = std::make_unique<SchemeRouter>(loop_);
}

GtkPlatform::~GtkPlatform() {
  release_all();  // a no-op once the shell released everything itself
  router_.reset();
  hot_keys_.reset();
}

std::string_view GtkPlatform::webview_ipc_script() const {
  return support::embedded_script("ipc_webkitgtk").value_or("");
}

Status GtkPlatform::require_display() const {
  if (display_ready_) return {};
  const char* name = std::getenv("DISPLAY");
  return Error{std::string("cannot open the display") + (name != nullptr ? std::string(" ") + name : "")};
}

int GtkPlatform::do_run() {
  // Ready comes with the loop's first iteration; the launch's links right after it.
  bool posted = loop_.post([this] { emit_ready(); });
  auto urls = launch_urls(support::process_arguments(), kDeclaredUrlScheme);
  if (!urls.empty()) {
    posted = loop_.post([this, urls = std::move(urls)] {
      AppEvent event;
      event.kind = AppEventKind::open_urls;
      event.urls = urls;
      emit_app_event(event);
    }) && posted;
  }
  (void)posted;  // the loop has not run yet, so posting cannot fail
  return loop_.run();
}

void GtkPlatform::do_quit_loop(int status) { loop_.quit(status); }

Result<std::shared_ptr<Window>> GtkPlatform::do_create_window(WindowId id, const WindowSpec& window,
                                                              WebViewSpec webview) {
  if (auto ready = require_display(); !ready) return std::move(ready).take_error();
  auto created = std::make_shared<GtkShellWindow>(*this, id, window);
  created->build(*router_, std::move(webview));
  return std::shared_ptr<Window>(created);
}

void GtkPlatform::do_destroy_window(Window& window) { static_cast<GtkShellWindow&>(window).release(); }

CloseAction GtkPlatform::window_event(Window& window, WindowEventKind kind) {
  return emit_window_event(window, WindowEvent{kind});
}

void GtkPlatform::window_gone(Window& window) {
  emit_window_event(window, WindowEvent{WindowEventKind::destroyed});
  forget_window(window.id());
}

Status GtkPlatform::do_check_menu_item(const MenuItem& /*item*/) { return require_display(); }

Result<std::shared_ptr<TrayIcon>> GtkPlatform::do_create_tray_icon(const TraySpec& spec) {
  if (auto ready = require_display(); !ready) return std::move(ready).take_error();
  auto created = IndicatorTray::create(spec, [this](const std::string& id) { emit_menu_event(id); });
  if (!created) return std::move(created).take_error();
  return std::shared_ptr<TrayIcon>(std::move(created).value());
}

void GtkPlatform::do_remove_tray_icon(TrayIcon& icon) { static_cast<IndicatorTray&>(icon).remove(); }

void GtkPlatform::do_set_application_menu(const Menu& menu) {
  // A GTK application hosting one web page shows no menu bar (the page is the whole
  // window, and the desktop offers its own window and quit actions), so the model is
  // kept and nothing is drawn.
  application_menu_ = menu;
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

CursorPosition GtkPlatform::do_cursor_position() const {
  GdkDisplay* display = display_ready_ ? gdk_display_get_default() : nullptr;
  if (display == nullptr) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  double x = 0;
  double y = 0;
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  int scale = 1;
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, static_cast<int>(x), static_cast<int>(y))) {
    scale = gdk_monitor_get_scale_factor(monitor);
  }
  return {x * scale, y * scale};
}

}  // namespace tenquill::platform::gtk
