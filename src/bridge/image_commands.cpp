#include "bridge/image_commands.hpp"

#include "bridge/command_target.hpp"
#include "bridge/resources_commands.hpp"
#include "bridge/value_shapes.hpp"

namespace tenquill::bridge {

using support::Error;
using support::Json;
using support::Result;

namespace {

// Bytes given as a JSON array of numbers 0 to 255; anything else is refused, never
// truncated into a byte.
Result<std::vector<std::uint8_t>> byte_array(const Json& value, std::string_view key, std::string_view command) {
  if (!value.is_array()) {
    return Error{invalid_args_text(
        key, command, "invalid type: expected an array of bytes, found " + std::string(value.type_name()))};
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  for (const auto& element : value) {
    if (!element.is_number_unsigned() || element.get<std::uint64_t>() > 255) {
      return Error{invalid_args_text(
          key, command, "invalid value: " + support::to_json_text(element) + ", expected a byte from 0 to 255")};
    }
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::uint64_t>()));
  }
  return bytes;
}

// Absent, null, negative, fractional and too large all give the same error. Zero passes here and
// is refused later by image_from_rgba.
Result<std::uint32_t> dimension(const Json& object, const char* key, std::string_view command) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
    return Error{invalid_args_text(key, command, "expected an unsigned 32-bit integer")};
  }
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

// Only a missing rgba is reported under the caller's key; a malformed field is reported under its
// own name.
Result<platform::Image> inline_image(const Json& object, std::string_view key, std::string_view command) {
  auto rgba = object.find("rgba");
  if (rgba == object.end()) return Error{invalid_args_text(key, command, "missing field `rgba`")};
  TENQUILL_TRY_ASSIGN(auto bytes, byte_array(*rgba, "rgba", command));
  TENQUILL_TRY_ASSIGN(auto width, dimension(object, "width", command));
  TENQUILL_TRY_ASSIGN(auto height, dimension(object, "height", command));
  return image_from_rgba(std::move(bytes), width, height);
}

Result<Json> new_image(ResourceTable& table, const Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto rgba, argument_value(call, "rgba", true));
  TENQUILL_TRY_ASSIGN(auto bytes, byte_array(*rgba, "rgba", call.command));
  TENQUILL_TRY_ASSIGN(std::uint32_t width, required_u32(call, "width"));
  TENQUILL_TRY_ASSIGN(std::uint32_t height, required_u32(call, "height"));
  TENQUILL_TRY_ASSIGN(auto image, image_from_rgba(std::move(bytes), width, height));
  return Json(table.add(std::make_shared<ImageResource>(std::move(image)), call.webview_label));
}

}  // namespace

Result<platform::Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) {
    return Error{"invalid image size: " + std::to_string(width) + "x" + std::to_string(height)};
  }
  // Below 2^64 as both sides are below 2^32; times 4 it may not be, so compare in pixels.
  std::uint64_t pixels = std::uint64_t{width} * height;
  // The remainder test is needed because division rounds down: 17 bytes for 2x2 would count as 4
  // pixels and pass. Comparing bytes could wrap instead: 2147483648x2147483648 is 2^62 pixels,
  // times 4 is 0 in 64 bits, and an empty buffer would match.
  if (rgba.size() % 4 != 0 || rgba.size() / 4 != pixels) {
    std::string needed = pixels <= UINT64_MAX / 4 ? std::to_string(pixels * 4) : std::to_string(pixels) + " x 4";
    return Error{"invalid image data: " + std::to_string(rgba.size()) + " bytes of RGBA for a " +
                 std::to_string(width) + "x" + std::to_string(height) + " image, which needs " + needed};
  }
  return platform::Image{width, height, std::move(rgba)};
}

// Reading the key as optional turns both absent and null into no value, so icon_from_json does not
// see null from here.
Result<std::optional<platform::Image>> icon_argument(const Invocation& call, const char* key,
                                                     const ResourceTable& table) {
  TENQUILL_TRY_ASSIGN(auto value, argument_value(call, key, false));
  if (!value) return std::optional<platform::Image>{};
  return icon_from_json(*value, key, call.command, table);
}

Result<std::optional<platform::Image>> icon_from_json(const Json& icon, std::string_view key, std::string_view command,
                                                      const ResourceTable& table) {
  if (icon.is_null()) return std::optional<platform::Image>{};
  if (icon.is_number_unsigned() && icon.get<std::uint64_t>() <= UINT32_MAX) {
    TENQUILL_TRY_ASSIGN(auto image,
                        table.get<ImageResource>(static_cast<Rid>(icon.get<std::uint64_t>()), {ResourceKind::image}));
    return std::optional<platform::Image>(image->image());
  }
  if (icon.is_string()) return Error{std::string(kImageFromPathUnsupported)};
  if (icon.is_array()) return Error{std::string(kImageFromBytesUnsupported)};
  if (icon.is_object()) {
    TENQUILL_TRY_ASSIGN(auto image, inline_image(icon, key, command));
    return std::optional<platform::Image>(std::move(image));
  }
  return Error{
      invalid_args_text(key, command, "expected an image rid, an object with `rgba`, `width` and `height`, or null")};
}

const CommandTable<ImageService>& ImageService::commands() {
  // The pixels of the image the call names.
  static constexpr auto image = [](const ImageService& s, const Invocation& call) -> Result<platform::Image> {
    TENQUILL_TRY_ASSIGN(auto rid, rid_argument(call));
    TENQUILL_TRY_ASSIGN(auto resource, s.table_->get<ImageResource>(rid, {ResourceKind::image}));
    return resource->image();
  };
  static const CommandTable<ImageService> table = {
      {"new", [](ImageService& s, App&, Invocation& call) { return new_image(*s.table_, call); }},
      {"from_bytes",
       [](ImageService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY(argument_value(call, "bytes", true));
         return Error{std::string(kImageFromBytesUnsupported)};
       }},
      {"from_path",
       [](ImageService&, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY(argument_value(call, "path", true));
         return Error{std::string(kImageFromPathUnsupported)};
       }},
      {"rgba",
       [](ImageService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto pixels, image(s, call));
         return Json::binary(pixels.rgba.to_vector());
       }},
      {"size",
       [](ImageService& s, App&, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto pixels, image(s, call));
         return size_json({pixels.width, pixels.height});
       }},
  };
  return table;
}

bool ImageService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

}  // namespace tenquill::bridge
