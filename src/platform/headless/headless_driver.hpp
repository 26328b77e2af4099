// The test's hand on the headless backend. Thread-safe: every call runs on the main
// thread (posted and waited for when made elsewhere) and returns after it ran, so a
// test thread can drive a running shell step by step without sleeping.
#pragma once

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless/headless_platform.hpp"
#include "platform/headless/headless_services.hpp"

namespace tenquill::platform::headless {

class HeadlessDriver {
 public:
  explicit HeadlessDriver(HeadlessPlatform& platform) : platform_(platform) {}

  // Runs `work` on the main thread with the platform and returns its value.
  template <typename Work>
  auto on_main(Work work) {
    return platform_.main_loop().run_on_main([this, work]() mutable { return work(platform_); });
  }

  // Waits until every task posted before this call has run.
  bool sync();

  CloseAction press_close_button(const std::string& label);
  bool click_dock_icon();
  void activate_menu_item(const std::string& id);
  bool click_tray(const std::string& id, bool left_button);
  void send_tray_event(const std::string& id, const TrayEvent& event);
  void open_urls(std::vector<std::string> urls);
  void continue_user_activity(std::string activity_type, std::optional<std::string> webpage_url);
  bool press_hot_key(const KeyChord& chord, HotKeyState state);
  // What the media-key tap did with the key; none while no tap is on.
  std::optional<TapDecision> press_media_key(const KeyChord& chord, HotKeyState state);
  void destroy_window(const std::string& label);
  void minimize(const std::string& label);
  void activate_other_application();
  void reload_page(const std::string& label);
  void navigate_page(const std::string& label, const std::string& url);
  void navigation_step(const std::string& label, NavigationStep step, const std::string& url = {},
                       LoadFailure failure = LoadFailure::network);
  void set_load_failure(const std::string& label, std::optional<LoadFailure> failure);
  void press_shell_page_retry(const std::string& label);
  void change_network(bool available);
  // Moves the shell's clock on and runs the timers due (HeadlessPlatform::elapse).
  void elapse(std::chrono::milliseconds elapsed);
  std::vector<std::chrono::milliseconds> pending_timers();
  void set_script_results(const std::string& label, bool result);
  // Sends a scheme request and waits up to `timeout` for the answer.
  std::optional<SchemeResponse> scheme_request(const std::string& label, const std::string& scheme,
                                               SchemeRequest request,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void post_page_message(const std::string& label, std::string message);
  // A call on the reply channel of `label`'s web view, and its answer within `timeout`;
  // none at once when the bridge let go of the call unanswered.
  std::optional<std::string> reply_call(const std::string& label, std::string message,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // One post of the reply relay of `label`'s web view, and what the post got.
  std::optional<ReplyRelay::PostReply> relay_post(const std::string& label, std::string posted);

  // The page's permission requests, queries and notifications (see HeadlessPlatform).
  std::optional<std::size_t> request_permission(const std::string& label, std::vector<WebPermission> kinds,
                                                RequestingFrame frame = RequestingFrame::main_frame);
  std::optional<PermissionDecision> permission_answer(const std::string& label, std::size_t request);
  std::optional<PermissionState> query_permission(const std::string& label, const std::string& name);
  std::string notification_permission(const std::string& label);
  std::optional<std::size_t> show_page_notification(const std::string& label, std::string title, std::string body,
                                                    std::string tag = {});
  std::vector<std::string> page_notification_events(const std::string& label, std::size_t notification);
  void close_page_notification(const std::string& label, std::size_t notification);
  // The desktop's side: notifications shown, a click or a dismissal by the user, and a
  // desktop without a notification service (set before the first notification).
  std::vector<HeadlessNotificationRecord> desktop_notifications();
  bool click_notification(NotificationId id);
  bool dismiss_notification(NotificationId id);
  void set_notification_service_missing(bool missing);
  // The permission dialogs waiting for an answer, how many were ever shown, and the
  // user's answer to the oldest one (false when none waits).
  std::vector<HeadlessPromptRecord> permission_prompts();
  std::size_t permission_prompts_shown();
  bool answer_permission_prompt(PermissionDecision decision);

  std::optional<HeadlessWindowRecord> window(const std::string& label);
  std::optional<HeadlessTrayRecord> tray(const std::string& id);
  std::optional<Menu> application_menu();
  std::optional<Menu> window_menu(const std::string& label);
  std::vector<HeadlessPopupRecord> popups();
  std::optional<std::string> application_submenu(AppSubmenuRole role);
  bool application_active();

 private:
  HeadlessPlatform& platform_;
};

}  // namespace tenquill::platform::headless
