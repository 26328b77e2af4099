// Resources embedded at build time from resources/: the page scripts as text and the
// default window icon, decoded into 8-bit RGBA rows. Read-only, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tenquill::support {

struct EmbeddedImage {
  unsigned width = 0;
  unsigned height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes
};

std::optional<EmbeddedImage> embedded_default_window_icon();

// A page script by its file name without ".js"; none when no such script was embedded.
std::optional<std::string_view> embedded_script(std::string_view name);

}  // namespace tenquill::support
