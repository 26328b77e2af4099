// Conversions from GDK's geometry (application pixels) to the platform layer's values
// (physical pixels, monitors). Main thread, like every GDK call.
#pragma once

#include <optional>

#include <gdk/gdk.h>

#include "platform/platform_types.hpp"

namespace tenquill::platform::gtk {

std::uint32_t to_physical_length(int logical, int scale);
std::int32_t to_physical_coordinate(int logical, int scale);

Monitor to_monitor(GdkMonitor* monitor);
std::optional<Monitor> monitor_of(GdkWindow* window);  // none when on no display

}  // namespace tenquill::platform::gtk
