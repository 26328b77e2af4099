// Writes an RGBA image as a PNG file: the form in which a tray icon reaches the panel.
#pragma once

#include <string>

#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::platform::gtk {

// Any thread. Errors: "the icon image is empty", "the icon image has {n} bytes for
// {w} x {h} pixels", "cannot write {path}: {reason}".
support::Status write_png(const std::string& path, const Image& image);

}  // namespace tenquill::platform::gtk
