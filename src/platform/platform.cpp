#include "platform/platform.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

#include "support/ascii.hpp"
#include "support/log.hpp"
#include "support/process_info.hpp"

namespace tenquill::platform {

using support::Error;
using support::Result;
using support::Status;

// Wraps ready bytes as a source, so `read` has one path for both kinds of body. The lambda is
// mutable because it moves the bytes out instead of copying them. A body of exactly `limit` bytes
// passes; 11 bytes against a limit of 10 give nullopt.
SchemeBody::SchemeBody(std::vector<std::uint8_t> bytes)
    : source_([bytes = std::move(bytes)](std::size_t limit) mutable -> std::optional<std::vector<std::uint8_t>> {
        if (bytes.size() > limit) return std::nullopt;
        return std::move(bytes);
      }) {}

std::optional<std::vector<std::uint8_t>> SchemeBody::read(std::size_t limit) {
  if (!source_) return std::vector<std::uint8_t>{};
  // Empties `source_` before the call, so a body can be read once. A second read returns an empty
  // vector, even when the first was refused for its size; nullopt therefore comes from a source
  // and never from a spent body.
  Source source = std::exchange(source_, Source{});
  return source(limit);
}

// Held through a shared pointer, so copies of a responder share one `answered` flag and the
// request gets a single outcome.
struct SchemeResponder::State {
  std::atomic<bool> answered{false};
  Deliver deliver;
  Deliver hold;
};

SchemeResponder::SchemeResponder(Deliver deliver, Deliver hold) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
  state_->hold = std::move(hold);
}

void SchemeResponder::respond(SchemeResponse response) const {
  // The exchange tests and sets in one step: of several racing callers just one sees false and
  // delivers, and later responses are dropped. `deliver` is called without a check, so it must not
  // be empty.
  if (state_->answered.exchange(true)) return;
  state_->deliver(std::move(response));
}

void SchemeResponder::leave_unanswered(SchemeResponse late) const {
  if (state_->answered.exchange(true)) return;
  // The flag is already set here, so a later `respond` does nothing, even if there is no `hold` to
  // take the response.
  if (state_->hold) state_->hold(std::move(late));
}

int Platform::run(PlatformHandlers handlers) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  // Installed before the loop starts, because the ready event can arrive as soon as `do_run` is
  // entered.
  handlers_ = std::move(handlers);
  {
    std::lock_guard lock(registry_mutex_);
    loop_state_ = LoopState::running;
  }
  int status = do_run();
  {
    std::lock_guard lock(registry_mutex_);
    // From here on `request_exit` no longer posts, since no loop is left to run its task, and ends
    // the process itself.
    loop_state_ = LoopState::ended;
  }
  return status;
}

void Platform::request_exit(int status) {
  bool posted = false;
  {
    std::lock_guard lock(registry_mutex_);
    if (loop_state_ != LoopState::ended) {
      // Posted with the mutex held, so `run` cannot mark the loop ended between the check and the
      // post. `post` must queue the task and not run it here, because `finish_exit` takes the same
      // mutex.
      posted = main_loop().post([this, status] { finish_exit(status); });
    }
  }
  // Reached both when the loop had ended and when the queue refused the task.
  if (!posted) {
    support::log_error("cannot deliver the exit request: " + std::string(kLoopGone) + "; exiting directly");
    std::exit(status);
  }
}

void Platform::finish_exit(int status) {
  {
    std::lock_guard lock(registry_mutex_);
    // The first request wins: after `request_exit(0)` and `request_exit(3)`, the second task finds
    // `exiting` and returns, so the handlers hear of one exit and the status stays 0.
    if (loop_state_ != LoopState::running) return;  // an exit is already under way
    loop_state_ = LoopState::exiting;
  }
  // Exit is never vetoed: the handler hears of the request, then of the exit itself.
  if (handlers_.run_event) handlers_.run_event(RunEvent{RunEventKind::exit_requested, false, status});
  if (handlers_.run_event) handlers_.run_event(RunEvent{RunEventKind::exit, false, status});
  // Comes after both events, so the handlers finish while the loop is still running.
  do_quit_loop(status);
}

void Platform::abort_loop(int status) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  {
    std::lock_guard lock(registry_mutex_);
    // Set before quitting, so an exit task still in the queue returns early in `finish_exit` and
    // announces nothing.
    loop_state_ = LoopState::exiting;
  }
  do_quit_loop(status);
}

Result<std::shared_ptr<Window>> Platform::create_window(const WindowSpec& window, WebViewSpec webview) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  WindowId id = 0;
  {
    std::lock_guard lock(registry_mutex_);
    // Destroyed windows count here, unlike in `window_by_label`: a label becomes free when
    // `forget_window` or `release_all` takes its window off the list.
    for (const auto& existing : windows_) {
      if (existing->label() == window.label) {
        return Error{"a window with the label `" + window.label + "` already exists"};
      }
    }
    // Taken before the backend tries, so a failed creation uses up its id and no id is given out
    // twice.
    id = next_window_id_++;
  }
  // Runs without the mutex, so the backend may use the lookups. The window cannot be found by
  // label until the hook has returned and it is added below. The main-thread rule keeps other
  // threads from claiming the label meanwhile.
  auto created = do_create_window(id, window, std::move(webview));
  if (!created) return created;
  std::lock_guard lock(registry_mutex_);
  windows_.push_back(*created);
  return created;
}

std::shared_ptr<Window> Platform::window_by_label(std::string_view label) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label && !window->is_destroyed()) return window;
  }
  return nullptr;
}

std::shared_ptr<WebView> Platform::webview_by_label(std::string_view label) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& window : windows_) {
    if (window->is_destroyed()) continue;
    for (const auto& view : window->webviews()) {
      if (view->label() == label && !view->is_destroyed()) return view;
    }
  }
  return nullptr;
}

std::vector<std::shared_ptr<Window>> Platform::windows() const {
  std::lock_guard lock(registry_mutex_);
  // Returns a copy holding shared references, so the caller can walk it without the lock while
  // windows are forgotten.
  std::vector<std::shared_ptr<Window>> live;
  for (const auto& window : windows_) {
    if (!window->is_destroyed()) live.push_back(window);
  }
  return live;
}

void Platform::forget_window(WindowId id) {
  std::lock_guard lock(registry_mutex_);
  // An unknown id removes nothing, so forgetting a window twice is harmless.
  std::erase_if(windows_, [id](const auto& window) { return window->id() == id; });
}

Result<MenuItem> Platform::create_menu_item(std::string id, std::string text, bool enabled,
                                            std::optional<std::string> accelerator) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  MenuItem item;
  item.kind = MenuItemKind::normal;
  item.id = std::move(id);
  item.text = std::move(text);
  item.enabled = enabled;
  item.accelerator = std::move(accelerator);
  if (auto checked = do_check_menu_item(item); !checked) return Error{"menu error: " + checked.error().message};
  return item;
}

Result<std::shared_ptr<const Menu>> Platform::create_menu(std::string id, std::vector<MenuItem> items) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  for (const auto& item : items) {
    if (auto checked = do_check_menu_item(item); !checked) return Error{"menu error: " + checked.error().message};
  }
  // The items are moved after the loop has accepted each one, so a single refusal means no menu.
  // The result is const because it may be shared by several holders.
  return std::shared_ptr<const Menu>(std::make_shared<Menu>(Menu{std::move(id), std::move(items)}));
}

Result<std::shared_ptr<TrayIcon>> Platform::create_tray_icon(TraySpec spec) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  // `tray_by_id` takes the mutex itself, so it must not be held yet.
  if (tray_by_id(spec.id)) return Error{"tray icon error: a tray icon with the id `" + spec.id + "` already exists"};
  auto created = do_create_tray_icon(spec);
  if (!created) return Error{"tray icon error: " + created.error().message};
  (*created)->spec_ = std::move(spec);
  // The icon joins the list after its settings are stored, so a lookup from another thread does
  // not find it half set up.
  std::lock_guard lock(registry_mutex_);
  trays_.push_back(*created);
  return created;
}

std::shared_ptr<TrayIcon> Platform::tray_by_id(std::string_view id) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& tray : trays_) {
    if (tray->id() == id) return tray;
  }
  return nullptr;
}

bool Platform::remove_tray_icon(std::string_view id) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  // Keeps the icon alive after it leaves the list, so the hook can work on it without the lock.
  std::shared_ptr<TrayIcon> removed;
  {
    std::lock_guard lock(registry_mutex_);
    auto found = std::find_if(trays_.begin(), trays_.end(), [id](const auto& tray) { return tray->id() == id; });
    if (found == trays_.end()) return false;
    removed = *found;
    trays_.erase(found);
  }
  do_remove_tray_icon(*removed);
  return true;
}

void Platform::set_application_menu(Menu menu) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  do_set_application_menu(menu);
}

namespace {
// Passes success through and prefixes a failure, so the hooks return bare reasons.
Status menu_status(Status status) {
  if (status) return status;
  return Error{"menu error: " + status.error().message};
}
}  // namespace

Status Platform::update_menu_item(const MenuItem& item) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  // Checked before the update hook runs, so a refused item leaves the native menus as they were.
  if (auto checked = do_check_menu_item(item); !checked) return menu_status(std::move(checked));
  return menu_status(do_update_menu_item(item));
}

Status Platform::popup_menu(std::shared_ptr<const Menu> menu, Window& window,
                            std::optional<PhysicalPosition> position) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  if (window.is_destroyed()) return Error{kWindowGone};
  return menu_status(do_popup_menu(std::move(menu), window, position));
}

Status Platform::set_window_menu(Window& window, std::shared_ptr<const Menu> menu) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  if (window.is_destroyed()) return Error{kWindowGone};
  return menu_status(do_set_window_menu(window, std::move(menu)));
}

Status Platform::set_application_submenu_role(AppSubmenuRole role, std::string submenu_id) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  return menu_status(do_set_application_submenu_role(role, submenu_id));
}

// The caller adds the prefix, giving "menu error: this window host cannot change menu items in
// place".
Status Platform::do_update_menu_item(const MenuItem&) {
  return Error{"this window host cannot change menu items in place"};
}
Status Platform::do_popup_menu(std::shared_ptr<const Menu>, Window&, std::optional<PhysicalPosition>) {
  return Error{"this window host cannot show context menus"};
}
Status Platform::do_set_window_menu(Window&, std::shared_ptr<const Menu>) {
  return Error{"this window host has no window menus"};
}
Status Platform::do_set_application_submenu_role(AppSubmenuRole, const std::string&) {
  return Error{"this window host has no special application submenus"};
}

// ---- tray icons ----

Status TrayIcon::do_apply(const TraySpec&, TrayField) {
  return Error{"this window host cannot change a tray icon after creating it"};
}

Status TrayIcon::apply(TraySpec next, TrayField changed) {
  // The hook sees the proposed settings while `spec_` still holds the old ones. `spec_` is
  // replaced after success, so it keeps matching what the backend accepted.
  if (auto applied = do_apply(next, changed); !applied) return Error{"tray icon error: " + applied.error().message};
  spec_ = std::move(next);
  return {};
}

Status TrayIcon::set_icon(std::optional<Image> icon) {
  // Each setter edits a full copy, so the hook gets complete settings plus the name of the one
  // field that differs. If the backend refuses the change, the copy is discarded.
  TraySpec next = spec_;
  next.icon = std::move(icon);
  return apply(std::move(next), TrayField::icon);
}
Status TrayIcon::set_icon_as_template(bool as_template) {
  TraySpec next = spec_;
  next.icon_is_template = as_template;
  return apply(std::move(next), TrayField::icon_is_template);
}
Status TrayIcon::set_menu(std::shared_ptr<const Menu> menu) {
  TraySpec next = spec_;
  next.menu = std::move(menu);
  return apply(std::move(next), TrayField::menu);
}
Status TrayIcon::set_tooltip(std::optional<std::string> tooltip) {
  TraySpec next = spec_;
  next.tooltip = std::move(tooltip);
  return apply(std::move(next), TrayField::tooltip);
}
Status TrayIcon::set_title(std::optional<std::string> title) {
  TraySpec next = spec_;
  next.title = std::move(title);
  return apply(std::move(next), TrayField::title);
}
Status TrayIcon::set_visible(bool visible) {
  TraySpec next = spec_;
  next.visible = visible;
  return apply(std::move(next), TrayField::visible);
}
Status TrayIcon::set_menu_on_left_click(bool on_left) {
  TraySpec next = spec_;
  next.menu_on_left_click = on_left;
  return apply(std::move(next), TrayField::menu_on_left_click);
}
Status TrayIcon::set_temp_dir_path(std::optional<std::string> path) {
  TraySpec next = spec_;
  next.temp_dir_path = std::move(path);
  return apply(std::move(next), TrayField::temp_dir_path);
}

Result<std::vector<Monitor>> Platform::monitors() {
  // From another thread this blocks until the loop reaches the task, and it fails if the loop ends
  // first. Capturing `this` is fine because the call waits for the result.
  return main_loop().run_on_main([this] { return do_monitors(); });
}

Result<std::optional<Monitor>> Platform::primary_monitor() {
  return main_loop().run_on_main([this] { return do_primary_monitor(); });
}

Result<CursorPosition> Platform::cursor_position() {
  // The hook returns a Result of its own, so the answer is nested: the outer error means the loop
  // is gone, the inner one that the system did not tell the position.
  auto answer = main_loop().run_on_main([this] { return do_cursor_position(); });
  if (!answer) return std::move(answer).take_error();
  return std::move(answer).value();
}

void Platform::release_all() {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  std::vector<std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<TrayIcon>> trays;
  {
    std::lock_guard lock(registry_mutex_);
    // Swapped out under the lock, so lookups find nothing during teardown. A hook that calls
    // `forget_window` then neither deadlocks nor disturbs the loops below, which walk the local
    // lists.
    windows.swap(windows_);
    trays.swap(trays_);
  }
  for (auto& tray : trays) do_remove_tray_icon(*tray);
  for (auto& window : windows) {
    // Windows already destroyed are skipped, so the hook does not run on them again.
    if (!window->is_destroyed()) do_destroy_window(*window);
  }
}

std::vector<std::string> launch_urls(const std::vector<std::string>& arguments, std::string_view scheme) {
  std::vector<std::string> urls;
  std::string prefix = std::string(scheme) + "://";
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The rule a second launch's arguments follow too.
    if (!support::is_acceptable_launch_argument(argument)) continue;
    if (argument.size() >= prefix.size() &&
        support::equals_ignoring_ascii_case(std::string_view(argument).substr(0, prefix.size()), prefix)) {
      urls.push_back(argument);
    }
  }
  return urls;
}

void Platform::post_launch_links(const std::vector<std::string>& arguments, std::string_view scheme) {
  auto urls = launch_urls(arguments, scheme);
  if (urls.empty()) return;
  bool posted = main_loop().post([this, urls = std::move(urls)] {
    AppEvent event;
    event.kind = AppEventKind::open_urls;
    event.urls = urls;
    emit_app_event(event);
  });
  (void)posted;  // the loop has not run yet, so posting cannot fail
}

void Platform::emit_ready() {
  // An absent handler means the event is dropped. The unused fields are filled with false and 0.
  if (handlers_.run_event) handlers_.run_event(RunEvent{RunEventKind::ready, false, 0});
}

void Platform::emit_reopen(bool has_visible_windows) {
  if (handlers_.run_event) handlers_.run_event(RunEvent{RunEventKind::reopen, has_visible_windows, 0});
}

void Platform::emit_network_changed(bool available) {
  if (handlers_.network_changed) handlers_.network_changed(available);
}

TimerId Platform::start_timer(std::chrono::milliseconds delay, std::function<void()> task) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  TimerId id = next_timer_id_++;
  do_start_timer(id, delay, std::move(task));
  return id;
}

void Platform::cancel_timer(TimerId id) {
  TENQUILL_ASSERT_MAIN_THREAD(main_loop());
  do_cancel_timer(id);
}

void Platform::emit_app_event(const AppEvent& event) {
  if (handlers_.app_event) handlers_.app_event(event);
}

CloseAction Platform::emit_window_event(Window& window, const WindowEvent& event) {
  if (handlers_.window_event) return handlers_.window_event(window, event);
  // With no handler to object, the window's default action goes ahead.
  return CloseAction::proceed;
}

void Platform::emit_menu_event(const std::string& id) {
  if (handlers_.menu_event) handlers_.menu_event(id);
}

void Platform::emit_tray_event(const std::string& tray_id, const TrayEvent& event) {
  if (handlers_.tray_event) handlers_.tray_event(tray_id, event);
}

}  // namespace tenquill::platform
