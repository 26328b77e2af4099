// The JSON forms of the values core commands answer with: physical sizes and
// positions, the pointer position, monitors and themes.
#pragma once

#include "platform/platform_types.hpp"
#include "support/json.hpp"

namespace tenquill::bridge {

support::Json size_json(const platform::PhysicalSize& size);              // { width, height }
support::Json position_json(const platform::PhysicalPosition& position);  // { x, y }
support::Json cursor_json(const platform::CursorPosition& position);      // { x, y }, floating point
// { name, size, position, workArea: { position, size }, scaleFactor }
support::Json monitor_json(const platform::Monitor& monitor);
support::Json optional_monitor_json(const std::optional<platform::Monitor>& monitor);  // null when none
support::Json theme_json(platform::Theme theme);                                       // "light" or "dark"

}  // namespace tenquill::bridge
