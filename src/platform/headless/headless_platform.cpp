#include "platform/headless/headless_platform.hpp"

#include <algorithm>
#include <cmath>

#include "platform/headless/headless_services.hpp"
#include "support/embedded_resources.hpp"

namespace tenquill::platform::headless {

using support::Error;
using support::Status;

namespace {

// The work area starts 25 pixels down and is 1080 - 25 = 1055 high, so it reaches the bottom edge.
// At scale 1.0, logical and physical sizes are equal.
Monitor headless_monitor() {
  Monitor monitor;
  monitor.name = "Headless-1";
  monitor.size = {1920, 1080};
  monitor.position = {0, 0};
  monitor.work_area_position = {0, 25};
  monitor.work_area_size = {1920, 1055};
  monitor.scale_factor = 1.0;
  return monitor;
}

// Rounds to the nearest pixel, halves upward: 100.5 at scale 1.0 gives 101. The product must be
// non-negative and fit in 32 bits, or the cast changes its value.
std::uint32_t to_physical(double logical, double scale) {
  return static_cast<std::uint32_t>(std::lround(logical * scale));
}

}  // namespace

// ---- loop ----

bool HeadlessLoop::do_post(Task task) {
  // Notify under the lock: once the loop can see the task, this thread no longer
  // touches the loop, so a task that ends the loop and frees it cannot race with
  // the notification.
  std::lock_guard lock(mutex_);
  // ended_ is tested under the lock that run() holds to set it, so a task is either queued in time
  // to be run or dropped by run(), or it is refused here.
  if (ended_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

// Runs tasks one at a time in posting order. After a quit the current task finishes, but those
// still queued are destroyed without running.
int HeadlessLoop::run() {
  quitting_ = false;
  while (!quitting_) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      // The condition covers tasks posted before the wait began as well as spurious wake-ups.
      wake_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, since a task that posts another would otherwise deadlock on mutex_.
    task();
  }
  // Swapping the queue out lets the leftover tasks be destroyed after the lock is released, so a
  // destructor that posts does not block on it.
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  return status_;  // `dropped` goes out of scope here: waiters see a broken promise
}

// Only sets the flag and does not wake the loop. Call it from a task: while run() waits on an
// empty queue, it would notice only after another task had run.
void HeadlessLoop::quit(int status) {
  quitting_ = true;
  status_ = status;
}

// ---- windows and web views ----

// A notification of a headless page: it records the events the page would see.
class HeadlessPageNotification final : public PageNotification {
 public:
  HeadlessPageNotification(std::string title, std::string body, std::string tag, std::string origin)
      : PageNotification(std::move(title), std::move(body), std::move(tag), std::move(origin)) {}
  void clicked() override {
    if (!closed_) events_.emplace_back("click");
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    events_.emplace_back("close");
  }
  // The page's own close().
  void close_from_page() {
    if (closed_) return;
    close();
    closed_by_page();
  }
  const std::vector<std::string>& events() const { return events_; }

 private:
  bool closed_ = false;
  std::vector<std::string> events_;
};

class HeadlessWebView final : public WebView {
 public:
  HeadlessWebView(MainLoop& loop, WebViewSpec spec, std::weak_ptr<Window> window)
      : WebView(loop, spec.label, std::move(window)), spec_(std::move(spec)), url_(spec_.url) {
    document_committed(url_);
    page_loads_ = 1;
  }

  const WebViewSpec& spec() const { return spec_; }
  const std::vector<std::string>& evaluated() const { return evaluated_; }
  int page_loads() const { return page_loads_; }
  const std::optional<std::string>& shell_page() const { return shell_page_; }
  void step(NavigationStep step, const std::string& url, LoadFailure failure = LoadFailure::network) {
    switch (step) {
      case NavigationStep::begin:
      case NavigationStep::redirect: url_ = url; break;
      case NavigationStep::commit:
        commit(url_);
        shell_page_.reset();
        break;
      case NavigationStep::stop: url_ = committed_url(); break;
      case NavigationStep::fail: {
        std::string failed = url_;
        url_ = committed_url();
        report(PageEvent{PageEventKind::load_failed, failed, failure});
        break;
      }
      case NavigationStep::terminate:
        document_committed({});
        shell_page_.reset();
        report(PageEvent{PageEventKind::web_process_terminated, url_, LoadFailure::network});
        break;
    }
  }
  void set_script_results(bool result) { script_results_ = result; }
  void set_load_failure(std::optional<LoadFailure> failure) { load_failure_ = failure; }
  void press_retry() {
    if (shell_page_) report(PageEvent{PageEventKind::retry_requested, committed_url(), LoadFailure::network});
  }
  std::vector<std::optional<PermissionDecision>>& permission_answers() { return permission_answers_; }
  std::vector<std::shared_ptr<HeadlessPageNotification>>& notifications() { return notifications_; }
  // The relay goes with the view, and the answers it still owes with it.
  void destroy() {
    mark_destroyed();
    relay_.reset();
  }

  // The view's reply relay, made at the first post; none without a reply channel or
  // once the view is destroyed. Late answers are handed over at a later turn of the
  // loop, into the relay's own world: `relay_world_evaluated`.
  ReplyRelay* relay() {
    if (!relay_ && spec_.reply_channel && !is_destroyed()) {
      std::weak_ptr<WebView> self = weak_from_this();
      relay_ = std::make_unique<ReplyRelay>(
          loop(), spec_.reply_channel->handler, self,
          ReplyRelay::Engine{[this, self] {
                               (void)loop().post([self] {  // a loop that ended takes the answers with it
                                 auto view = std::static_pointer_cast<HeadlessWebView>(self.lock());
                                 if (view && view->relay_) view->relay_->hand_late_answers();
                               });
                             },
                             [this](const std::string& statement) { relay_world_evaluated_.push_back(statement); },
                             [this](const std::string& body, const FunctionArguments& arguments) {
                               relay_world_evaluated_.push_back(function_call_script(body, arguments));
                             }});
    }
    return relay_.get();
  }
  const std::vector<std::string>& relay_world_evaluated() const { return relay_world_evaluated_; }

 protected:
  void do_evaluate_script(const std::string& script) override { evaluated_.push_back(script); }
  void do_evaluate_script_for_result(const std::string& script, ScriptDone done) override {
    evaluated_.push_back(script);
    // An engine answers once the script ran, never inside the call.
    (void)loop().post([done = std::move(done), result = script_results_] { done(result); });
  }
  void do_load_url(const std::string& url) override {
    step(NavigationStep::begin, url);
    if (load_failure_) {
      step(NavigationStep::fail, url, *load_failure_);
    } else {
      step(NavigationStep::commit, url);
    }
  }
  void do_show_shell_page(const std::string& html) override {
    url_ = kShellPageAddress;
    commit(url_);
    shell_page_ = html;
  }
  std::string do_url() const override { return url_; }
  PhysicalPosition do_position() const override { return {0, 0}; }
  PhysicalSize do_size() const override;
  bool do_has_developer_tools() const override { return spec_.developer_tools == DeveloperTools::on; }
  void do_toggle_inspector() override { inspector_open_ = !inspector_open_; }

 private:
  friend class HeadlessPlatform;
  void commit(const std::string& url) {
    document_committed(url);
    ++page_loads_;
    report(PageEvent{PageEventKind::committed, url, LoadFailure::network});
  }
  // As an engine does, after the step that caused it.
  void report(PageEvent event) {
    if (!spec_.page_event_handler) return;
    std::weak_ptr<WebView> weak = weak_from_this();
    (void)loop().post([handler = spec_.page_event_handler, weak, event = std::move(event)] {
      if (auto view = weak.lock(); view && !view->is_destroyed()) handler(weak, event);
    });
  }

  bool inspector_open_ = false;  // main thread
  WebViewSpec spec_;
  std::string url_;
  std::vector<std::string> evaluated_;
  std::optional<std::string> shell_page_;
  std::optional<LoadFailure> load_failure_;
  int page_loads_ = 0;
  bool script_results_ = true;
  std::vector<std::optional<PermissionDecision>> permission_answers_;
  std::vector<std::shared_ptr<HeadlessPageNotification>> notifications_;
  std::vector<std::string> relay_world_evaluated_;
  std::unique_ptr<ReplyRelay> relay_;
};

class HeadlessWindow final : public Window {
 public:
  HeadlessWindow(HeadlessPlatform& platform, WindowId id, const WindowSpec& spec)
      : Window(platform.main_loop(), id, spec.label), platform_(platform), spec_(spec) {
    state_.title = spec.title;
    state_.visible = spec.visible;
    state_.maximized = spec.maximized;
    state_.fullscreen = spec.fullscreen;
    state_.decorated = spec.decorations;
    state_.resizable = spec.resizable;
    state_.maximizable = spec.maximizable;
    state_.minimizable = spec.minimizable;
    state_.closable = spec.closable;
    state_.always_on_top = spec.always_on_top;
    state_.monitor = headless_monitor();
    state_.scale_factor = state_.monitor->scale_factor;
    state_.inner_size = {to_physical(spec.width, state_.scale_factor), to_physical(spec.height, state_.scale_factor)};
    // A title bar of 28 logical pixels above the content.
    state_.outer_size = {state_.inner_size.width, state_.inner_size.height + to_physical(28, state_.scale_factor)};
    state_.outer_position = {static_cast<std::int32_t>(spec.x.value_or(100)),
                             static_cast<std::int32_t>(spec.y.value_or(100))};
    state_.inner_position = {state_.outer_position.x, state_.outer_position.y + 28};
    if (spec.visible && spec.focus) state_.focused = true;
  }

  void attach(std::shared_ptr<HeadlessWebView> view) {
    // Copied before the pointer is moved into add_webview; the other order would store null.
    view_ = view;
    add_webview(std::move(view));
  }
  // Null until attach has been called.
  HeadlessWebView* view() const { return view_.get(); }
  const WindowSpec& spec() const { return spec_; }
  // Lets the platform make changes that come from the system rather than from the application,
  // such as losing focus.
  WindowState& mutable_state() { return state_; }
  int activations() const { return activations_; }
  // Clears visible and focused so that a destroyed window no longer counts in the dock and menu
  // checks. It emits no event; that is left to the caller.
  void destroy() {
    if (view_) view_->destroy();
    mark_destroyed();
    state_.visible = false;
    state_.focused = false;
  }

 protected:
  void do_show() override {
    state_.visible = true;
    if (!state_.minimized) state_.focused = true;  // made key and ordered front
  }
  void do_hide() override {
    state_.visible = false;
    state_.focused = false;
  }
  void do_set_focus() override {
    // Other windows keep their own focused flag.
    state_.focused = true;
    platform_.application_active_ = true;
    // Counts requests, including those made while the window already has focus.
    ++activations_;
  }
  void do_set_minimized(bool minimized) override {
    // Only minimizing can be refused; restoring is always allowed.
    if (minimized && !state_.minimizable) return;
    state_.minimized = minimized;
    // Restoring does not give the focus back.
    if (minimized) state_.focused = false;
  }
  void do_set_maximized(bool maximized) override { state_.maximized = maximized; }
  WindowState do_state() const override { return state_; }

 private:
  HeadlessPlatform& platform_;
  WindowSpec spec_;
  WindowState state_;
  std::shared_ptr<HeadlessWebView> view_;
  int activations_ = 0;
};

// The view fills the content area, so its size is the window's inner size, or zero once the window
// is gone. The cast relies on do_create_window, which pairs this view with a HeadlessWindow.
PhysicalSize HeadlessWebView::do_size() const {
  auto owner = window();
  if (!owner) return {};
  return static_cast<HeadlessWindow&>(*owner).mutable_state().inner_size;
}

// The height is fixed and the width follows the image's proportions: an image 64 wide and 32 high
// is twice as wide as kTrayIconPoints. A missing icon or one of zero height gives 0 by 0, which
// also avoids dividing by zero.
void set_icon_points(HeadlessTrayRecord& record) {
  record.icon_width_points = 0;
  record.icon_height_points = 0;
  if (record.spec.icon && record.spec.icon->height > 0) {
    record.icon_height_points = kTrayIconPoints;
    record.icon_width_points = kTrayIconPoints * record.spec.icon->width / record.spec.icon->height;
  }
}

class HeadlessTrayIcon final : public TrayIcon {
 public:
  HeadlessTrayIcon(HeadlessPlatform& platform, std::string id) : TrayIcon(std::move(id)), platform_(platform) {}

 protected:
  // Replaces the whole spec, so which field changed does not matter. A refusal comes first and
  // leaves the record untouched.
  Status do_apply(const TraySpec& next, TrayField /*changed*/) override {
    if (platform_.refuse_tray_icons) return Error{*platform_.refuse_tray_icons};
    auto found = platform_.trays_.find(id());
    // The application may still hold the icon object after its record was erased.
    if (found == platform_.trays_.end()) return Error{"the tray icon was removed"};
    found->second.spec = next;
    set_icon_points(found->second);
    // Counts successful changes only; creating the icon does not pass through here.
    ++found->second.updates;
    return {};
  }

 private:
  HeadlessPlatform& platform_;
};

// ---- platform ----

HeadlessPlatform::HeadlessPlatform() : services_(std::make_unique<Services>()) {
  services_->notifications.attach(loop_);
}
HeadlessPlatform::~HeadlessPlatform() = default;

// A missing resource gives an empty script rather than an error.
std::string_view HeadlessPlatform::webview_ipc_script() const {
  return support::embedded_script("ipc_headless").value_or("");
}

HotKeys& HeadlessPlatform::hot_keys() { return services_->hot_keys; }
Workspace& HeadlessPlatform::workspace() { return services_->workspace; }
DesktopNotifications& HeadlessPlatform::desktop_notifications() { return services_->notifications; }
PermissionPrompts& HeadlessPlatform::permission_prompts() { return services_->prompts; }
Launcher& HeadlessPlatform::launcher() { return services_->launcher; }

// The desktop is looked up on each call, here and in the three selectors below, so changing it
// affects the next call. Every value other than macos selects the second service.
LoginItems& HeadlessPlatform::login_items() {
  if (desktop_.load() == HeadlessDesktop::macos) return services_->launch_agents;
  return services_->autostart_entries;
}

UrlOpener& HeadlessPlatform::url_opener() {
  if (desktop_.load() == HeadlessDesktop::macos) return services_->macos_opener;
  return services_->xdg_opener;
}

UrlSchemeHandlers& HeadlessPlatform::url_scheme_handlers() {
  if (desktop_.load() == HeadlessDesktop::macos) return services_->declared_schemes;
  return services_->scheme_handlers;
}

PlatformFacts HeadlessPlatform::linux_facts() {
  return {"linux", PrimaryModifier::control, TitlebarDoubleClick::toggle_maximize, false, GlobalKeysOwner::desktop};
}

PlatformFacts HeadlessPlatform::macos_facts() {
  return {"macos", PrimaryModifier::command, TitlebarDoubleClick::toggle_maximize, true, GlobalKeysOwner::application};
}

const FolderSystem& HeadlessPlatform::folders() const {
  if (desktop_.load() == HeadlessDesktop::macos) return services_->macos_folders;
  return services_->xdg_folders;
}

void HeadlessPlatform::accept_activation_token(std::string token) {
  std::lock_guard lock(tokens_mutex_);
  accepted_tokens_.push_back(std::move(token));
}

std::vector<std::string> HeadlessPlatform::accepted_activation_tokens() const {
  std::lock_guard lock(tokens_mutex_);
  return accepted_tokens_;
}

int HeadlessPlatform::do_run() {
  // Ready comes with the loop's first iteration, as on the desktop.
  bool posted = loop_.post([this] {
    emit_ready();
    mark_ready();
  });
  (void)posted;  // the loop has not ended yet, so the post cannot fail
  post_launch_links(launch_arguments_, "tenquill");
  int status = loop_.run();
  mark_ready();  // a loop that ended early releases waiters too
  return status;
}

void HeadlessPlatform::mark_ready() {
  {
    std::lock_guard lock(ready_mutex_);
    // Set under the mutex so that a waiter between its check and its sleep cannot miss the
    // notification.
    ready_ = true;
  }
  ready_changed_.notify_all();
}

bool HeadlessPlatform::wait_until_ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(ready_mutex_);
  // Returns at once if the flag is already set, and false if the timeout passes first.
  return ready_changed_.wait_for(lock, timeout, [this] { return ready_; });
}

void HeadlessPlatform::do_quit_loop(int status) { loop_.quit(status); }

support::Result<std::shared_ptr<Window>> HeadlessPlatform::do_create_window(WindowId id, const WindowSpec& window,
                                                                            WebViewSpec webview) {
  // Checked before anything is built, so a refused window leaves no trace in all_windows_.
  if (refuse_window_creation) return Error{*refuse_window_creation};
  auto created = std::make_shared<HeadlessWindow>(*this, id, window);
  // The window owns the view while the view refers back weakly; two strong references would keep
  // both alive forever.
  created->attach(std::make_shared<HeadlessWebView>(loop_, std::move(webview), created));
  // This reference keeps the window available for inspection even if the application lets go of
  // its own.
  all_windows_.push_back(created);
  return std::shared_ptr<Window>(created);
}

void HeadlessPlatform::do_destroy_window(Window& window) { static_cast<HeadlessWindow&>(window).destroy(); }

Status HeadlessPlatform::do_check_menu_item(const MenuItem& /*item*/) {
  if (refuse_menu_items) return Error{*refuse_menu_items};
  return {};
}

support::Result<std::shared_ptr<TrayIcon>> HeadlessPlatform::do_create_tray_icon(const TraySpec& spec) {
  if (refuse_tray_icons) return Error{*refuse_tray_icons};
  HeadlessTrayRecord record;
  record.spec = spec;
  set_icon_points(record);
  // A record already stored under this id is replaced.
  trays_[spec.id] = std::move(record);
  return std::shared_ptr<TrayIcon>(std::make_shared<HeadlessTrayIcon>(*this, spec.id));
}

// Changes made through the icon object after this fail in do_apply.
void HeadlessPlatform::do_remove_tray_icon(TrayIcon& icon) { trays_.erase(icon.id()); }

void HeadlessPlatform::do_set_application_menu(const Menu& menu) { menus_.set_application_menu(menu); }

// An item can appear in several menus, so the stored menus, the recorded popups and the tray menus
// are all updated.
Status HeadlessPlatform::do_update_menu_item(const MenuItem& item) {
  menus_.update_item(item);
  for (auto& popup : popups_) update_menu_items(popup.menu.items, item);
  for (auto& [id, record] : trays_) {
    if (!record.spec.menu) continue;
    // The tray menu is shared and const, so a changed copy replaces it; records handed out earlier
    // keep the old menu.
    Menu copy = *record.spec.menu;
    if (update_menu_items(copy.items, item)) record.spec.menu = std::make_shared<const Menu>(std::move(copy));
  }
  return {};
}

Status HeadlessPlatform::do_popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                                       std::optional<PhysicalPosition> position) {
  if (!menu) return Error{"no menu to show"};
  // Stores a copy of the menu and returns at once, without waiting for a choice. Selecting an item
  // is a separate call to activate_menu_item.
  popups_.push_back(HeadlessPopupRecord{*menu, window.label(), position});
  return {};
}

Status HeadlessPlatform::do_set_window_menu(Window& window, std::shared_ptr<const Menu> menu) {
  menus_.set_window_menu(window.label(), menu);
  return {};
}

Status HeadlessPlatform::do_set_application_submenu_role(AppSubmenuRole role, const std::string& submenu_id) {
  menus_.set_submenu_role(role, submenu_id);
  return {};
}

std::vector<Monitor> HeadlessPlatform::do_monitors() const { return {headless_monitor()}; }
std::optional<Monitor> HeadlessPlatform::do_primary_monitor() const { return headless_monitor(); }
support::Result<CursorPosition> HeadlessPlatform::do_cursor_position() const { return CursorPosition{640.0, 400.0}; }

// Searches from the newest window back, because a label can be used again: if "main" was destroyed
// and created anew, the new one is found. The pointer is owned by all_windows_.
HeadlessWindow* HeadlessPlatform::find_window(const std::string& label) const {
  for (auto it = all_windows_.rbegin(); it != all_windows_.rend(); ++it) {
    if ((*it)->label() == label) return it->get();
  }
  return nullptr;
}

CloseAction HeadlessPlatform::press_close_button(const std::string& label) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->is_destroyed()) return CloseAction::cancel;
  // Asks the application first; the window is destroyed only if the answer is proceed.
  CloseAction action = emit_window_event(*window, WindowEvent{WindowEventKind::close_requested});
  // Looks the window up again, so nothing happens if a handler has already destroyed it.
  if (action == CloseAction::proceed) destroy_window_by_other_means(label);
  return action;
}

bool HeadlessPlatform::click_dock_icon() {
  bool has_visible = false;
  for (const auto& window : all_windows_) {
    // A minimized window still counts if its visible flag is set.
    if (!window->is_destroyed() && window->mutable_state().visible) has_visible = true;
  }
  application_active_ = true;
  // The answer was worked out beforehand, because a handler may show or hide windows.
  emit_reopen(has_visible);
  return has_visible;
}

void HeadlessPlatform::run_predefined(PredefinedAction action) {
  HeadlessWindow* key = nullptr;
  for (const auto& window : all_windows_) {
    if (!window->is_destroyed() && window->mutable_state().focused) key = window.get();
  }
  switch (action) {
    case PredefinedAction::quit: request_exit(0); break;
    case PredefinedAction::close_window:
      if (key != nullptr) press_close_button(key->label());
      break;
    case PredefinedAction::minimize:
      if (key != nullptr) support::drop_result(key->minimize());
      break;
    case PredefinedAction::maximize:
      if (key != nullptr) support::drop_result(key->mutable_state().maximized ? key->unmaximize() : key->maximize());
      break;
    case PredefinedAction::hide: application_active_ = false; break;
    default: break;  // editing and panel actions have no state here
  }
}

// Only the application menu is searched for standard actions. Every other id, even one found in no
// menu, is simply passed on as a menu event.
void HeadlessPlatform::activate_menu_item(const std::string& id) {
  if (const auto& application_menu = menus_.application_menu()) {
    // Held in a std::function so that the lambda can call itself for submenus.
    std::function<const MenuItem*(const std::vector<MenuItem>&)> find =
        [&](const std::vector<MenuItem>& items) -> const MenuItem* {
      for (const auto& item : items) {
        // A parent is tested before its children, and the first match in menu order wins.
        if (item.id == id) return &item;
        if (const MenuItem* inner = find(item.children)) return inner;
      }
      return nullptr;
    };
    if (const MenuItem* item = find(application_menu->items); item && item->kind == MenuItemKind::predefined) {
      // The system runs the standard action, and the application hears of the activation.
      PredefinedAction action = item->action;
      // The action was copied out first, because a handler may replace the menu and leave item
      // dangling.
      emit_menu_event(id);
      run_predefined(action);
      return;
    }
  }
  emit_menu_event(id);
}

// Returns whether the click would open a menu; no popup is recorded. An unknown or hidden icon
// gives false and no event.
bool HeadlessPlatform::click_tray(const std::string& id, bool left_button) {
  auto found = trays_.find(id);
  if (found == trays_.end()) return false;
  TraySpec spec = found->second.spec;  // a copy: the handler may change or remove the icon
  if (!spec.visible) return false;
  TrayEvent click;
  click.kind = TrayEventKind::click;
  click.button = left_button ? MouseButton::left : MouseButton::right;
  click.button_state = MouseButtonState::up;
  click.position = do_cursor_position().value();  // the headless pointer is always known
  click.rect_position = {1700, 0};
  click.rect_size = {24, 24};
  emit_tray_event(id, click);
  // Decided from the copy, so what the handler changes does not affect this click.
  bool opens = left_button ? spec.menu_on_left_click : spec.menu_on_right_click;
  return opens && spec.menu && !spec.menu->items.empty();
}

void HeadlessPlatform::send_tray_event(const std::string& id, const TrayEvent& event) {
  // Events for an icon that does not exist are dropped.
  if (trays_.count(id) != 0) emit_tray_event(id, event);
}

void HeadlessPlatform::deliver_app_event(const AppEvent& event) { emit_app_event(event); }

void HeadlessPlatform::destroy_window_by_other_means(const std::string& label) {
  HeadlessWindow* window = find_window(label);
  // A second call for the same window does nothing, so the destroyed event is not repeated.
  if (window == nullptr || window->is_destroyed()) return;
  // The state changes before the event, so handlers already see the window as destroyed.
  window->destroy();
  emit_window_event(*window, WindowEvent{WindowEventKind::destroyed});
  forget_window(window->id());
}

// Clears the focus without emitting events; windows stay visible.
void HeadlessPlatform::activate_other_application() {
  application_active_ = false;
  for (const auto& window : all_windows_) window->mutable_state().focused = false;
}

void HeadlessPlatform::set_window_monitor(const std::string& label, std::optional<Monitor> monitor) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr) return;
  // An empty value models a window that is on no monitor. The scale factor and sizes in the state
  // stay as they were.
  window->mutable_state().monitor = std::move(monitor);
}

void HeadlessPlatform::reload_page(const std::string& label) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr) return;
  std::string url = window->view()->committed_url();  // the document that runs, not a load under way
  navigate_page(label, url);
}

void HeadlessPlatform::navigate_page(const std::string& label, const std::string& url) {
  navigation_step(label, NavigationStep::begin, url);
  navigation_step(label, NavigationStep::commit);
}

void HeadlessPlatform::navigation_step(const std::string& label, NavigationStep step, const std::string& url,
                                       LoadFailure failure) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->step(step, url, failure);
}

void HeadlessPlatform::set_load_failure(const std::string& label, std::optional<LoadFailure> failure) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->set_load_failure(failure);
}

void HeadlessPlatform::press_shell_page_retry(const std::string& label) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->press_retry();
}

void HeadlessPlatform::change_network(bool available) { emit_network_changed(available); }

void HeadlessPlatform::do_start_timer(TimerId id, std::chrono::milliseconds delay, std::function<void()> task) {
  timers_[id] = Timer{clock_ + delay, std::move(task)};
}

void HeadlessPlatform::do_cancel_timer(TimerId id) { timers_.erase(id); }

void HeadlessPlatform::elapse(std::chrono::milliseconds elapsed) {
  std::chrono::milliseconds until = clock_ + elapsed;
  for (;;) {
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == timers_.end() || next->second.due > until) break;
    clock_ = next->second.due;
    auto task = std::move(next->second.task);
    timers_.erase(next);
    task();  // may start or cancel timers
  }
  clock_ = until;
}

std::vector<std::chrono::milliseconds> HeadlessPlatform::pending_timers() const {
  std::vector<std::chrono::milliseconds> left;
  for (const auto& [id, timer] : timers_) left.push_back(timer.due - clock_);
  std::sort(left.begin(), left.end());
  return left;
}

void HeadlessPlatform::set_script_results(const std::string& label, bool result) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->set_script_results(result);
}

// An unknown window, a window without a view and a scheme without a handler are all answered with
// 404, so the caller is not left waiting.
void HeadlessPlatform::scheme_request(const std::string& label, const std::string& scheme, SchemeRequest request,
                                      SchemeResponder::Deliver deliver) {
  HeadlessWindow* window = find_window(label);
  SchemeResponder responder(deliver);
  if (window == nullptr || window->view() == nullptr) {
    responder.respond(SchemeResponse{404, {}, {}});
    return;
  }
  HeadlessWebView* view = window->view();
  for (const auto& [name, handler] : view->spec().scheme_handlers) {
    if (name == scheme) {
      // The handler gets a weak reference to the view and answers through the responder. Only the
      // first handler with a matching name is called.
      handler(view->weak_from_this(), std::move(request), responder);
      return;
    }
  }
  responder.respond(SchemeResponse{404, {}, {}});
}

std::optional<std::size_t> HeadlessPlatform::request_permission(const std::string& label,
                                                                std::vector<WebPermission> kinds,
                                                                RequestingFrame frame) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return std::nullopt;
  HeadlessWebView* view = window->view();
  std::size_t number = view->permission_answers().size();
  view->permission_answers().emplace_back();
  std::weak_ptr<WebView> weak = view->weak_from_this();
  PermissionResponder responder([weak, number](PermissionDecision decision) {
    if (auto live = std::static_pointer_cast<HeadlessWebView>(weak.lock()))
      live->permission_answers()[number] = decision;
  });
  if (!view->spec().permission_handler) {
    responder.answer(PermissionDecision::deny);  // as the engine does without a handler
    return number;
  }
  view->spec().permission_handler(weak, WebPermissionRequest{std::move(kinds), view->committed_origin(), frame},
                                  std::move(responder));
  return number;
}

std::optional<PermissionDecision> HeadlessPlatform::permission_answer(const std::string& label,
                                                                      std::size_t request) const {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr) return std::nullopt;
  auto& answers = window->view()->permission_answers();
  return request < answers.size() ? answers[request] : std::nullopt;
}

std::optional<PermissionState> HeadlessPlatform::query_permission(const std::string& label,
                                                                  const std::string& name) const {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return std::nullopt;
  HeadlessWebView* view = window->view();
  if (!view->spec().permission_state) return std::nullopt;
  return view->spec().permission_state(name, view->committed_origin());
}

std::string HeadlessPlatform::notification_permission(const std::string& label) const {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr) return "default";
  HeadlessWebView* view = window->view();
  const auto& origins = view->spec().notification_origins;
  return std::find(origins.begin(), origins.end(), view->committed_origin()) != origins.end() ? "granted" : "default";
}

std::optional<std::size_t> HeadlessPlatform::show_page_notification(const std::string& label, std::string title,
                                                                    std::string body, std::string tag) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return std::nullopt;
  HeadlessWebView* view = window->view();
  if (!view->spec().notification_handler) return std::nullopt;
  // As the engine does, a newer notification of a tag ends the page's older one first.
  if (!tag.empty()) {
    for (const auto& older : view->notifications()) {
      if (older->tag() == tag) older->close_from_page();
    }
  }
  auto notification = std::make_shared<HeadlessPageNotification>(std::move(title), std::move(body), std::move(tag),
                                                                 view->committed_origin());
  view->notifications().push_back(notification);
  view->spec().notification_handler(view->weak_from_this(), notification);
  return view->notifications().size() - 1;
}

std::vector<std::string> HeadlessPlatform::page_notification_events(const std::string& label,
                                                                    std::size_t notification) const {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr) return {};
  auto& shown = window->view()->notifications();
  return notification < shown.size() ? shown[notification]->events() : std::vector<std::string>{};
}

void HeadlessPlatform::close_page_notification(const std::string& label, std::size_t notification) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr) return;
  auto& shown = window->view()->notifications();
  if (notification < shown.size()) shown[notification]->close_from_page();
}

void HeadlessPlatform::post_page_message(const std::string& label, std::string message) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return;
  HeadlessWebView* view = window->view();
  if (view->spec().ipc_handler)
    view->spec().ipc_handler(view->weak_from_this(), std::move(message), view->committed_url());
}

void HeadlessPlatform::reply_call(const std::string& label, std::string message, ReplyResponder::Deliver deliver) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return;
  HeadlessWebView* view = window->view();
  if (!view->spec().reply_channel) return;
  // The caller is the committed document, as the relay of the document that runs names it.
  view->spec().reply_channel->handler(view->weak_from_this(), std::move(message), view->committed_origin(),
                                      ReplyResponder(std::move(deliver)));
}

std::optional<ReplyRelay::PostReply> HeadlessPlatform::relay_post(const std::string& label, std::string_view posted) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return std::nullopt;
  ReplyRelay* relay = window->view()->relay();
  if (relay == nullptr) return std::nullopt;
  return relay->handle_post(posted);
}

std::optional<HeadlessWindowRecord> HeadlessPlatform::window_record(const std::string& label) const {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr) return std::nullopt;
  HeadlessWindowRecord record;
  record.spec = window->spec();
  record.state = window->mutable_state();
  record.destroyed = window->is_destroyed();
  record.activations = window->activations();
  if (HeadlessWebView* view = window->view()) {
    record.url = view->url_;
    record.committed_url = view->committed_url();
    record.scripts = view->spec().scripts;
    record.evaluated = view->evaluated();
    record.shell_page = view->shell_page();
    record.data_store = view->spec().data_store.name;
    record.inspector_open = view->inspector_open_;
    record.page_loads = view->page_loads();
    record.relay_world_evaluated = view->relay_world_evaluated();
  }
  return record;
}

std::optional<HeadlessTrayRecord> HeadlessPlatform::tray_record(const std::string& id) const {
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tenquill::platform::headless
