// The window host: the platform layer's entry point for the shell core. It owns the
// main loop, the windows and their web views, the tray icons, the application menu and
// the OS services, and looks windows up by label.
//
// Policy lives in the public methods (main-thread rule, label uniqueness, error texts);
// a backend implements the protected hooks. `make_platform` is defined by whichever
// backend library the binary links.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_notices.hpp"
#include "platform/folder_system.hpp"
#include "platform/login_items.hpp"
#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"
#include "platform/platform_types.hpp"
#include "platform/url_opener.hpp"
#include "platform/url_scheme_handlers.hpp"
#include "platform/window.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

// A status item (tray icon) with identity: created by `Platform::create_tray_icon`,
// changed in place by its setters, removed by `Platform::remove_tray_icon`. Main thread
// only, except `id`.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  const std::string& id() const { return id_; }

  // The settings as created and last changed. `menu` is the menu as set; item updates
  // through `Platform::update_menu_item` reach the native items, not this value.
  const TraySpec& spec() const { return spec_; }

  // Each changes one setting. Errors start "tray icon error: "; on an error the
  // setting keeps its old value.
  support::Status set_icon(std::optional<Image> icon);
  support::Status set_icon_as_template(bool as_template);
  support::Status set_menu(std::shared_ptr<const Menu> menu);
  support::Status set_tooltip(std::optional<std::string> tooltip);
  support::Status set_title(std::optional<std::string> title);
  support::Status set_visible(bool visible);
  support::Status set_menu_on_left_click(bool on_left);
  support::Status set_temp_dir_path(std::optional<std::string> path);

 protected:
  explicit TrayIcon(std::string id) : id_(std::move(id)) {}

  // Hook, main thread: make the native icon show the `changed` setting of `next`
  // (every other field equals the current one). The default answers that the backend
  // cannot change icons after creation.
  virtual support::Status do_apply(const TraySpec& next, TrayField changed);

 private:
  friend class Platform;
  support::Status apply(TraySpec next, TrayField changed);

  const std::string id_;
  TraySpec spec_;
};

// Height of the tray image in points; the width follows the image's aspect ratio.
inline constexpr double kTrayIconPoints = 18.0;

// Handlers the core installs before the loop runs. All run on the main thread.
struct PlatformHandlers {
  std::function<void(const RunEvent&)> run_event;
  std::function<void(const AppEvent&)> app_event;
  std::function<CloseAction(Window&, const WindowEvent&)> window_event;
  std::function<void(const std::string& menu_item_id)> menu_event;  // every menu of the application
  std::function<void(const std::string& tray_id, const TrayEvent&)> tray_event;
  // The system's network became reachable (true) or unreachable (false).
  std::function<void(bool available)> network_changed;
};

using TimerId = std::uint64_t;

class Platform {
 public:
  virtual ~Platform() = default;
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  virtual MainLoop& main_loop() = 0;
  // The web view layer's own page script: defines a frozen `window.ipc` whose
  // `postMessage` reaches the web view's "ipc" message handler. The core puts it first
  // in every page's script set, main frame only.
  virtual std::string_view webview_ipc_script() const = 0;
  virtual HotKeys& hot_keys() = 0;
  // The OS services, any thread (see their headers); each lives as long as the platform.
  virtual Workspace& workspace() = 0;
  virtual Launcher& launcher() = 0;
  virtual LoginItems& login_items() = 0;
  virtual UrlOpener& url_opener() = 0;
  virtual UrlSchemeHandlers& url_scheme_handlers() = 0;
  virtual const FolderSystem& folders() const = 0;
  // Any thread, the same for the platform's life: what the page is told of the system.
  virtual const PlatformFacts& facts() const = 0;
  // Main thread (see desktop_notices.hpp); each lives as long as the platform.
  virtual DesktopNotifications& desktop_notifications() = 0;
  virtual PermissionPrompts& permission_prompts() = 0;
  // Any thread. How the running shell was packaged, as the system names the form ("app"
  // for an application bundle); none where the shell cannot tell.
  virtual std::optional<std::string> package_format() const = 0;
  // Main thread, before the first window: the application's identifier and name, by
  // which the desktop matches the windows to the application's desktop entry (the
  // window class on X11, the app id on Wayland). macOS takes both from the bundle, so
  // the default keeps nothing.
  virtual void set_application_identity(const std::string& /*identifier*/, const std::string& /*name*/) {}

  // Any thread. The activation token this launch was started with: the desktop's leave
  // for the program's window to take the focus (on freedesktop desktops
  // XDG_ACTIVATION_TOKEN, or DESKTOP_STARTUP_ID). Empty where there is none.
  virtual std::string launch_activation_token() const { return {}; }
  // Any thread: a later launch handed over its `token`; the next window brought
  // forward presents itself with it. Backends without tokens ignore it.
  virtual void accept_activation_token(std::string token) { (void)token; }
  // Main thread, in a launch that handed its message to the running shell and is about
  // to end: ends this launch's start-up feedback (a busy cursor, a launching spinner).
  // Backends without any do nothing.
  virtual void end_launch_feedback() {}

  // Main thread. Runs the event loop until an exit completes and returns its status.
  // The ready event comes once the loop runs; exit requests are announced as
  // exit_requested and then exit before the loop ends.
  int run(PlatformHandlers handlers);

  // Any thread. Asks the loop to exit with `status`. When the loop is already gone the
  // request is logged and the process exits at once with the same status.
  void request_exit(int status);

  // Main thread, inside the loop: ends it at once with `status`, announcing nothing.
  // Used when start-up fails on the ready event.
  void abort_loop(int status);

  // Main thread. Creates a window with one web view that shares its label.
  // Errors: "a window with the label `{}` already exists", or the backend's reason.
  support::Result<std::shared_ptr<Window>> create_window(const WindowSpec& window, WebViewSpec webview);

  // Any thread.
  std::shared_ptr<Window> window_by_label(std::string_view label) const;
  std::shared_ptr<WebView> webview_by_label(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;

  // Main thread. Errors start "menu error: " or "tray icon error: ".
  support::Result<MenuItem> create_menu_item(std::string id, std::string text, bool enabled,
                                             std::optional<std::string> accelerator);
  support::Result<std::shared_ptr<const Menu>> create_menu(std::string id, std::vector<MenuItem> items);
  support::Result<std::shared_ptr<TrayIcon>> create_tray_icon(TraySpec spec);
  std::shared_ptr<TrayIcon> tray_by_id(std::string_view id) const;  // any thread
  // Main thread. Takes the icon off the screen and forgets it; false when no icon has
  // the id.
  bool remove_tray_icon(std::string_view id);

  // Main thread. Installs the application menu (the menu bar on macOS).
  void set_application_menu(Menu menu);

  // Main thread. Changes, in place, every shown native item whose id is `item.id`: its
  // text, enabled state, check state, accelerator and icon. Children are not touched.
  // Errors start "menu error: ".
  support::Status update_menu_item(const MenuItem& item);
  // Main thread. Shows `menu` as a context menu over the window's content, at
  // `position` (physical pixels from the content's top left) or at the pointer.
  // Activations arrive as menu events. Errors start "menu error: ".
  support::Status popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                             std::optional<PhysicalPosition> position);
  // Main thread. Gives one window its own menu, or takes it away (null). Where menus
  // are application-wide (macOS) the backend shows it while the window is key.
  support::Status set_window_menu(Window& window, std::shared_ptr<const Menu> menu);
  // Main thread. Names the application menu's submenu `submenu_id` as the system's
  // Window or Help menu (NSApp's windowsMenu, helpMenu); desktops without such roles
  // record it and change nothing.
  support::Status set_application_submenu_role(AppSubmenuRole role, std::string submenu_id);

  // Any thread: monitors and the pointer, read on the main thread.
  support::Result<std::vector<Monitor>> monitors();
  support::Result<std::optional<Monitor>> primary_monitor();
  support::Result<CursorPosition> cursor_position();

  // Main thread: runs `task` on the main thread once, after `delay`, unless the timer is
  // cancelled first. Never runs inside this call. Timers die with the loop.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> task);
  // Main thread. Cancelling a timer that ran or was cancelled already does nothing.
  void cancel_timer(TimerId id);

  // Main thread, after the loop ended: destroys every window and tray icon.
  void release_all();

 protected:
  Platform() = default;

  // Hooks, all on the main thread.
  virtual int do_run() = 0;                   // runs until do_quit_loop
  virtual void do_quit_loop(int status) = 0;  // makes do_run return `status`
  virtual support::Result<std::shared_ptr<Window>> do_create_window(WindowId id, const WindowSpec& window,
                                                                    WebViewSpec webview) = 0;
  virtual void do_destroy_window(Window& window) = 0;
  virtual support::Status do_check_menu_item(const MenuItem& item) = 0;
  virtual support::Result<std::shared_ptr<TrayIcon>> do_create_tray_icon(const TraySpec& spec) = 0;
  virtual void do_remove_tray_icon(TrayIcon& icon) = 0;
  virtual void do_set_application_menu(const Menu& menu) = 0;
  // Defaults answer that the backend lacks the facility.
  virtual support::Status do_update_menu_item(const MenuItem& item);
  virtual support::Status do_popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                                        std::optional<PhysicalPosition> position);
  virtual support::Status do_set_window_menu(Window& window, std::shared_ptr<const Menu> menu);
  virtual support::Status do_set_application_submenu_role(AppSubmenuRole role, const std::string& submenu_id);
  virtual void do_start_timer(TimerId id, std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void do_cancel_timer(TimerId id) = 0;
  virtual std::vector<Monitor> do_monitors() const = 0;
  virtual std::optional<Monitor> do_primary_monitor() const = 0;
  // The pointer's position on the screen, or why the system does not tell it.
  virtual support::Result<CursorPosition> do_cursor_position() const = 0;

  // For backends: deliver events to the core's handlers, on the main thread.
  void emit_ready();
  void emit_reopen(bool has_visible_windows);
  void emit_app_event(const AppEvent& event);
  CloseAction emit_window_event(Window& window, const WindowEvent& event);
  void emit_menu_event(const std::string& id);
  void emit_tray_event(const std::string& tray_id, const TrayEvent& event);
  void emit_network_changed(bool available);
  // A window is gone by means other than the shell: forget it.
  void forget_window(WindowId id);
  // Main thread, before the loop runs and after the ready event is posted: where the
  // system starts the program with the links it opens on the command line, posts the
  // launch's links of `scheme` as one open-URLs event, which therefore comes after the
  // ready event and its setup. Nothing when there are none.
  void post_launch_links(const std::vector<std::string>& arguments, std::string_view scheme);

  const PlatformHandlers& handlers() const { return handlers_; }

 private:
  void finish_exit(int status);

  PlatformHandlers handlers_;
  mutable std::mutex registry_mutex_;  // guards windows_, trays_, next_window_id_, loop_state_
  std::vector<std::shared_ptr<Window>> windows_;
  std::vector<std::shared_ptr<TrayIcon>> trays_;
  WindowId next_window_id_ = 1;
  TimerId next_timer_id_ = 1;  // main thread
  enum class LoopState { not_started, running, exiting, ended } loop_state_ = LoopState::not_started;
};

// The acceptable arguments (support::is_acceptable_launch_argument) after the program
// path that are links of `scheme` (its name matched in any letter case), in order.
std::vector<std::string> launch_urls(const std::vector<std::string>& arguments, std::string_view scheme);

// Defined by the backend the binary links.
std::unique_ptr<Platform> make_platform();

}  // namespace tenquill::platform
