// The engine's permission requests and queries, and the page's notifications, as the
// web view hands them to the shell. The web view asks; what is allowed is the core's
// decision, made in the handlers a WebViewSpec carries. A view without handlers
// refuses every request and leaves queries and notifications to the engine.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tenquill::platform {

class WebView;

// What a page may ask for. `other` stands for every kind the shell has no name for.
enum class WebPermission {
  notifications,
  clipboard_read,
  camera,
  microphone,
  screen,
  geolocation,
  pointer_lock,
  device_info,
  media_keys,
  storage_access,
  other,
};

// The kind's name in texts and in the remembered answers ("camera", "clipboard-read").
std::string_view web_permission_name(WebPermission kind);

// Whether the request comes from the view's top document or from a frame inside it.
enum class RequestingFrame { main_frame, other_frame };

// One request of a page: the kinds it needs together (a call asks for the camera and
// the microphone at once), the origin of the view's committed top document, and the
// frame it comes from as far as the engine tells.
struct WebPermissionRequest {
  std::vector<WebPermission> kinds;
  std::string origin;
  RequestingFrame frame = RequestingFrame::main_frame;
};

enum class PermissionDecision { allow, deny };

// Answers one request exactly once. One that goes unanswered denies when the last copy
// is destroyed, so a request is never left pending in the engine. Main thread only.
class PermissionResponder {
 public:
  using Deliver = std::function<void(PermissionDecision decision)>;
  explicit PermissionResponder(Deliver deliver);
  void answer(PermissionDecision decision) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs on the main thread, never before the request reached the view.
using PermissionHandler =
    std::function<void(std::weak_ptr<WebView> webview, WebPermissionRequest request, PermissionResponder responder)>;

// The answer `navigator.permissions.query` gives.
enum class PermissionState { granted, denied, prompt };

// Main thread: the state of the permission the page names (the Permissions API's name:
// "notifications", "camera", "geolocation", ...) for the origin of the view's committed
// top document.
using PermissionStateHandler = std::function<PermissionState(const std::string& name, const std::string& origin)>;

// A notification the page shows with `new Notification(...)`, while the page has it.
// Main thread only.
class PageNotification {
 public:
  virtual ~PageNotification() = default;
  const std::string& title() const { return title_; }
  const std::string& body() const { return body_; }
  const std::string& tag() const { return tag_; }
  // The origin of the committed document of the view that showed it.
  const std::string& origin() const { return origin_; }

  // Tells the page that the user clicked it: its `click` event fires.
  virtual void clicked() = 0;
  // Ends it in the page: its `close` event fires. Nothing once it is closed.
  virtual void close() = 0;
  // Runs once on the main thread when the page (or the engine) ends it first: its
  // `close()`, a newer one with its tag, the page going away.
  void set_on_closed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

 protected:
  PageNotification(std::string title, std::string body, std::string tag, std::string origin)
      : title_(std::move(title)), body_(std::move(body)), tag_(std::move(tag)), origin_(std::move(origin)) {}
  // For backends: the page ended it.
  void closed_by_page() {
    if (auto on_closed = std::exchange(on_closed_, nullptr)) on_closed();
  }

 private:
  std::string title_;
  std::string body_;
  std::string tag_;
  std::string origin_;
  std::function<void()> on_closed_;
};

// Runs on the main thread for every notification a page shows.
using NotificationHandler = std::function<void(std::weak_ptr<WebView> webview, std::shared_ptr<PageNotification>)>;

}  // namespace tenquill::platform
