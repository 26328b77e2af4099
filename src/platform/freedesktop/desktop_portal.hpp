// Where the desktop portal's frontend answers on the session bus: one name and one
// object for all of its interfaces (settings, global shortcuts, requests, sessions).
#pragma once

namespace tenquill::platform::freedesktop {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

}  // namespace tenquill::platform::freedesktop
