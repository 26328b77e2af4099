#include "bridge/value_shapes.hpp"

namespace tenquill::bridge {

using support::Json;

Json size_json(const platform::PhysicalSize& size) { return Json{{"width", size.width}, {"height", size.height}}; }

Json position_json(const platform::PhysicalPosition& position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json cursor_json(const platform::CursorPosition& position) { return Json{{"x", position.x}, {"y", position.y}}; }

Json monitor_json(const platform::Monitor& monitor) {
  Json json = Json::object();
  json["name"] = monitor.name ? Json(*monitor.name) : Json(nullptr);
  json["size"] = size_json(monitor.size);
  json["position"] = position_json(monitor.position);
  json["workArea"] =
      Json{{"position", position_json(monitor.work_area_position)}, {"size", size_json(monitor.work_area_size)}};
  json["scaleFactor"] = monitor.scale_factor;
  return json;
}

Json optional_monitor_json(const std::optional<platform::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : Json(nullptr);
}

Json theme_json(platform::Theme theme) { return theme == platform::Theme::dark ? "dark" : "light"; }

}  // namespace tenquill::bridge
