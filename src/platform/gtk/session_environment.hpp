// What a desktop session's environment tells the window host before the toolkit
// starts: which GDK backends to allow, and the activation token this launch came with.
// Values are passed in (null or empty meaning unset), so both rules are pure. Also the
// variables of the engine that the shell never lets through, and the facts of a Linux
// desktop that the page is told.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

// The backends GDK may choose from: Wayland (then X11) in a Wayland session, X11 in
// an X11 session; none to impose when GDK_BACKEND is set, which then decides, or when
// neither display is named.
const char* allowed_gdk_backends(const char* gdk_backend, const char* wayland_display, const char* display);

// The activation token of a launch: XDG_ACTIVATION_TOKEN when set, else
// DESKTOP_STARTUP_ID; empty when neither is.
std::string activation_token_from_environment(const char* xdg_activation_token, const char* desktop_startup_id);

// A Linux desktop's facts: "linux", Ctrl, and the title bar's double click as GTK's
// `gtk-titlebar-double-click` setting names it ("toggle-maximize" and its horizontal
// and vertical forms maximize, "minimize" minimizes, "none", "lower" and "menu" do
// nothing a page's drag region can do). An empty or unknown setting is GTK's default,
// toggle-maximize.
PlatformFacts linux_facts(std::string_view titlebar_double_click);

// The variables that make WebKit serve its inspector to any local process on the
// address they give: the remote inspector's own protocol (WEBKIT_INSPECTOR_SERVER) and
// its HTTP front end (WEBKIT_INSPECTOR_HTTP_SERVER). Whoever attaches there runs script
// in the page, and with it the page's bridge grants. The shell offers no developer
// tools (its web views have developer extras off), so it removes both from its
// environment before the engine starts, and so from that of the engine's processes.
inline constexpr std::array<const char*, 2> kInspectorServerVariables = {"WEBKIT_INSPECTOR_SERVER",
                                                                         "WEBKIT_INSPECTOR_HTTP_SERVER"};

}  // namespace tenquill::platform::gtk
