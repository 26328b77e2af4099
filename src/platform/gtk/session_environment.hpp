// What a desktop session's environment tells the window host before the toolkit
// starts: which GDK backends to allow, and the activation token this launch came with.
// Values are passed in (null or empty meaning unset), so both rules are pure.
#pragma once

#include <string>

namespace tenquill::platform::gtk {

// The backends GDK may choose from: Wayland (then X11) in a Wayland session, X11 in
// an X11 session; none to impose when GDK_BACKEND is set, which then decides, or when
// neither display is named.
const char* allowed_gdk_backends(const char* gdk_backend, const char* wayland_display, const char* display);

// The activation token of a launch: XDG_ACTIVATION_TOKEN when set, else
// DESKTOP_STARTUP_ID; empty when neither is.
std::string activation_token_from_environment(const char* xdg_activation_token, const char* desktop_startup_id);

}  // namespace tenquill::platform::gtk
