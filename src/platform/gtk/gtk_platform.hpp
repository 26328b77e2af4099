// The desktop backend's window host: GTK 3 windows with WebKitGTK web views, the GLib
// main loop, AyatanaAppIndicator tray icons, global shortcuts (X11 grabs on X11, the
// desktop portal on Wayland), the freedesktop file manager and the POSIX launcher. In a
// Wayland session it runs on GTK's Wayland backend.
//
// Without a display the host still runs its loop, and every window, menu and tray
// request fails with the reason. Linux has no re-open or user-activity events, so
// those never come; a first launch started with links of the declared URL scheme on
// its command line receives them as one open-URLs event right after ready.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_layouts.hpp"
#include "platform/freedesktop/desktop_notifications.hpp"
#include "platform/freedesktop/file_manager_workspace.hpp"
#include "platform/freedesktop/portal_hot_keys.hpp"
#include "platform/freedesktop/xdg_autostart_entry.hpp"
#include "platform/freedesktop/xdg_scheme_handlers.hpp"
#include "platform/gtk/desktop_appearance.hpp"
#include "platform/gtk/glib_main_loop.hpp"
#include "platform/gtk/permission_dialog.hpp"
#include "platform/gtk/scheme_router.hpp"
#include "platform/gtk/x11_hot_keys.hpp"
#include "platform/menu_models.hpp"
#include "platform/open_tools.hpp"
#include "platform/platform.hpp"
#include "platform/posix/posix_launcher.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tenquill::platform::gtk {

class IndicatorTray;
class GtkShellWindow;

// The URL scheme the desktop entry declares (MimeType x-scheme-handler/tenquill in
// packaging/linux/desktop-entry.desktop.in), the way an application bundle declares
// its URL types: only command-line links of this scheme are handed over at launch.
inline constexpr const char* kDeclaredUrlScheme = "tenquill";

inline constexpr const char* kCursorHiddenByWayland =
    "the pointer's position is not available: Wayland shows a program the pointer only over its own windows";

class GtkPlatform final : public Platform {
 public:
  GtkPlatform();
  ~GtkPlatform() override;

  MainLoop& main_loop() override { return loop_; }
  std::string_view webview_ipc_script() const override;
  HotKeys& hot_keys() override { return *hot_keys_; }
  Workspace& workspace() override { return workspace_; }
  Launcher& launcher() override { return launcher_; }
  // Launch at login writes an XDG autostart entry; URLs and files open with xdg-open;
  // folders follow the XDG base and user directories; scheme handlers are desktop
  // entries made the default in mimeapps.list.
  LoginItems& login_items() override { return login_items_; }
  UrlOpener& url_opener() override { return opener_; }
  UrlSchemeHandlers& url_scheme_handlers() override { return scheme_handlers_; }
  const FolderSystem& folders() const override { return folders_; }
  // "linux", Ctrl, and the title-bar double click the desktop's GTK settings name.
  const PlatformFacts& facts() const override { return facts_; }
  // The freedesktop notification service on the session bus, and the shell's dialog.
  DesktopNotifications& desktop_notifications() override { return notifications_; }
  PermissionPrompts& permission_prompts() override { return prompts_; }
  // Installed from a package or run from a build, the shell cannot tell which.
  std::optional<std::string> package_format() const override { return std::nullopt; }
  // The program name (the X11 window class's instance and the Wayland app id) and the
  // window class become the identifier, which names the desktop entry: the desktop
  // matches the windows to it, as its StartupWMClass says.
  void set_application_identity(const std::string& identifier, const std::string& name) override;
  std::string launch_activation_token() const override { return launch_token_; }
  // The display presents the next window brought forward with the token: on Wayland
  // through the activation protocol, on X11 as the startup id and its user time.
  void accept_activation_token(std::string token) override;
  // Ends the start-up notification of this launch's token (on X11 the "remove"
  // message; on Wayland the running shell's activation uses the token up).
  void end_launch_feedback() override;

  // For this backend's windows, main thread: the event as complete as the core hears it.
  CloseAction window_event(Window& window, const WindowEvent& event);
  // The desktop's appearance now. Main thread.
  Theme theme() const { return appearance_ ? appearance_->theme() : Theme::light; }
  void window_gone(Window& window);

  // The application menu the shell installed and the window menus the page set, kept as
  // models and not drawn: the web page is the whole window, as it is in the menu bar's
  // absence on macOS. Item updates keep them in step.
  const std::optional<Menu>& application_menu() const { return menus_.application_menu(); }
  std::optional<Menu> window_menu(const std::string& label) const { return menus_.window_menu(label); }
  // The application submenus named for the system's Window and Help roles; the desktop
  // has no such roles, so they are recorded and change nothing.
  std::optional<std::string> application_submenu(AppSubmenuRole role) const { return menus_.submenu_for(role); }

 protected:
  int do_run() override;
  void do_quit_loop(int status) override;
  support::Result<std::shared_ptr<Window>> do_create_window(WindowId id, const WindowSpec& window,
                                                            WebViewSpec webview) override;
  void do_destroy_window(Window& window) override;
  support::Status do_check_menu_item(const MenuItem& item) override;
  support::Result<std::shared_ptr<TrayIcon>> do_create_tray_icon(const TraySpec& spec) override;
  void do_remove_tray_icon(TrayIcon& icon) override;
  void do_set_application_menu(const Menu& menu) override;
  support::Status do_update_menu_item(const MenuItem& item) override;
  support::Status do_popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                                std::optional<PhysicalPosition> position) override;
  support::Status do_set_window_menu(Window& window, std::shared_ptr<const Menu> menu) override;
  support::Status do_set_application_submenu_role(AppSubmenuRole role, const std::string& submenu_id) override;
  void do_start_timer(TimerId id, std::chrono::milliseconds delay, std::function<void()> task) override;
  void do_cancel_timer(TimerId id) override;
  std::vector<Monitor> do_monitors() const override;
  std::optional<Monitor> do_primary_monitor() const override;
  // Wayland shows a client the pointer only over its own surfaces: there the position is
  // refused with kCursorHiddenByWayland.
  support::Result<CursorPosition> do_cursor_position() const override;

 private:
  support::Status require_display() const;
  GtkWidget* toplevel_of(const std::string& label) const;
  void forget_popup(GtkWidget* popup);
  // Main thread: the display presents the next window brought forward with `token`.
  void present_next_window_with(const std::string& token);
  // The application menu's actions as the window's keyboard shortcuts (menu_shortcuts.hpp).
  void install_menu_shortcuts(GtkShellWindow& window);
  // A menu item was activated; `over` is the window a context menu was shown over.
  void menu_activated(const std::string& id, PredefinedAction action, WindowId over);
  // The system action of a predefined item, for the focused window, else `over`.
  void run_predefined(PredefinedAction action, WindowId over);
  // GNetworkMonitor's "network-changed": reported when reachability changes.
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
  static gboolean on_timer(gpointer data);

  GlibMainLoop loop_;         // first: everything below may post to it until it is destroyed
  std::string launch_token_;  // read once, before the toolkit opens its display
  PlatformFacts facts_;       // read once the toolkit has its settings
  bool display_ready_ = false;
  PosixLauncher launcher_;
  freedesktop::FileManagerWorkspace workspace_;
  freedesktop::XdgAutostartLoginItems login_items_;
  ToolOpener opener_{launcher_, xdg_open_command_line};
  const LaidOutFolders folders_{current_folder_environment(FolderLayout::xdg)};
  freedesktop::XdgSchemeHandlers scheme_handlers_{launcher_, folders_};
  freedesktop::FreedesktopNotifications notifications_{
      [this](std::string token) { accept_activation_token(std::move(token)); }};
  GtkPermissionPrompts prompts_{[this](const std::string& label) { return toplevel_of(label); }};
  std::unique_ptr<HotKeys> hot_keys_;  // X11 grabs, or the desktop portal on Wayland
  std::unique_ptr<SchemeRouter> router_;
  std::unique_ptr<DesktopAppearance> appearance_;  // tells every window of a change
  MenuModels menus_;
  std::vector<std::weak_ptr<IndicatorTray>> trays_;  // the shown icons, for item updates
  std::vector<GtkWidget*> popups_;                   // context menus on screen, each with our reference
  struct PendingTimer;
  std::map<TimerId, guint> timers_;     // main thread: the GLib source of each pending timer
  GNetworkMonitor* network_ = nullptr;  // the default monitor, not ours
  bool network_available_ = true;
};

}  // namespace tenquill::platform::gtk
