// The tray icon `main-tray` and its menu "Show tenquill" / "Quit". Main thread.
#pragma once

#include <string_view>

#include "bridge/app.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

inline constexpr const char* kTrayId = "main-tray";
inline constexpr const char* kShowItemId = "show";
inline constexpr const char* kQuitItemId = "quit";

// Creates the menu and the icon. Errors start "menu error: " or "tray icon error: ".
// The configuration must have a default window icon (checked before setup runs).
support::Status create_tray(const bridge::App& app);

// Handles an activated menu item of any menu: `show` brings the main window forward,
// `quit` requests exit with status 0; every other id does nothing.
void handle_tray_menu_event(const bridge::App& app, std::string_view item_id);

}  // namespace tenquill::lib
