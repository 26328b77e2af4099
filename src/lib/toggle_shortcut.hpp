// The shell's own system-wide shortcut, Shift+Command+M: it hides the main window when
// it is visible and shows and focuses it otherwise, whichever application is in
// front. Fixed in code; its presses never reach the page.
#pragma once

#include <string>

#include "bridge/app.hpp"
#include "services/global_shortcut/global_shortcut_service.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// Shift+Super+KeyM, built from its modifiers and key: identifier 0x2200001F.
services::ParsedShortcut toggle_shortcut();

// What desktops that list their bindings call it: "Show or hide {product name}".
std::string toggle_shortcut_description(const bridge::App& app);

// Main thread, from the shortcut service. A press toggles the main window; a release
// does nothing, so one press and release toggles once.
void handle_toggle_shortcut(const bridge::App& app, const services::ParsedShortcut& shortcut,
                            const services::ShortcutEvent& event);

// The log line of a toggle shortcut the shell runs on without.
inline constexpr const char* kRunningWithoutToggle = "running without the toggle shortcut: ";

// Main thread, once, as the setup routine's last step. Where the application owns its
// global keys (macOS), a refusal the system gives at once is returned, for example
// "Unable to register hotkey: RegisterEventHotKey failed for KeyM", and start-up ends.
// Where the desktop owns them (Linux: another X11 client may hold the keys, the portal
// binds them for the user, or the session has no global keys at all), the shell runs on
// without the toggle: a refusal, at once or whenever it comes, is logged once after
// kRunningWithoutToggle, and the tray stays the way back to the window. A later
// refusal is logged on every platform.
support::Status register_toggle_shortcut(const bridge::App& app, services::GlobalShortcutService& service);

}  // namespace tenquill::lib
