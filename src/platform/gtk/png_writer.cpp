#include "platform/gtk/png_writer.hpp"

#include <png.h>

#include <cstring>

namespace tenquill::platform::gtk {

support::Status write_png(const std::string& path, const Image& image) {
  if (image.width == 0 || image.height == 0) return support::Error{"the icon image is empty"};
  std::size_t expected = static_cast<std::size_t>(image.width) * image.height * 4;
  if (image.rgba.size() != expected) {
    return support::Error{"the icon image has " + std::to_string(image.rgba.size()) + " bytes for " +
                          std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels"};
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr) == 0) {
    std::string reason = png.message;
    png_image_free(&png);
    return support::Error{"cannot write " + path + ": " + reason};
  }
  return {};
}

}  // namespace tenquill::platform::gtk
