// Writes an RGBA image as a PNG file: the form in which a tray icon reaches the panel.
#pragma once

#include <string>

#include "platform/platform_types.hpp"
#include "support/result.hpp"

namespace tenquill::platform::gtk {

// Any thread. Creates `file_name` in `folder` (mode 0600) and writes the image to it.
// Neither the folder nor the file is reached through a symbolic link, and a file that
// is there already is never written to. Errors: "the icon image is empty", "the icon
// image has {n} bytes for {w} x {h} pixels", "cannot write {path}: {reason}".
support::Status write_png(const std::string& folder, const std::string& file_name, const Image& image);

}  // namespace tenquill::platform::gtk
