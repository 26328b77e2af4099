#include "platform/headless/headless_platform.hpp"

#include <cmath>

#include "platform/headless/headless_services.hpp"
#include "support/embedded_resources.hpp"

namespace tenquill::platform::headless {

using support::Error;
using support::Status;

namespace {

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
  if (ended_) return false;
  queue_.push_back(std::move(task));
  wake_.notify_one();
  return true;
}

int HeadlessLoop::run() {
  quitting_ = false;
  while (!quitting_) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !queue_.empty(); });
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  return status_;  // `dropped` goes out of scope here: waiters see a broken promise
}

void HeadlessLoop::quit(int status) {
  quitting_ = true;
  status_ = status;
}

// ---- windows and web views ----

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
  void step(NavigationStep step, const std::string& url) {
    switch (step) {
      case NavigationStep::begin:
      case NavigationStep::redirect:
        url_ = url;
        break;
      case NavigationStep::commit:
        document_committed(url_);
        ++page_loads_;
        break;
      case NavigationStep::stop:
      case NavigationStep::fail:
        url_ = committed_url();
        break;
    }
  }
  void set_script_results(bool result) { script_results_ = result; }
  void destroy() { mark_destroyed(); }

 protected:
  void do_evaluate_script(const std::string& script) override { evaluated_.push_back(script); }
  void do_evaluate_script_for_result(const std::string& script, ScriptDone done) override {
    evaluated_.push_back(script);
    // An engine answers once the script ran, never inside the call.
    (void)loop().post([done = std::move(done), result = script_results_] { done(result); });
  }
  std::string do_url() const override { return url_; }
  PhysicalPosition do_position() const override { return {0, 0}; }
  PhysicalSize do_size() const override;

 private:
  friend class HeadlessPlatform;
  WebViewSpec spec_;
  std::string url_;
  std::vector<std::string> evaluated_;
  int page_loads_ = 0;
  bool script_results_ = true;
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
    state_.outer_position = {static_cast<std::int32_t>(spec.x.value_or(100)), static_cast<std::int32_t>(spec.y.value_or(100))};
    state_.inner_position = {state_.outer_position.x, state_.outer_position.y + 28};
    if (spec.visible && spec.focus) state_.focused = true;
  }

  void attach(std::shared_ptr<HeadlessWebView> view) {
    view_ = view;
    add_webview(std::move(view));
  }
  HeadlessWebView* view() const { return view_.get(); }
  const WindowSpec& spec() const { return spec_; }
  WindowState& mutable_state() { return state_; }
  int activations() const { return activations_; }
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
    state_.focused = true;
    platform_.application_active_ = true;
    ++activations_;
  }
  void do_set_minimized(bool minimized) override {
    if (minimized && !state_.minimizable) return;
    state_.minimized = minimized;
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

PhysicalSize HeadlessWebView::do_size() const {
  auto owner = window();
  if (!owner) return {};
  return static_cast<HeadlessWindow&>(*owner).mutable_state().inner_size;
}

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
  Status do_apply(const TraySpec& next, TrayField /*changed*/) override {
    if (platform_.refuse_tray_icons) return Error{*platform_.refuse_tray_icons};
    auto found = platform_.trays_.find(id());
    if (found == platform_.trays_.end()) return Error{"the tray icon was removed"};
    found->second.spec = next;
    set_icon_points(found->second);
    ++found->second.updates;
    return {};
  }

 private:
  HeadlessPlatform& platform_;
};

// ---- platform ----

HeadlessPlatform::HeadlessPlatform() : services_(std::make_unique<Services>()) {}
HeadlessPlatform::~HeadlessPlatform() = default;

std::string_view HeadlessPlatform::webview_ipc_script() const {
  return support::embedded_script("ipc_headless").value_or("");
}

HotKeys& HeadlessPlatform::hot_keys() { return services_->hot_keys; }
Workspace& HeadlessPlatform::workspace() { return services_->workspace; }
Launcher& HeadlessPlatform::launcher() { return services_->launcher; }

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
    ready_ = true;
  }
  ready_changed_.notify_all();
}

bool HeadlessPlatform::wait_until_ready(std::chrono::milliseconds timeout) {
  std::unique_lock lock(ready_mutex_);
  return ready_changed_.wait_for(lock, timeout, [this] { return ready_; });
}

void HeadlessPlatform::do_quit_loop(int status) { loop_.quit(status); }

support::Result<std::shared_ptr<Window>> HeadlessPlatform::do_create_window(WindowId id, const WindowSpec& window,
                                                                            WebViewSpec webview) {
  if (refuse_window_creation) return Error{*refuse_window_creation};
  auto created = std::make_shared<HeadlessWindow>(*this, id, window);
  created->attach(std::make_shared<HeadlessWebView>(loop_, std::move(webview), created));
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
  trays_[spec.id] = std::move(record);
  return std::shared_ptr<TrayIcon>(std::make_shared<HeadlessTrayIcon>(*this, spec.id));
}

void HeadlessPlatform::do_remove_tray_icon(TrayIcon& icon) { trays_.erase(icon.id()); }

void HeadlessPlatform::do_set_application_menu(const Menu& menu) { menus_.set_application_menu(menu); }

Status HeadlessPlatform::do_update_menu_item(const MenuItem& item) {
  menus_.update_item(item);
  for (auto& popup : popups_) update_menu_items(popup.menu.items, item);
  for (auto& [id, record] : trays_) {
    if (!record.spec.menu) continue;
    Menu copy = *record.spec.menu;
    if (update_menu_items(copy.items, item)) record.spec.menu = std::make_shared<const Menu>(std::move(copy));
  }
  return {};
}

Status HeadlessPlatform::do_popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                                       std::optional<PhysicalPosition> position) {
  if (!menu) return Error{"no menu to show"};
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

HeadlessWindow* HeadlessPlatform::find_window(const std::string& label) const {
  for (auto it = all_windows_.rbegin(); it != all_windows_.rend(); ++it) {
    if ((*it)->label() == label) return it->get();
  }
  return nullptr;
}

CloseAction HeadlessPlatform::press_close_button(const std::string& label) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->is_destroyed()) return CloseAction::cancel;
  CloseAction action = emit_window_event(*window, WindowEvent{WindowEventKind::close_requested});
  if (action == CloseAction::proceed) destroy_window_by_other_means(label);
  return action;
}

bool HeadlessPlatform::click_dock_icon() {
  bool has_visible = false;
  for (const auto& window : all_windows_) {
    if (!window->is_destroyed() && window->mutable_state().visible) has_visible = true;
  }
  application_active_ = true;
  emit_reopen(has_visible);
  return has_visible;
}

void HeadlessPlatform::run_predefined(PredefinedAction action) {
  HeadlessWindow* key = nullptr;
  for (const auto& window : all_windows_) {
    if (!window->is_destroyed() && window->mutable_state().focused) key = window.get();
  }
  switch (action) {
    case PredefinedAction::quit:
      request_exit(0);
      break;
    case PredefinedAction::close_window:
      if (key != nullptr) press_close_button(key->label());
      break;
    case PredefinedAction::minimize:
      if (key != nullptr) support::drop_result(key->minimize());
      break;
    case PredefinedAction::maximize:
      if (key != nullptr) support::drop_result(key->mutable_state().maximized ? key->unmaximize() : key->maximize());
      break;
    case PredefinedAction::hide:
      application_active_ = false;
      break;
    default:
      break;  // editing and panel actions have no state here
  }
}

void HeadlessPlatform::activate_menu_item(const std::string& id) {
  if (const auto& application_menu = menus_.application_menu()) {
    std::function<const MenuItem*(const std::vector<MenuItem>&)> find =
        [&](const std::vector<MenuItem>& items) -> const MenuItem* {
      for (const auto& item : items) {
        if (item.id == id) return &item;
        if (const MenuItem* inner = find(item.children)) return inner;
      }
      return nullptr;
    };
    if (const MenuItem* item = find(application_menu->items); item && item->kind == MenuItemKind::predefined) {
      // The system runs the standard action, and the application hears of the activation.
      PredefinedAction action = item->action;
      emit_menu_event(id);
      run_predefined(action);
      return;
    }
  }
  emit_menu_event(id);
}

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
  bool opens = left_button ? spec.menu_on_left_click : spec.menu_on_right_click;
  return opens && spec.menu && !spec.menu->items.empty();
}

void HeadlessPlatform::send_tray_event(const std::string& id, const TrayEvent& event) {
  if (trays_.count(id) != 0) emit_tray_event(id, event);
}

void HeadlessPlatform::deliver_app_event(const AppEvent& event) { emit_app_event(event); }

void HeadlessPlatform::destroy_window_by_other_means(const std::string& label) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->is_destroyed()) return;
  window->destroy();
  emit_window_event(*window, WindowEvent{WindowEventKind::destroyed});
  forget_window(window->id());
}

void HeadlessPlatform::activate_other_application() {
  application_active_ = false;
  for (const auto& window : all_windows_) window->mutable_state().focused = false;
}

void HeadlessPlatform::set_window_monitor(const std::string& label, std::optional<Monitor> monitor) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr) return;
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

void HeadlessPlatform::navigation_step(const std::string& label, NavigationStep step, const std::string& url) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->step(step, url);
}

void HeadlessPlatform::set_script_results(const std::string& label, bool result) {
  if (HeadlessWindow* window = find_window(label); window && window->view()) window->view()->set_script_results(result);
}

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
      handler(view->weak_from_this(), std::move(request), responder);
      return;
    }
  }
  responder.respond(SchemeResponse{404, {}, {}});
}

void HeadlessPlatform::post_page_message(const std::string& label, std::string message) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return;
  HeadlessWebView* view = window->view();
  if (view->spec().ipc_handler) view->spec().ipc_handler(view->weak_from_this(), std::move(message), view->committed_url());
}

void HeadlessPlatform::reply_call(const std::string& label, std::string message, ReplyResponder::Deliver deliver) {
  HeadlessWindow* window = find_window(label);
  if (window == nullptr || window->view() == nullptr || window->is_destroyed()) return;
  HeadlessWebView* view = window->view();
  if (!view->spec().reply_channel) return;
  // The caller is the committed document, as the relay of the document that runs names it.
  view->spec().reply_channel->handler(view->weak_from_this(), std::move(message),
                                      view->committed_origin(), ReplyResponder(std::move(deliver)));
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
    record.page_loads = view->page_loads();
  }
  return record;
}

std::optional<HeadlessTrayRecord> HeadlessPlatform::tray_record(const std::string& id) const {
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tenquill::platform::headless
