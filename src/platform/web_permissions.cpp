#include "platform/web_permissions.hpp"

#include <utility>

namespace tenquill::platform {

std::string_view web_permission_name(WebPermission kind) {
  switch (kind) {
    case WebPermission::notifications: return "notifications";
    case WebPermission::clipboard_read: return "clipboard-read";
    case WebPermission::camera: return "camera";
    case WebPermission::microphone: return "microphone";
    case WebPermission::screen: return "screen";
    case WebPermission::geolocation: return "geolocation";
    case WebPermission::pointer_lock: return "pointer-lock";
    case WebPermission::device_info: return "device-info";
    case WebPermission::media_keys: return "media-keys";
    case WebPermission::storage_access: return "storage-access";
    case WebPermission::other: return "other";
  }
  return "other";
}

struct PermissionResponder::State {
  explicit State(Deliver d) : deliver(std::move(d)) {}
  ~State() {
    if (deliver) deliver(PermissionDecision::deny);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  Deliver deliver;
};

PermissionResponder::PermissionResponder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

void PermissionResponder::answer(PermissionDecision decision) const {
  if (auto deliver = std::exchange(state_->deliver, nullptr)) deliver(decision);
}

}  // namespace tenquill::platform
