// The shell's own system-wide shortcut, Shift+Command+M: it hides the main window when
// it is visible and shows and focuses it otherwise, whichever application is in
// front. Fixed in code; its presses never reach the page.
#pragma once

#include "bridge/app.hpp"
#include "services/global_shortcut/global_shortcut_service.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// Shift+Super+KeyM, built from its modifiers and key: identifier 0x2200001F.
services::ParsedShortcut toggle_shortcut();

// Main thread, from the shortcut service. A press toggles the main window; a release
// does nothing, so one press and release toggles once.
void handle_toggle_shortcut(const bridge::App& app, const services::ParsedShortcut& shortcut,
                            const services::ShortcutEvent& event);

// The log line of a toggle shortcut the desktop refused: the shell runs on without it.
inline constexpr const char* kRunningWithoutToggle = "running without the toggle shortcut: ";

// Main thread, once, as the setup routine's last step. Where the system answers at
// once (X11, macOS), its refusal is returned, for example "Unable to register hotkey:
// RegisterEventHotKey failed for KeyM", and start-up ends. Where the desktop binds
// shortcuts for the user (the portal on Wayland), start-up does not wait for that: a
// refusal, whenever it comes, is logged after kRunningWithoutToggle, and the tray stays
// the way back to the window.
support::Status register_toggle_shortcut(const bridge::App& app, services::GlobalShortcutService& service);

}  // namespace tenquill::lib
