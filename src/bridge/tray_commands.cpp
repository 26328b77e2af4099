#include "bridge/tray_commands.hpp"

#include "bridge/command_target.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/resources_commands.hpp"
#include "bridge/value_shapes.hpp"
#include "support/path_text.hpp"

namespace tenquill::bridge {

using support::Error;
using support::Json;
using support::Result;
using support::Status;

namespace {

constexpr std::string_view kGeneratedIdPrefix = "tenquill-page-tray-";

std::string_view event_type(platform::TrayEventKind kind) {
  switch (kind) {
    case platform::TrayEventKind::click: return "Click";
    case platform::TrayEventKind::double_click: return "DoubleClick";
    case platform::TrayEventKind::enter: return "Enter";
    case platform::TrayEventKind::move: return "Move";
    case platform::TrayEventKind::leave: return "Leave";
  }
  // A kind the switch does not name is reported as a click; button_name falls back to the left
  // button in the same way.
  return "Click";
}

std::string_view button_name(platform::MouseButton button) {
  switch (button) {
    case platform::MouseButton::left: return "Left";
    case platform::MouseButton::right: return "Right";
    case platform::MouseButton::middle: return "Middle";
  }
  return "Left";
}

// The folder for icon files must be absolute and free of ".." segments: the backend
// writes files there, and a relative or climbing path would put them somewhere the
// page did not name plainly.
Result<std::optional<std::string>> temp_dir_argument(const Invocation& call, const char* key) {
  auto path = read_argument<std::string>(call, key, false);
  if (!path) return std::move(path).take_error();
  if (!*path) return std::optional<std::string>{};
  const std::string& text = **path;
  // The added slashes let one search find ".." at either end too: "/tmp/.." becomes "//tmp/../"
  // and matches, while "/tmp/..a" does not.
  bool climbs = ("/" + text + "/").find("/../") != std::string::npos;
  if (!support::path_is_absolute(text) || climbs) {
    return Error{invalid_args_text(key, call.command, "the folder must be an absolute path without `..`")};
  }
  return std::optional<std::string>(support::normalize_path(text));
}

}  // namespace

Json tray_event_json(const std::string& tray_id, const platform::TrayEvent& event) {
  Json json = Json::object();
  json["type"] = std::string(event_type(event.kind));
  json["id"] = tray_id;
  json["position"] = cursor_json(event.position);
  json["rect"] = Json{{"position", position_json(event.rect_position)}, {"size", size_json(event.rect_size)}};
  if (event.kind == platform::TrayEventKind::click || event.kind == platform::TrayEventKind::double_click) {
    json["button"] = std::string(button_name(event.button));
  }
  if (event.kind == platform::TrayEventKind::click) {
    json["buttonState"] = event.button_state == platform::MouseButtonState::up ? "Up" : "Down";
  }
  return json;
}

// The page's handle on one tray icon.
class TrayService::Handle final : public Resource {
 public:
  Handle(std::string id, bool owned, std::shared_ptr<Channel> handler, MenuService& menus)
      : id_(std::move(id)), owned_(owned), handler_(std::move(handler)), menus_(menus) {}
  ResourceKind kind() const override { return ResourceKind::tray; }
  const std::string& id() const { return id_; }
  // Null for a lent handle and for an icon created without a channel.
  const std::shared_ptr<Channel>& handler() const { return handler_; }
  // Set once the table has stored the handle, because add chooses the number. Until then it is 0,
  // which names nothing as rids start at 1.
  Rid rid = 0;

  // Closing the handle of an icon the page created removes the icon; a lent handle
  // (the shell's own icon) leaves it where it is.
  void on_close(App& app) override {
    if (!owned_) return;
    menus_.set_tray_menu(id_, nullptr);
    // The entry in handles_ is left alone: its weak pointer expires with the handle, and lookups
    // that lock it then find nothing.
    app.platform().remove_tray_icon(id_);
  }

 private:
  const std::string id_;
  // True for icons made by "new", false for handles made by lend.
  const bool owned_;
  const std::shared_ptr<Channel> handler_;
  // Held by reference, so the menu service must outlive every handle, as on_close still uses it.
  MenuService& menus_;
};

// Asks the table and not handles_, so a closed rid is refused even while its icon is still shown.
Result<std::shared_ptr<TrayService::Handle>> TrayService::target(const Invocation& call) const {
  auto rid = rid_argument(call);
  if (!rid) return std::move(rid).take_error();
  return table_->get<Handle>(*rid, {ResourceKind::tray});
}

Rid TrayService::lend(App& /*app*/, const std::string& id) {
  // A live weak pointer is not enough, since a closed handle may be held elsewhere; the table must
  // still have it under its rid. Asking twice for an open icon thus gives the same rid. For an
  // icon made by "new" that is the owning rid, and closing it removes the icon.
  if (auto known = handles_[id].lock(); known && table_->find(known->rid) == known) return known->rid;
  auto handle = std::make_shared<Handle>(id, false, nullptr, menus_);
  handle->rid = table_->add(handle);
  // Stores a weak pointer, so the table stays the owner and closing the rid can free the handle.
  handles_[id] = handle;
  return handle->rid;
}

Result<Json> TrayService::create(App& app, const Invocation& call) {
  auto options_value = argument_value(call, "options", false);
  if (!options_value) return std::move(options_value).take_error();
  Json options = options_value->value_or(Json::object());
  if (!options.is_object()) return Error{invalid_args_text("options", call.command, "expected an object")};
  // The options are read with the same rules as single arguments.
  Invocation fields = call;
  fields.request.body = options;
  platform::TraySpec spec;
  auto id = read_argument<std::string>(fields, "id", false);
  if (!id) return std::move(id).take_error();
  spec.id = id->value_or(std::string(kGeneratedIdPrefix) + std::to_string(next_id_++));
  auto icon = icon_argument(fields, "icon", *table_);
  if (!icon) return std::move(icon).take_error();
  spec.icon = std::move(icon).value();
  auto menu = menus_.menu_argument(fields, "menu");
  if (!menu) return std::move(menu).take_error();
  if (*menu) {
    auto rendered = menus_.render(app, **menu);
    if (!rendered) return std::move(rendered).take_error();
    spec.menu = *rendered;
  }
  auto tooltip = read_argument<std::string>(fields, "tooltip", false);
  if (!tooltip) return std::move(tooltip).take_error();
  spec.tooltip = *tooltip;
  auto title = read_argument<std::string>(fields, "title", false);
  if (!title) return std::move(title).take_error();
  spec.title = *title;
  auto temp_dir = temp_dir_argument(fields, "tempDirPath");
  if (!temp_dir) return std::move(temp_dir).take_error();
  spec.temp_dir_path = *temp_dir;
  auto as_template = read_argument<bool>(fields, "iconAsTemplate", false);
  if (!as_template) return std::move(as_template).take_error();
  spec.icon_is_template = as_template->value_or(false);
  // Both spellings of the flag are in use by client libraries.
  auto on_left = read_argument<bool>(fields, "showMenuOnLeftClick", false);
  if (!on_left) return std::move(on_left).take_error();
  auto on_left_old = read_argument<bool>(fields, "menuOnLeftClick", false);
  if (!on_left_old) return std::move(on_left_old).take_error();
  spec.menu_on_left_click = on_left->value_or(on_left_old->value_or(true));

  std::shared_ptr<Channel> handler;
  auto handler_value = argument_value(call, "handler", false);
  if (!handler_value) return std::move(handler_value).take_error();
  if (handler_value->has_value()) {
    auto channel = decode_channel(**handler_value, call, queue_);
    if (!channel) return Error{invalid_args_text("handler", call.command, channel.error().message)};
    handler = std::move(channel).value();
  }
  auto created = app.platform().create_tray_icon(spec);
  if (!created) return std::move(created).take_error();
  if (*menu) menus_.set_tray_menu(spec.id, *menu);
  auto handle = std::make_shared<Handle>(spec.id, true, std::move(handler), menus_);
  handle->rid = table_->add(handle, call.webview_label);
  handles_[spec.id] = handle;
  return Json::array({handle->rid, spec.id});
}

Result<TrayService::Target> TrayService::target_icon(App& app, const Invocation& call) const {
  TENQUILL_TRY_ASSIGN(auto handle, target(call));
  auto tray = app.platform().tray_by_id(handle->id());
  if (!tray) return Error{invalid_rid_text(handle->rid)};
  return Target{std::move(handle), std::move(tray)};
}

const CommandTable<TrayService>& TrayService::commands() {
  using Call = Invocation&;
  static const CommandTable<TrayService> table = {
      {"new", [](TrayService& s, App& app, Call call) { return s.create(app, call); }},
      {"get_by_id",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string id, required_argument<std::string>(call, "id"));
         if (!app.platform().tray_by_id(id)) return Json(nullptr);
         return Json(s.lend(app, id));
       }},
      {"remove_by_id",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(std::string id, required_argument<std::string>(call, "id"));
         if (app.platform().remove_tray_icon(id)) {
           s.menus_.set_tray_menu(id, nullptr);
           // The page's handle of the removed icon names nothing any more.
           if (auto known = s.handles_[id].lock()) s.table_->take(known->rid);
           s.handles_.erase(id);
         }
         return Json(nullptr);
       }},
      {"set_icon",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(auto image, icon_argument(call, "icon", *s.table_));
         TENQUILL_TRY(icon.tray->set_icon(std::move(image)));
         return Json(nullptr);
       }},
      {"set_icon_with_as_template",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         // Kept in its result until it is handed on: gcc 12 takes a moved-out optional
         // image for one that may be uninitialized.
         auto image = icon_argument(call, "icon", *s.table_);
         if (!image) return std::move(image).take_error();
         TENQUILL_TRY_ASSIGN(bool as_template, required_argument<bool>(call, "asTemplate"));
         TENQUILL_TRY(icon.tray->set_icon(std::move(image).value()));
         TENQUILL_TRY(icon.tray->set_icon_as_template(as_template));
         return Json(nullptr);
       }},
      {"set_icon_as_template",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(bool as_template, required_argument<bool>(call, "asTemplate"));
         TENQUILL_TRY(icon.tray->set_icon_as_template(as_template));
         return Json(nullptr);
       }},
      {"set_menu",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(auto menu, s.menus_.menu_argument(call, "menu"));
         std::shared_ptr<const platform::Menu> rendered;
         if (menu) {
           TENQUILL_TRY_ASSIGN(rendered, s.menus_.render(app, *menu));
         }
         TENQUILL_TRY(icon.tray->set_menu(rendered));
         s.menus_.set_tray_menu(icon.handle->id(), menu);
         return Json(nullptr);
       }},
      {"set_tooltip",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(auto text, optional_argument<std::string>(call, "tooltip"));
         TENQUILL_TRY(icon.tray->set_tooltip(text));
         return Json(nullptr);
       }},
      {"set_title",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(auto text, optional_argument<std::string>(call, "title"));
         TENQUILL_TRY(icon.tray->set_title(text));
         return Json(nullptr);
       }},
      {"set_visible",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(bool visible, required_argument<bool>(call, "visible"));
         TENQUILL_TRY(icon.tray->set_visible(visible));
         return Json(nullptr);
       }},
      {"set_temp_dir_path",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(auto path, temp_dir_argument(call, "path"));
         TENQUILL_TRY(icon.tray->set_temp_dir_path(path));
         return Json(nullptr);
       }},
      {"set_show_menu_on_left_click",
       [](TrayService& s, App& app, Call call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto icon, s.target_icon(app, call));
         TENQUILL_TRY_ASSIGN(bool on_left, required_argument<bool>(call, "onLeft"));
         TENQUILL_TRY(icon.tray->set_menu_on_left_click(on_left));
         return Json(nullptr);
       }},
  };
  return table;
}

bool TrayService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

void TrayService::handle_tray_event(const std::string& tray_id, const platform::TrayEvent& event) {
  // find is used because operator[] would add an empty entry for an icon that has no handle.
  auto found = handles_.find(tray_id);
  if (found == handles_.end()) return;
  auto handle = found->second.lock();
  // The event is dropped silently once the page has closed the handle, or when the handle has no
  // channel.
  if (handle && handle->handler()) handle->handler()->send(tray_event_json(tray_id, event));
}

}  // namespace tenquill::bridge
