#include "platform/headless/headless_driver.hpp"

namespace tenquill::platform::headless {

// Value is deduced from both arguments, which must agree exactly; callers therefore pass a typed
// empty optional, as std::nullopt would not compile.
template <typename Value>
static Value or_default(support::Result<Value> answer, Value fallback) {
  return answer ? std::move(answer).value() : fallback;
}

bool HeadlessDriver::sync() {
  return on_main([](HeadlessPlatform&) { return true; }).ok();
}

CloseAction HeadlessDriver::press_close_button(const std::string& label) {
  // Cancel fits a press that could not be carried out, because the window was not closed by it.
  return or_default(on_main([label](HeadlessPlatform& p) { return p.press_close_button(label); }), CloseAction::cancel);
}

bool HeadlessDriver::click_dock_icon() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.click_dock_icon(); }), false);
}

void HeadlessDriver::activate_menu_item(const std::string& id) {
  support::drop_result(on_main([id](HeadlessPlatform& p) { p.activate_menu_item(id); }));
}

bool HeadlessDriver::click_tray(const std::string& id, bool left_button) {
  return or_default(on_main([id, left_button](HeadlessPlatform& p) { return p.click_tray(id, left_button); }), false);
}

void HeadlessDriver::send_tray_event(const std::string& id, const TrayEvent& event) {
  support::drop_result(on_main([id, event](HeadlessPlatform& p) { p.send_tray_event(id, event); }));
}

void HeadlessDriver::open_urls(std::vector<std::string> urls) {
  support::drop_result(on_main([urls](HeadlessPlatform& p) {
    // Only the fields that belong to this kind are filled in. An empty list is still delivered as
    // an event.
    AppEvent event;
    event.kind = AppEventKind::open_urls;
    event.urls = urls;
    p.deliver_app_event(event);
  }));
}

void HeadlessDriver::continue_user_activity(std::string activity_type, std::optional<std::string> webpage_url) {
  support::drop_result(on_main([activity_type, webpage_url](HeadlessPlatform& p) {
    AppEvent event;
    event.kind = AppEventKind::continue_user_activity;
    event.activity_type = activity_type;
    event.webpage_url = webpage_url;
    p.deliver_app_event(event);
  }));
}

bool HeadlessDriver::press_hot_key(const KeyChord& chord, HotKeyState state) {
  return or_default(on_main([=](HeadlessPlatform& p) { return p.services().hot_keys.press(chord, state); }), false);
}

std::optional<TapDecision> HeadlessDriver::press_media_key(const KeyChord& chord, HotKeyState state) {
  return or_default(on_main([=](HeadlessPlatform& p) { return p.services().hot_keys.press_media_key(chord, state); }),
                    std::optional<TapDecision>{});
}

void HeadlessDriver::destroy_window(const std::string& label) {
  // Skips the close request, so the application gets no chance to cancel as it does with
  // press_close_button.
  support::drop_result(on_main([label](HeadlessPlatform& p) { p.destroy_window_by_other_means(label); }));
}

void HeadlessDriver::minimize(const std::string& label) {
  support::drop_result(on_main([label](HeadlessPlatform& p) {
    // An unknown label is ignored, and so is a refusal by the window itself.
    if (auto window = p.window_by_label(label)) support::drop_result(window->minimize());
  }));
}

void HeadlessDriver::activate_other_application() {
  support::drop_result(on_main([](HeadlessPlatform& p) { p.activate_other_application(); }));
}

void HeadlessDriver::reload_page(const std::string& label) {
  support::drop_result(on_main([label](HeadlessPlatform& p) { p.reload_page(label); }));
}

void HeadlessDriver::navigate_page(const std::string& label, const std::string& url) {
  support::drop_result(on_main([label, url](HeadlessPlatform& p) { p.navigate_page(label, url); }));
}

void HeadlessDriver::navigation_step(const std::string& label, NavigationStep step, const std::string& url,
                                     LoadFailure failure) {
  support::drop_result(
      on_main([label, step, url, failure](HeadlessPlatform& p) { p.navigation_step(label, step, url, failure); }));
}

void HeadlessDriver::set_load_failure(const std::string& label, std::optional<LoadFailure> failure) {
  support::drop_result(on_main([label, failure](HeadlessPlatform& p) { p.set_load_failure(label, failure); }));
}

void HeadlessDriver::press_shell_page_retry(const std::string& label) {
  support::drop_result(on_main([label](HeadlessPlatform& p) { p.press_shell_page_retry(label); }));
}

void HeadlessDriver::change_network(bool available) {
  support::drop_result(on_main([available](HeadlessPlatform& p) { p.change_network(available); }));
}

void HeadlessDriver::elapse(std::chrono::milliseconds elapsed) {
  support::drop_result(on_main([elapsed](HeadlessPlatform& p) { p.elapse(elapsed); }));
}

std::vector<std::chrono::milliseconds> HeadlessDriver::pending_timers() {
  auto left = on_main([](HeadlessPlatform& p) { return p.pending_timers(); });
  return left ? std::move(left).value() : std::vector<std::chrono::milliseconds>{};
}

void HeadlessDriver::set_script_results(const std::string& label, bool result) {
  support::drop_result(on_main([label, result](HeadlessPlatform& p) { p.set_script_results(label, result); }));
}

std::optional<SchemeResponse> HeadlessDriver::scheme_request(const std::string& label, const std::string& scheme,
                                                             SchemeRequest request, std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<SchemeResponse>>();
  std::future<SchemeResponse> answer = promise->get_future();
  auto sent = on_main([label, scheme, request, promise](HeadlessPlatform& p) {
    p.scheme_request(label, scheme, request,
                     [promise](SchemeResponse response) { promise->set_value(std::move(response)); });
  });
  if (!sent) return std::nullopt;
  if (answer.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

std::optional<std::string> HeadlessDriver::reply_call(const std::string& label, std::string message,
                                                      std::chrono::milliseconds timeout) {
  // The responder holds the only reference to the promise: when the bridge drops it
  // unanswered, the promise breaks and the wait ends.
  auto answer = on_main([label, message = std::move(message)](HeadlessPlatform& p) mutable {
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = promise->get_future();
    p.reply_call(label, std::move(message), [promise](std::string text) { promise->set_value(std::move(text)); });
    return future;
  });
  if (!answer) return std::nullopt;
  if (answer->wait_for(timeout) != std::future_status::ready) return std::nullopt;
  try {
    return answer->get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

std::optional<ReplyRelay::PostReply> HeadlessDriver::relay_post(const std::string& label, std::string posted) {
  auto answered =
      on_main([label, posted = std::move(posted)](HeadlessPlatform& p) { return p.relay_post(label, posted); });
  if (!answered) return std::nullopt;
  return std::move(answered).value();
}

void HeadlessDriver::post_page_message(const std::string& label, std::string message) {
  support::drop_result(on_main([label, message](HeadlessPlatform& p) { p.post_page_message(label, message); }));
}

std::optional<std::size_t> HeadlessDriver::request_permission(const std::string& label,
                                                              std::vector<WebPermission> kinds, RequestingFrame frame) {
  return or_default(
      on_main([label, kinds, frame](HeadlessPlatform& p) { return p.request_permission(label, kinds, frame); }),
      std::optional<std::size_t>{});
}

std::optional<PermissionDecision> HeadlessDriver::permission_answer(const std::string& label, std::size_t request) {
  return or_default(on_main([label, request](HeadlessPlatform& p) { return p.permission_answer(label, request); }),
                    std::optional<PermissionDecision>{});
}

std::optional<PermissionState> HeadlessDriver::query_permission(const std::string& label, const std::string& name) {
  return or_default(on_main([label, name](HeadlessPlatform& p) { return p.query_permission(label, name); }),
                    std::optional<PermissionState>{});
}

std::string HeadlessDriver::notification_permission(const std::string& label) {
  return or_default(on_main([label](HeadlessPlatform& p) { return p.notification_permission(label); }),
                    std::string("default"));
}

std::optional<std::size_t> HeadlessDriver::show_page_notification(const std::string& label, std::string title,
                                                                  std::string body, std::string tag) {
  return or_default(on_main([label, title, body, tag](HeadlessPlatform& p) {
                      return p.show_page_notification(label, title, body, tag);
                    }),
                    std::optional<std::size_t>{});
}

std::vector<std::string> HeadlessDriver::page_notification_events(const std::string& label, std::size_t notification) {
  return or_default(
      on_main([label, notification](HeadlessPlatform& p) { return p.page_notification_events(label, notification); }),
      std::vector<std::string>{});
}

void HeadlessDriver::close_page_notification(const std::string& label, std::size_t notification) {
  support::drop_result(
      on_main([label, notification](HeadlessPlatform& p) { p.close_page_notification(label, notification); }));
}

std::vector<HeadlessNotificationRecord> HeadlessDriver::desktop_notifications() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.services().notifications.records(); }),
                    std::vector<HeadlessNotificationRecord>{});
}

bool HeadlessDriver::click_notification(NotificationId id) {
  return or_default(on_main([id](HeadlessPlatform& p) { return p.services().notifications.click(id); }), false);
}

bool HeadlessDriver::dismiss_notification(NotificationId id) {
  return or_default(on_main([id](HeadlessPlatform& p) { return p.services().notifications.dismiss(id); }), false);
}

void HeadlessDriver::set_notification_service_missing(bool missing) {
  support::drop_result(
      on_main([missing](HeadlessPlatform& p) { p.services().notifications.service_missing = missing; }));
}

std::vector<HeadlessPromptRecord> HeadlessDriver::permission_prompts() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.services().prompts.open(); }),
                    std::vector<HeadlessPromptRecord>{});
}

std::size_t HeadlessDriver::permission_prompts_shown() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.services().prompts.shown(); }), std::size_t{0});
}

bool HeadlessDriver::answer_permission_prompt(PermissionDecision decision) {
  return or_default(on_main([decision](HeadlessPlatform& p) { return p.services().prompts.answer_oldest(decision); }),
                    false);
}

// The result is a snapshot that later changes do not reach. A destroyed window can still give a
// record, marked as destroyed.
std::optional<HeadlessWindowRecord> HeadlessDriver::window(const std::string& label) {
  return or_default(on_main([label](HeadlessPlatform& p) { return p.window_record(label); }),
                    std::optional<HeadlessWindowRecord>{});
}

std::optional<HeadlessTrayRecord> HeadlessDriver::tray(const std::string& id) {
  // The copied record shares its menu with the platform, but the menu is const and updates replace
  // it, so the snapshot keeps its old items.
  return or_default(on_main([id](HeadlessPlatform& p) { return p.tray_record(id); }),
                    std::optional<HeadlessTrayRecord>{});
}

// None means either that no menu was available or that the call could not run.
std::optional<Menu> HeadlessDriver::application_menu() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.application_menu(); }), std::optional<Menu>{});
}

std::optional<Menu> HeadlessDriver::window_menu(const std::string& label) {
  return or_default(on_main([label](HeadlessPlatform& p) { return p.window_menu(label); }), std::optional<Menu>{});
}

// An empty list may also mean that the call could not run.
std::vector<HeadlessPopupRecord> HeadlessDriver::popups() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.popups(); }), std::vector<HeadlessPopupRecord>{});
}

std::optional<std::string> HeadlessDriver::application_submenu(AppSubmenuRole role) {
  return or_default(on_main([role](HeadlessPlatform& p) { return p.application_submenu(role); }),
                    std::optional<std::string>{});
}

// False covers both an inactive application and a failed call.
bool HeadlessDriver::application_active() {
  return or_default(on_main([](HeadlessPlatform& p) { return p.application_active(); }), false);
}

}  // namespace tenquill::platform::headless
