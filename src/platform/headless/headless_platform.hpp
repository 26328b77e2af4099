// The headless backend: a deterministic, scriptable stand-in for the operating system
// and the web view. It keeps real state (windows, visibility, focus, scripts, tray,
// menus, hot keys, spawned processes) and runs a real main loop with a real queue.
// Tests produce OS events through `HeadlessDriver`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu_models.hpp"
#include "platform/platform.hpp"
#include "platform/reply_relay.hpp"

namespace tenquill::platform::headless {

class HeadlessLoop final : public MainLoop {
 public:
  // Main thread: runs tasks until quit; returns the status given to quit.
  int run();
  void quit(int status);  // main thread

 protected:
  bool do_post(Task task) override;

 private:
  std::mutex mutex_;  // guards queue_, ended_
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool ended_ = false;
  bool quitting_ = false;  // main thread only
  int status_ = 0;         // main thread only
};

// What a test can read back about a window and its web view.
struct HeadlessWindowRecord {
  WindowSpec spec;
  WindowState state;
  std::string url;            // the view's address, which a navigation under way has moved already
  std::string committed_url;  // the document that runs
  std::vector<UserScript> scripts;
  std::vector<std::string> evaluated;
  std::optional<std::string> shell_page;           // the shell's own page, while it is the committed document
  std::vector<std::string> relay_world_evaluated;  // what the reply relay was handed in its own world
  std::string data_store;                          // the name of the view's web data store
  bool inspector_open = false;
  int page_loads = 0;
  int activations = 0;  // times the application was activated through set_focus
  bool destroyed = false;
};

// The icon as it is shown now: `spec.menu` carries item updates as well.
struct HeadlessTrayRecord {
  TraySpec spec;
  double icon_width_points = 0;
  double icon_height_points = 0;
  int updates = 0;  // changes applied after creation
};

// A context menu the shell showed over a window.
struct HeadlessPopupRecord {
  Menu menu;
  std::string window_label;
  std::optional<PhysicalPosition> position;
};

class HeadlessWindow;
class HeadlessWebView;

// The steps of one navigation of a web view, as an engine reports them: it begins at an
// address, may be redirected, and then commits its document, or stops or fails and
// leaves the document that ran before it in place; a failure is reported to the view's
// page-event handler. `terminate` is the end of the web content process: the document
// is gone and the view shows nothing until its next load.
enum class NavigationStep { begin, redirect, commit, stop, fail, terminate };

// The desktop whose conventions the OS services follow: where login items go, which
// tool opens links and files, and the folder layout.
enum class HeadlessDesktop { macos, freedesktop };

class HeadlessPlatform final : public Platform {
 public:
  HeadlessPlatform();
  ~HeadlessPlatform() override;

  MainLoop& main_loop() override { return loop_; }
  std::string_view webview_ipc_script() const override;
  HotKeys& hot_keys() override;
  Workspace& workspace() override;
  Launcher& launcher() override;
  // Real files under HOME, in the chosen desktop's form.
  LoginItems& login_items() override;
  // The chosen desktop's tool, started through the recording launcher.
  UrlOpener& url_opener() override;
  // macOS's declared schemes, or a freedesktop table of handlers kept in memory (see
  // HeadlessSchemeHandlers): nothing of the machine's desktop is read or changed.
  UrlSchemeHandlers& url_scheme_handlers() override;
  // The chosen desktop's layout over the process environment as it was when the
  // platform was made.
  const FolderSystem& folders() const override;
  // A Linux desktop's ("linux", Ctrl, GTK's default double click) unless a test chose
  // others before the shell was built.
  const PlatformFacts& facts() const override { return facts_; }
  void set_facts(PlatformFacts facts) { facts_ = std::move(facts); }
  static PlatformFacts linux_facts();
  // "macos", Command, a double click acting on its release, and global keys the
  // application registers itself.
  static PlatformFacts macos_facts();
  // Recorded; the test clicks and dismisses them (see HeadlessNotifications).
  DesktopNotifications& desktop_notifications() override;
  // Each waits for the test's answer (see HeadlessPermissionPrompts).
  PermissionPrompts& permission_prompts() override;
  // The headless shell is not packaged.
  std::optional<std::string> package_format() const override { return std::nullopt; }

  // macOS's by default, so that the launch agent, `/usr/bin/open` and the Library
  // folders are exercised; a test may choose the freedesktop ones before the loop runs.
  void set_desktop(HeadlessDesktop desktop) { desktop_.store(desktop); }

  // Refusal knobs, main thread (the driver posts them).
  std::optional<std::string> refuse_window_creation;
  std::optional<std::string> refuse_menu_items;
  std::optional<std::string> refuse_tray_icons;

  // Event producers and readers; main thread. HeadlessDriver wraps them for any thread.
  CloseAction press_close_button(const std::string& label);
  bool click_dock_icon();  // returns the has-visible-windows flag it reported
  void activate_menu_item(const std::string& id);
  // Clicks the icon: the application hears of the click (button up), and the menu
  // opens when the icon is visible, has items and opens them for that button.
  // Returns whether the menu opened.
  bool click_tray(const std::string& id, bool left_button);
  void send_tray_event(const std::string& id, const TrayEvent& event);  // no-op for unknown ids
  void deliver_app_event(const AppEvent& event);
  void destroy_window_by_other_means(const std::string& label);
  void activate_other_application();
  // Puts the window on a display, or on none (as when its display was unplugged).
  void set_window_monitor(const std::string& label, std::optional<Monitor> monitor);
  void reload_page(const std::string& label);
  // The page of `label` goes to `url` and commits it, as a link takes it there.
  void navigate_page(const std::string& label, const std::string& url);
  // One step of a navigation of the page of `label`; `url` is read by begin and
  // redirect only. Every commit is a new document.
  void navigation_step(const std::string& label, NavigationStep step, const std::string& url = {},
                       LoadFailure failure = LoadFailure::network);
  // Every load the shell starts in `label`'s view from now on fails with `failure`
  // (none: they commit), as with the network down or the server away.
  void set_load_failure(const std::string& label, std::optional<LoadFailure> failure);
  // The user presses the Retry button of the shell's own page in `label`'s view; nothing
  // while that page is not shown.
  void press_shell_page_retry(const std::string& label);
  // The system's network goes down or comes back.
  void change_network(bool available);
  // The shell's timers: the clock moves on by `elapsed`, and every timer due by then
  // runs, in the order they fall due. The clock moves only here.
  void elapse(std::chrono::milliseconds elapsed);
  // The delays left on the timers still pending, soonest first.
  std::vector<std::chrono::milliseconds> pending_timers() const;
  // What the page's documents answer to a script evaluated for a result: true (the
  // default) stands for a page whose statements find what they look for, false for a
  // document that has not yet set itself up (no listener of the event, for one).
  void set_script_results(const std::string& label, bool result);
  // Hands a request to the web view's handler for `scheme`; `deliver` receives the answer,
  // possibly later and from another thread. Unknown labels and schemes answer 404.
  void scheme_request(const std::string& label, const std::string& scheme, SchemeRequest request,
                      SchemeResponder::Deliver deliver);
  void post_page_message(const std::string& label, std::string message);
  // Hands a call to the web view's reply channel as the page's relay would, from the
  // origin of the document it has committed; `deliver` receives the answer, possibly later and from
  // another thread. A view without a reply channel drops the call.
  void reply_call(const std::string& label, std::string message, ReplyResponder::Deliver deliver);
  // Hands `posted` to the web view's reply relay as the relay script posts it (origin,
  // token and the calls of one turn; see platform/reply_relay.hpp) and returns what
  // the post gets: the answers given while its calls ran, or its refusal. None for a
  // view without a reply channel.
  std::optional<ReplyRelay::PostReply> relay_post(const std::string& label, std::string_view posted);

  // The page of `label` asks for `kinds` from its committed document or a frame in
  // it, as the engine reports such a request. Returns the request's number in the
  // view, whose answer `permission_answer` reads once given; none for an unknown label.
  std::optional<std::size_t> request_permission(const std::string& label, std::vector<WebPermission> kinds,
                                                RequestingFrame frame);
  std::optional<PermissionDecision> permission_answer(const std::string& label, std::size_t request) const;
  // The page asks `navigator.permissions.query({name})`; none without a handler.
  std::optional<PermissionState> query_permission(const std::string& label, const std::string& name) const;
  // What the page reads as `Notification.permission`: "granted" for the origins the
  // view lets notify from the start, "default" for the others.
  std::string notification_permission(const std::string& label) const;
  // The page shows a notification; returns its number in the view, whose page-side
  // events ("click", "close") `page_notification_events` reads; `close_page_notification`
  // is the page's close(). None for an unknown label or a view without a handler.
  std::optional<std::size_t> show_page_notification(const std::string& label, std::string title, std::string body,
                                                    std::string tag);
  std::vector<std::string> page_notification_events(const std::string& label, std::size_t notification) const;
  void close_page_notification(const std::string& label, std::size_t notification);

  std::optional<HeadlessWindowRecord> window_record(const std::string& label) const;
  std::optional<HeadlessTrayRecord> tray_record(const std::string& id) const;
  const std::optional<Menu>& application_menu() const { return menus_.application_menu(); }
  std::optional<Menu> window_menu(const std::string& label) const { return menus_.window_menu(label); }
  const std::vector<HeadlessPopupRecord>& popups() const { return popups_; }
  std::optional<std::string> application_submenu(AppSubmenuRole role) const { return menus_.submenu_for(role); }
  bool application_active() const { return application_active_; }

  // Main thread, before the loop runs: the command line this launch was started with,
  // whose links of the declared scheme come as one open-URLs event after the ready
  // event, as the freedesktop backend hands them over. None by default.
  void set_launch_arguments(std::vector<std::string> arguments) { launch_arguments_ = std::move(arguments); }

  // Any thread: the activation tokens later launches handed over, in order.
  void accept_activation_token(std::string token) override;
  std::vector<std::string> accepted_activation_tokens() const;

  struct Services;
  Services& services() { return *services_; }

  // Any thread: waits until the ready event has been handled (or the loop ended).
  // Returns false on timeout.
  bool wait_until_ready(std::chrono::milliseconds timeout);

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
  support::Result<CursorPosition> do_cursor_position() const override;

 private:
  HeadlessWindow* find_window(const std::string& label) const;
  void run_predefined(PredefinedAction action);
  void mark_ready();

  HeadlessLoop loop_;
  std::atomic<HeadlessDesktop> desktop_{HeadlessDesktop::macos};
  PlatformFacts facts_ = linux_facts();
  std::unique_ptr<Services> services_;
  std::vector<std::shared_ptr<HeadlessWindow>> all_windows_;  // main thread; destroyed ones too
  std::map<std::string, HeadlessTrayRecord> trays_;           // main thread
  MenuModels menus_;
  std::vector<HeadlessPopupRecord> popups_;
  struct Timer {
    std::chrono::milliseconds due;
    std::function<void()> task;
  };
  std::chrono::milliseconds clock_{0};  // main thread
  std::map<TimerId, Timer> timers_;     // main thread
  std::mutex ready_mutex_;              // guards ready_
  std::condition_variable ready_changed_;
  bool ready_ = false;
  bool application_active_ = true;
  std::vector<std::string> launch_arguments_;
  mutable std::mutex tokens_mutex_;  // guards accepted_tokens_
  std::vector<std::string> accepted_tokens_;
  friend class HeadlessWindow;
  friend class HeadlessTrayIcon;
};

}  // namespace tenquill::platform::headless
