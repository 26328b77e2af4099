// The image service the page calls ("plugin:image|…"): images made from RGBA pixels,
// kept in the resource table, read back as pixels or size. Decoding encoded images
// (PNG and the like) is not part of this build. Also reads the `icon` arguments of
// the menu and tray commands. Main thread.
#pragma once

#include <memory>
#include <string_view>

#include "bridge/command_table.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"
#include "platform/platform_types.hpp"
#include "support/json.hpp"

namespace tenquill::bridge {

// The one image command that answers with bytes (the pixels).
inline constexpr std::string_view kImagePixelsCommand = "plugin:image|rgba";
inline constexpr std::string_view kImageFromBytesUnsupported =
    "decoding images from bytes is not supported by this build";
inline constexpr std::string_view kImageFromPathUnsupported =
    "decoding images from a path is not supported by this build";

class ImageResource final : public Resource {
 public:
  explicit ImageResource(platform::Image image) : image_(std::move(image)) {}
  ResourceKind kind() const override { return ResourceKind::image; }
  const platform::Image& image() const { return image_; }

 private:
  const platform::Image image_;
};

// An image from RGBA bytes. Errors: "invalid image size: {}x{}" for a zero side,
// "invalid image data: {} bytes of RGBA for a {}x{} image, which needs {}".
support::Result<platform::Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height);

// The image an `icon` argument names: null or absent gives none; a number is the rid
// of an image; an object { rgba, width, height } is an image given inline; a string
// (a path) and an array (encoded bytes) are refused with the decoding texts.
support::Result<std::optional<platform::Image>> icon_from_json(const support::Json& icon, std::string_view key,
                                                               std::string_view command, const ResourceTable& table);
support::Result<std::optional<platform::Image>> icon_argument(const Invocation& call, const char* key,
                                                              const ResourceTable& table);

class ImageService final : public Service {
 public:
  explicit ImageService(std::shared_ptr<ResourceTable> table) : Service("image"), table_(std::move(table)) {}

  bool handle_command(App& app, Invocation& call) override;

 private:
  static const CommandTable<ImageService>& commands();
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace tenquill::bridge
