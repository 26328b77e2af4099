/*
 * Multiplies GDK's logical sizes and positions by the scale factor to get physical pixels, for
 * single values and for whole monitors.
 */
#include "platform/gtk/gdk_geometry.hpp"

#include <algorithm>

namespace tenquill::platform::gtk {

// Negative lengths become 0 before the unsigned cast, which would otherwise turn -1 into
// 4294967295. A scale below 1 counts as 1; 800 at scale 2 gives 1600.
std::uint32_t to_physical_length(int logical, int scale) {
  return static_cast<std::uint32_t>(std::max(0, logical) * std::max(1, scale));
}

// Keeps the sign, since a monitor left of the origin has negative coordinates: -1920 at scale 2
// gives -3840.
std::int32_t to_physical_coordinate(int logical, int scale) { return logical * std::max(1, scale); }

Monitor to_monitor(GdkMonitor* monitor) {
  Monitor result;
  // A missing or empty model leaves the name at its default.
  if (const char* model = gdk_monitor_get_model(monitor); model != nullptr && *model != '\0') result.name = model;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  GdkRectangle work_area{};
  gdk_monitor_get_workarea(monitor, &work_area);
  // Both rectangles use this monitor's own scale, not a desktop-wide one.
  result.size = {to_physical_length(geometry.width, scale), to_physical_length(geometry.height, scale)};
  result.position = {to_physical_coordinate(geometry.x, scale), to_physical_coordinate(geometry.y, scale)};
  result.work_area_size = {to_physical_length(work_area.width, scale), to_physical_length(work_area.height, scale)};
  result.work_area_position = {to_physical_coordinate(work_area.x, scale), to_physical_coordinate(work_area.y, scale)};
  result.scale_factor = scale;
  return result;
}

std::optional<Monitor> monitor_of(GdkWindow* window) {
  if (window == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
  if (monitor == nullptr) return std::nullopt;
  return to_monitor(monitor);
}

}  // namespace tenquill::platform::gtk
