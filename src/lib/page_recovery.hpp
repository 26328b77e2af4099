// Keeping the hosted application on screen when its page cannot load or its web
// content process ends. A failed load of the main document shows the shell's own page
// (what happened, in plain words, and a Retry button) instead of the engine's raw
// error; the hosted application is then loaded again on a backoff timer, as soon as
// the network comes back, or when the user presses Retry. A web content process that
// ends takes its document's bridge state with it and the application is loaded again,
// unless it ended too often in a short time: then the shell's page stays until the
// user retries.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace tenquill::lib {

// The delays between automatic reloads after failed loads: 2 s, doubling each time,
// up to 60 s.
class RetrySchedule {
 public:
  static constexpr std::chrono::milliseconds kFirst{2000};
  static constexpr std::chrono::milliseconds kLongest{60000};

  // The delay before the next attempt; each call doubles the one after it.
  std::chrono::milliseconds next();
  // A load succeeded: the next failure starts again from the first delay.
  void reset() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

// Counts the ends of the web content process in a sliding window: after kMaxEnds in
// kWindow the shell stops reloading by itself.
class ProcessEndCounter {
 public:
  static constexpr int kMaxEnds = 3;
  static constexpr std::chrono::seconds kWindow{60};

  // One more end at `now`; true when that makes too many within the window.
  bool too_many_after(std::chrono::steady_clock::time_point now);

 private:
  std::deque<std::chrono::steady_clock::time_point> ends_;
};

// What the shell's page tells the user about `failure`, in plain words.
std::string failure_explanation(platform::LoadFailure failure);

// The shell's own page: the product name, the explanation, and a Retry button that
// is a plain link (the page has no script). Every text is escaped for HTML.
std::string shell_page_html(const std::string& product_name, platform::LoadFailure failure);

// Main thread only. Watches one web view that shows the hosted application.
class PageRecovery {
 public:
  struct Hooks {
    // The product name shown on the shell's page.
    std::string product_name;
    // The hosted application's address, loaded on every retry.
    std::string hosted_url;
    // The web view's document died with its process: drop its bridge state.
    std::function<void(const std::string& webview_label)> forget_page;
    // The clock of process ends; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
  };

  PageRecovery(platform::Platform& platform, Hooks hooks);
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;
  ~PageRecovery();

  // The web view reported `event`.
  void on_page_event(const std::shared_ptr<platform::WebView>& view, const platform::PageEvent& event);
  // The system's network became reachable or unreachable.
  void on_network_changed(bool available);

 private:
  void show_shell_page(platform::WebView& view, platform::LoadFailure failure);
  void reload(platform::WebView& view);
  void schedule_retry(const std::shared_ptr<platform::WebView>& view);
  void cancel_retry();

  platform::Platform& platform_;
  Hooks hooks_;
  std::string hosted_origin_;
  RetrySchedule schedule_;
  ProcessEndCounter ends_;
  std::optional<platform::TimerId> retry_timer_;
  std::weak_ptr<platform::WebView> shown_on_;  // the view whose shell page is shown, if any
  bool waiting_for_network_ = false;           // the shown page reloads by itself (not after process ends)
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tenquill::lib
