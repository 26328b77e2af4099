#include "lib/page_recovery.hpp"

#include <algorithm>

#include "support/log.hpp"

namespace tenquill::lib {

using platform::LoadFailure;
using platform::PageEvent;
using platform::PageEventKind;

std::chrono::milliseconds RetrySchedule::next() {
  std::chrono::milliseconds now = next_;
  next_ = std::min(next_ * 2, kLongest);
  return now;
}

bool ProcessEndCounter::too_many_after(std::chrono::steady_clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  return static_cast<int>(ends_.size()) >= kMaxEnds;
}

std::string failure_explanation(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::name_resolution:
      return "The server could not be found. Check that this computer is connected to the internet.";
    case LoadFailure::connection_refused:
      return "The server could not be reached. It may be down for a moment, or this computer may be offline.";
    case LoadFailure::tls:
      return "The server's identity could not be verified, so no connection was made and nothing was sent.";
    case LoadFailure::server_error: return "The server ran into a problem and could not send the app.";
    case LoadFailure::network:
      return "The connection to the server failed. Check that this computer is connected to the internet.";
    case LoadFailure::web_process_ended: return "The app stopped unexpectedly several times in a row.";
  }
  return "The app could not be loaded.";
}

namespace {

std::string escape_html(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string shell_page_html(const std::string& product_name, LoadFailure failure) {
  std::string name = escape_html(product_name);
  std::string next = failure == LoadFailure::web_process_ended
                         ? "Press Retry to load it again."
                         : "It loads by itself as soon as the server can be reached, or when you press Retry.";
  // No script at all: the policy forbids it, and Retry is a link the shell takes.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
         "<title>" +
         name +
         "</title><style>"
         "body{font-family:sans-serif;margin:0;display:flex;align-items:center;justify-content:center;"
         "min-height:100vh;background:#f6f6f4;color:#222}"
         "main{max-width:32em;padding:2em;text-align:center}"
         "a.retry{display:inline-block;margin-top:1em;padding:.5em 1.5em;border-radius:6px;background:#2d5bd7;"
         "color:#fff;text-decoration:none}"
         "</style></head><body><main><h1>" +
         name + "</h1><p id=\"what\">" + escape_html(failure_explanation(failure)) + "</p><p>" + escape_html(next) +
         "</p><a class=\"retry\" id=\"retry\" href=\"retry\">Retry</a></main></body></html>\n";
}

PageRecovery::PageRecovery(platform::Platform& platform, Hooks hooks)
    : platform_(platform), hooks_(std::move(hooks)), hosted_origin_(platform::WebView::page_origin(hooks_.hosted_url)) {
  if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
}

PageRecovery::~PageRecovery() { *alive_ = false; }

void PageRecovery::on_page_event(const std::shared_ptr<platform::WebView>& view, const PageEvent& event) {
  TENQUILL_ASSERT_MAIN_THREAD(platform_.main_loop());
  switch (event.kind) {
    case PageEventKind::committed:
      if (event.url == platform::kShellPageAddress) return;
      if (shown_on_.lock() == view) {
        shown_on_.reset();
        waiting_for_network_ = false;
        cancel_retry();
      }
      if (platform::WebView::page_origin(event.url) == hosted_origin_) schedule_.reset();
      return;
    case PageEventKind::load_failed:
      show_shell_page(*view, event.failure);
      waiting_for_network_ = true;
      schedule_retry(view);
      return;
    case PageEventKind::web_process_terminated:
      if (hooks_.forget_page) hooks_.forget_page(view->label());
      cancel_retry();
      if (ends_.too_many_after(hooks_.now())) {
        // Reloading again would only loop: the user decides when to try.
        waiting_for_network_ = false;
        show_shell_page(*view, LoadFailure::web_process_ended);
        return;
      }
      reload(*view);
      return;
    case PageEventKind::retry_requested:
      if (shown_on_.lock() != view) return;  // only the shell's page asks, and only while it shows
      cancel_retry();
      reload(*view);
      return;
  }
}

void PageRecovery::on_network_changed(bool available) {
  TENQUILL_ASSERT_MAIN_THREAD(platform_.main_loop());
  if (!available || !waiting_for_network_) return;
  auto view = shown_on_.lock();
  if (!view) return;
  cancel_retry();
  reload(*view);
}

void PageRecovery::show_shell_page(platform::WebView& view, LoadFailure failure) {
  support::log_debug("the hosted application is not on screen (" + failure_explanation(failure) +
                     "): the shell's own page shows");
  shown_on_ = view.weak_from_this();
  support::drop_result(view.show_shell_page(shell_page_html(hooks_.product_name, failure)));  // a view that went
}

void PageRecovery::reload(platform::WebView& view) {
  support::drop_result(view.load_url(hooks_.hosted_url));  // a view that went needs nothing
}

void PageRecovery::schedule_retry(const std::shared_ptr<platform::WebView>& view) {
  cancel_retry();
  std::weak_ptr<platform::WebView> weak = view;
  std::weak_ptr<bool> alive = alive_;
  retry_timer_ = platform_.start_timer(schedule_.next(), [this, weak, alive] {
    if (alive.expired() || !*alive.lock()) return;
    retry_timer_.reset();
    auto target = weak.lock();
    if (target && shown_on_.lock() == target) reload(*target);
  });
}

void PageRecovery::cancel_retry() {
  if (retry_timer_) platform_.cancel_timer(*retry_timer_);
  retry_timer_.reset();
}

}  // namespace tenquill::lib
