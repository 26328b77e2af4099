// The desktop's own notices: notifications in the desktop's notification area, and a
// small dialog that asks the user whether the application may use a device. Both are
// OS services of the window host. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_types.hpp"
#include "platform/web_permissions.hpp"
#include "support/result.hpp"

namespace tenquill::platform {

// The shell's own number for one desktop notification; never 0.
using NotificationId = std::uint64_t;

struct DesktopNotification {
  std::string app_name;
  std::optional<Image> icon;
  std::string title;
  std::string body;
  std::string tag;
  // The one it takes the place of on the screen (same tag), if any.
  std::optional<NotificationId> replaces;
};

// Why a notification is no longer on the screen.
enum class NotificationEnd { dismissed, expired, closed_by_shell, undelivered };

class DesktopNotifications {
 public:
  struct Handlers {
    // The user clicked the notification (its default action).
    std::function<void(NotificationId id)> clicked;
    // It is gone from the screen; `id` is not used again.
    std::function<void(NotificationId id, NotificationEnd end)> ended;
  };

  virtual ~DesktopNotifications() = default;
  // The handlers run on the main thread, never before the call they answer returns.
  virtual void set_handlers(Handlers handlers) = 0;
  // Shows `notification` under `id`. A desktop without a notification service ends it
  // as undelivered (later, through the handler) and writes one line to the log the
  // first time.
  virtual void show(NotificationId id, const DesktopNotification& notification) = 0;
  // Takes it off the screen; nothing for ids that ended.
  virtual void close(NotificationId id) = 0;
};

// What a permission dialog names: the application, the origin asking and the kinds.
struct PermissionPrompt {
  std::string app_name;
  std::string origin;
  std::vector<WebPermission> kinds;
};

class PermissionPrompts {
 public:
  // Runs once on the main thread with the user's answer, never before `ask` returns;
  // a dialog closed without an answer, or one that cannot be shown, denies.
  using Answer = std::function<void(PermissionDecision decision)>;
  virtual ~PermissionPrompts() = default;
  // Shows a dialog over `parent` (a window of this platform, or none).
  virtual void ask(const std::string& parent_label, const PermissionPrompt& prompt, Answer answer) = 0;
};

}  // namespace tenquill::platform
