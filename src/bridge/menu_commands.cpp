#include "bridge/menu_commands.hpp"

#include <algorithm>

#include "bridge/command_target.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/resources_commands.hpp"

namespace tenquill::bridge {

using platform::PredefinedAction;
using support::Error;
using support::Json;
using support::Result;
using support::Status;

namespace {

constexpr std::string_view kNativeIdPrefix = "tenquill-page-menu-";
constexpr std::initializer_list<ResourceKind> kContainers = {ResourceKind::menu, ResourceKind::submenu};
constexpr std::initializer_list<ResourceKind> kTextItems = {ResourceKind::menu_item, ResourceKind::check,
                                                            ResourceKind::icon, ResourceKind::submenu,
                                                            ResourceKind::predefined};
constexpr std::initializer_list<ResourceKind> kEnabledItems = {ResourceKind::menu_item, ResourceKind::check,
                                                               ResourceKind::icon, ResourceKind::submenu};
constexpr std::initializer_list<ResourceKind> kAcceleratorItems = {ResourceKind::menu_item, ResourceKind::check,
                                                                   ResourceKind::icon};

struct PredefinedEntry {
  std::string_view name;
  PredefinedAction action;
  std::string_view text;  // "{}" stands for the product name
  std::string_view accelerator;
};

constexpr PredefinedEntry kPredefined[] = {
    {"Separator", PredefinedAction::separator, "", ""},
    {"Copy", PredefinedAction::copy, "Copy", "CmdOrCtrl+C"},
    {"Cut", PredefinedAction::cut, "Cut", "CmdOrCtrl+X"},
    {"Paste", PredefinedAction::paste, "Paste", "CmdOrCtrl+V"},
    {"SelectAll", PredefinedAction::select_all, "Select All", "CmdOrCtrl+A"},
    {"Undo", PredefinedAction::undo, "Undo", "CmdOrCtrl+Z"},
    {"Redo", PredefinedAction::redo, "Redo", "Shift+CmdOrCtrl+Z"},
    {"Minimize", PredefinedAction::minimize, "Minimize", "CmdOrCtrl+M"},
    {"Maximize", PredefinedAction::maximize, "Zoom", ""},
    {"Fullscreen", PredefinedAction::fullscreen, "Toggle Full Screen", "Ctrl+CmdOrCtrl+F"},
    {"Hide", PredefinedAction::hide, "Hide {}", "CmdOrCtrl+H"},
    {"HideOthers", PredefinedAction::hide_others, "Hide Others", "Alt+CmdOrCtrl+H"},
    {"CloseWindow", PredefinedAction::close_window, "Close Window", "CmdOrCtrl+W"},
    {"Quit", PredefinedAction::quit, "Quit {}", "CmdOrCtrl+Q"},
    {"Services", PredefinedAction::services, "Services", ""},
    {"About", PredefinedAction::about, "About {}", ""},
};

std::string product_name(const App& app) {
  return app.config().product_name.value_or(app.config().package.name);
}

std::string with_product(std::string_view text, const std::string& product) {
  std::string result(text);
  if (auto mark = result.find("{}"); mark != std::string::npos) result.replace(mark, 2, product);
  return result;
}

Error options_error(const Invocation& call, const std::string& message) {
  return Error{invalid_args_text("options", call.command, message)};
}

template <typename T>
Result<std::optional<T>> option(const Json& options, const char* key, const Invocation& call) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::optional<T>{};
  try {
    return std::optional<T>(found->get<T>());
  } catch (const Json::exception& failure) {
    return options_error(call, std::string("field `") + key + "`: " + failure.what());
  }
}

// A reference the page passes for an existing object: [rid, kind].
bool is_reference(const Json& value) {
  return value.is_array() && value.size() == 2 && value[0].is_number_unsigned() && value[1].is_string();
}

// The kind of an item the page describes inline, from the fields it has.
ResourceKind inline_kind(const Json& options) {
  if (options.contains("item")) return ResourceKind::predefined;
  if (options.contains("checked")) return ResourceKind::check;
  if (options.contains("icon")) return ResourceKind::icon;
  if (options.contains("items")) return ResourceKind::submenu;
  return ResourceKind::menu_item;
}

Result<std::optional<ResourceKind>> kind_argument(const Invocation& call) {
  auto name = read_argument<std::string>(call, "kind", false);
  if (!name) return std::move(name).take_error();
  if (!*name) return std::optional<ResourceKind>{};
  auto kind = menu_kind_from_name(**name);
  if (!kind) return Error{invalid_args_text("kind", call.command, "unknown menu kind `" + **name + "`")};
  return std::optional<ResourceKind>(*kind);
}

Result<std::optional<platform::PhysicalPosition>> popup_position(const Invocation& call, double scale) {
  auto value = argument_value(call, "at", false);
  if (!value) return std::move(value).take_error();
  if (!value->has_value() || (*value)->is_null()) return std::optional<platform::PhysicalPosition>{};
  const Json* point = &**value;
  double factor = 1.0;
  if (point->is_object() && point->contains("Physical")) {
    point = &(*point)["Physical"];
  } else if (point->is_object() && point->contains("Logical")) {
    point = &(*point)["Logical"];
    factor = scale;
  }
  if (!point->is_object() || !point->contains("x") || !point->contains("y") || !(*point)["x"].is_number() ||
      !(*point)["y"].is_number()) {
    return Error{invalid_args_text("at", call.command, "expected a position { x, y }")};
  }
  return std::optional<platform::PhysicalPosition>(
      platform::PhysicalPosition{static_cast<std::int32_t>((*point)["x"].get<double>() * factor),
                                 static_cast<std::int32_t>((*point)["y"].get<double>() * factor)});
}

}  // namespace

std::string_view menu_kind_name(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::menu: return "Menu";
    case ResourceKind::menu_item: return "MenuItem";
    case ResourceKind::predefined: return "Predefined";
    case ResourceKind::submenu: return "Submenu";
    case ResourceKind::check: return "Check";
    case ResourceKind::icon: return "Icon";
    case ResourceKind::image:
    case ResourceKind::tray: break;
  }
  return "";
}

std::optional<ResourceKind> menu_kind_from_name(std::string_view name) {
  for (ResourceKind kind : {ResourceKind::menu, ResourceKind::menu_item, ResourceKind::predefined,
                            ResourceKind::submenu, ResourceKind::check, ResourceKind::icon}) {
    if (menu_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// ---- nodes ----

bool MenuNode::contains(const MenuNode& node) const {
  if (&node == this) return true;
  return std::any_of(items.begin(), items.end(), [&node](const auto& item) { return item->contains(node); });
}

platform::MenuItem MenuNode::render_item() const {
  platform::MenuItem item;
  switch (kind_) {
    case ResourceKind::predefined: item.kind = platform::MenuItemKind::predefined; break;
    case ResourceKind::submenu: item.kind = platform::MenuItemKind::submenu; break;
    case ResourceKind::check: item.kind = platform::MenuItemKind::check; break;
    case ResourceKind::icon: item.kind = platform::MenuItemKind::icon; break;
    default: item.kind = platform::MenuItemKind::normal; break;
  }
  item.id = native_id_;
  item.text = text;
  item.enabled = enabled;
  item.checked = checked;
  item.accelerator = accelerator;
  item.icon = icon;
  item.action = action;
  for (const auto& child : items) item.children.push_back(child->render_item());
  return item;
}

platform::Menu MenuNode::render_menu() const {
  platform::Menu menu;
  menu.id = native_id_;
  for (const auto& child : items) menu.items.push_back(child->render_item());
  return menu;
}

// ---- service ----

std::shared_ptr<MenuNode> MenuService::make_node(ResourceKind kind) {
  // Not make_shared: the routes' weak reference would keep the object's storage alive
  // with its control block until the entry went.
  std::weak_ptr<Routes> routes = routes_;
  std::shared_ptr<MenuNode> node(
      new MenuNode(kind, std::string(kNativeIdPrefix) + std::to_string(next_native_id_++)), [routes](MenuNode* dying) {
        if (auto live = routes.lock()) {
          std::lock_guard lock(live->mutex);
          live->by_native_id.erase(dying->native_id());
        }
        delete dying;
      });
  node->id = node->native_id();
  std::lock_guard lock(routes_->mutex);
  routes_->by_native_id[node->native_id()] = node;
  return node;
}

Rid MenuService::ensure_rid(const std::shared_ptr<MenuNode>& node) {
  // An item the page closed may still sit in a menu; listing it hands out a new rid.
  if (node->rid == 0 || table_->find(node->rid) != node) node->rid = table_->add(node);
  return node->rid;
}

Json MenuService::reference(const std::shared_ptr<MenuNode>& node) {
  Rid rid = ensure_rid(node);
  return Json::array({rid, node->id, std::string(menu_kind_name(node->kind()))});
}

Result<std::shared_ptr<MenuNode>> MenuService::target(const Invocation& call,
                                                      std::initializer_list<ResourceKind> kinds) const {
  auto rid = rid_argument(call);
  if (!rid) return std::move(rid).take_error();
  auto kind = kind_argument(call);
  if (!kind) return std::move(kind).take_error();
  auto node = table_->get<MenuNode>(*rid, kinds);
  if (!node) return std::move(node).take_error();
  // The kind the page names must be the object's own.
  if (*kind && **kind != (*node)->kind()) return Error{invalid_rid_text(*rid)};
  return node;
}

Result<std::shared_ptr<MenuNode>> MenuService::menu_argument(const Invocation& call, const char* key) const {
  auto value = argument_value(call, key, false);
  if (!value) return std::move(value).take_error();
  if (!value->has_value() || (*value)->is_null()) return std::shared_ptr<MenuNode>{};
  if (!is_reference(**value)) return Error{invalid_args_text(key, call.command, "expected a menu as [rid, kind]")};
  Rid rid = (**value)[0].get<Rid>();
  auto kind = menu_kind_from_name((**value)[1].get<std::string>());
  auto node = table_->get<MenuNode>(rid, kContainers);
  if (!node) return std::move(node).take_error();
  if (kind != (*node)->kind()) return Error{invalid_rid_text(rid)};
  return node;
}

Result<std::shared_ptr<const platform::Menu>> MenuService::render(App& app, const MenuNode& menu) const {
  platform::Menu value = menu.render_menu();
  return app.platform().create_menu(value.id, std::move(value.items));
}

void MenuService::set_tray_menu(const std::string& tray_id, std::shared_ptr<MenuNode> menu) {
  if (menu) {
    tray_menus_[tray_id] = std::move(menu);
  } else {
    tray_menus_.erase(tray_id);
  }
}

void MenuService::refresh_installed(App& app) {
  platform::Platform& platform = app.platform();
  // Failures leave the menu as it was shown; the page's change stays in the model.
  if (app_menu_) platform.set_application_menu(app_menu_->render_menu());
  for (const auto& [label, menu] : window_menus_) {
    auto window = platform.window_by_label(label);
    auto rendered = render(app, *menu);
    if (window && rendered) support::drop_result(platform.set_window_menu(*window, *rendered));
  }
  for (const auto& [id, menu] : tray_menus_) {
    auto tray = platform.tray_by_id(id);
    auto rendered = render(app, *menu);
    if (tray && rendered) support::drop_result(tray->set_menu(*rendered));
  }
}

Status MenuService::push_item(App& app, const MenuNode& node) { return app.platform().update_menu_item(node.render_item()); }

Result<std::shared_ptr<MenuNode>> MenuService::item_from(const App& app, const Json& element,
                                                         const std::shared_ptr<Channel>& handler,
                                                         const Invocation& call) {
  if (is_reference(element)) {
    Rid rid = element[0].get<Rid>();
    auto kind = menu_kind_from_name(element[1].get<std::string>());
    if (kind == ResourceKind::menu) {
      return Error{invalid_args_text("items", call.command, "a menu cannot be an item; use a submenu")};
    }
    auto node = table_->get<MenuNode>(rid, {ResourceKind::menu_item, ResourceKind::predefined, ResourceKind::submenu,
                                            ResourceKind::check, ResourceKind::icon});
    if (!node) return std::move(node).take_error();
    if (kind != (*node)->kind()) return Error{invalid_rid_text(rid)};
    return node;
  }
  if (element.is_object()) {
    auto node = create(app, std::string(menu_kind_name(inline_kind(element))), element, handler, call);
    if (!node) return std::move(node).take_error();
    ensure_rid(*node);
    return node;
  }
  return Error{invalid_args_text("items", call.command, "expected [rid, kind] or item options")};
}

Result<std::shared_ptr<MenuNode>> MenuService::create(const App& app, const std::string& kind_name, const Json& options,
                                                      const std::shared_ptr<Channel>& handler, const Invocation& call) {
  auto kind = menu_kind_from_name(kind_name);
  if (!kind) return Error{invalid_args_text("kind", call.command, "unknown menu kind `" + kind_name + "`")};
  if (!options.is_object()) return options_error(call, "expected an object");
  auto node = make_node(*kind);
  node->handler = handler;
  auto id = option<std::string>(options, "id", call);
  if (!id) return std::move(id).take_error();
  if (*id) node->id = **id;
  auto text = option<std::string>(options, "text", call);
  if (!text) return std::move(text).take_error();
  auto enabled = option<bool>(options, "enabled", call);
  if (!enabled) return std::move(enabled).take_error();
  auto accelerator = option<std::string>(options, "accelerator", call);
  if (!accelerator) return std::move(accelerator).take_error();
  node->text = text->value_or("");
  node->enabled = enabled->value_or(true);
  if (*kind == ResourceKind::menu_item || *kind == ResourceKind::check || *kind == ResourceKind::icon) {
    node->accelerator = *accelerator;
  }
  if (*kind == ResourceKind::check) {
    auto checked = option<bool>(options, "checked", call);
    if (!checked) return std::move(checked).take_error();
    node->checked = checked->value_or(false);
  }
  if (*kind == ResourceKind::icon) {
    if (auto icon = options.find("icon"); icon != options.end() && !icon->is_null()) {
      auto image = icon_from_json(*icon, "icon", call.command, *table_);
      if (!image) return std::move(image).take_error();
      node->icon = std::move(image).value();
    }
  }
  if (*kind == ResourceKind::predefined) {
    auto item = options.find("item");
    if (item == options.end()) return options_error(call, "missing field `item`");
    std::string name = item->is_string() ? item->get<std::string>()
                       : item->is_object() && item->size() == 1 ? item->begin().key()
                                                                : std::string{};
    const PredefinedEntry* entry = nullptr;
    for (const auto& candidate : kPredefined) {
      if (candidate.name == name) entry = &candidate;
    }
    if (entry == nullptr) return options_error(call, "unknown predefined menu item " + support::to_json_text(*item));
    node->action = entry->action;
    if (!*text) node->text = with_product(entry->text, product_name(app));
    if (!entry->accelerator.empty()) node->accelerator = std::string(entry->accelerator);
  }
  if (node->is_container()) {
    if (auto items = options.find("items"); items != options.end() && !items->is_null()) {
      if (!items->is_array()) return options_error(call, "field `items`: expected an array");
      for (const auto& element : *items) {
        auto child = item_from(app, element, handler, call);
        if (!child) return std::move(child).take_error();
        if ((*child)->contains(*node)) {
          return Error{invalid_args_text("items", call.command, "a submenu cannot contain itself")};
        }
        node->items.push_back(std::move(child).value());
      }
    }
  }
  return node;
}

Result<std::vector<std::shared_ptr<MenuNode>>> MenuService::items_argument(const App& app, const MenuNode& target,
                                                                           const Invocation& call) {
  auto value = argument_value(call, "items", true);
  if (!value) return std::move(value).take_error();
  const Json& list = **value;
  if (!list.is_array()) return Error{invalid_args_text("items", call.command, "expected an array of items")};
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const auto& element : list) {
    // Items described inline report to the channel of the menu they are added to.
    auto item = item_from(app, element, target.handler, call);
    if (!item) return std::move(item).take_error();
    if ((*item)->contains(target)) {
      return Error{invalid_args_text("items", call.command, "a submenu cannot contain itself")};
    }
    items.push_back(std::move(item).value());
  }
  return items;
}

std::shared_ptr<MenuNode> MenuService::from_platform(const platform::MenuItem& item) {
  ResourceKind kind = ResourceKind::menu_item;
  switch (item.kind) {
    case platform::MenuItemKind::predefined: kind = ResourceKind::predefined; break;
    case platform::MenuItemKind::submenu: kind = ResourceKind::submenu; break;
    case platform::MenuItemKind::check: kind = ResourceKind::check; break;
    case platform::MenuItemKind::icon: kind = ResourceKind::icon; break;
    case platform::MenuItemKind::normal: break;
  }
  auto node = make_node(kind);
  node->text = item.text;
  node->enabled = item.enabled;
  node->checked = item.checked;
  node->accelerator = item.accelerator;
  node->icon = item.icon;
  node->action = item.action;
  for (const auto& child : item.children) node->items.push_back(from_platform(child));
  return node;
}

std::shared_ptr<Channel> MenuService::handler_argument(const Invocation& call, Status& status) const {
  auto value = argument_value(call, "handler", false);
  if (!value) {
    status = std::move(value).take_error();
    return nullptr;
  }
  if (!value->has_value()) return nullptr;
  auto channel = decode_channel(**value, call, queue_);
  if (!channel) {
    status = Error{invalid_args_text("handler", call.command, channel.error().message)};
    return nullptr;
  }
  return std::move(channel).value();
}

Result<Json> MenuService::run(App& app, Invocation& call) {
  const std::string& command = call.command;
  platform::Platform& platform = app.platform();

  if (command == "new") {
    auto kind = required_argument<std::string>(call, "kind");
    if (!kind) return std::move(kind).take_error();
    auto options = argument_value(call, "options", false);
    if (!options) return std::move(options).take_error();
    Status handler_status;
    auto handler = handler_argument(call, handler_status);
    if (!handler_status) return std::move(handler_status).take_error();
    auto node = create(app, *kind, options->value_or(Json::object()), handler, call);
    if (!node) return std::move(node).take_error();
    Rid rid = ensure_rid(*node);
    return Json::array({rid, (*node)->id});
  }
  if (command == "create_default") {
    platform::Menu standard = default_menu_(app);
    auto menu = make_node(ResourceKind::menu);
    for (const auto& item : standard.items) menu->items.push_back(from_platform(item));
    Rid rid = ensure_rid(menu);
    return Json::array({rid, menu->id});
  }

  if (command == "append" || command == "prepend" || command == "insert") {
    auto menu = target(call, kContainers);
    if (!menu) return std::move(menu).take_error();
    auto items = items_argument(app, **menu, call);
    if (!items) return std::move(items).take_error();
    auto& children = (*menu)->items;
    std::size_t at = command == "append" ? children.size() : 0;
    if (command == "insert") {
      auto position = required_u32(call, "position");
      if (!position) return std::move(position).take_error();
      if (*position > children.size()) {
        return Error{"position " + std::to_string(*position) + " is out of range for a menu of " +
                     std::to_string(children.size()) + " items"};
      }
      at = *position;
    }
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items->begin(), items->end());
    refresh_installed(app);
    return Json(nullptr);
  }
  if (command == "remove" || command == "remove_at") {
    auto menu = target(call, kContainers);
    if (!menu) return std::move(menu).take_error();
    auto& children = (*menu)->items;
    Json removed = nullptr;
    if (command == "remove") {
      auto item = argument_value(call, "item", true);
      if (!item) return std::move(item).take_error();
      if (!is_reference(**item)) return Error{invalid_args_text("item", call.command, "expected an item as [rid, kind]")};
      auto node = table_->find((**item)[0].get<Rid>());
      auto found = std::find(children.begin(), children.end(), node);
      if (node && found != children.end()) children.erase(found);
    } else {
      auto position = required_u32(call, "position");
      if (!position) return std::move(position).take_error();
      if (*position < children.size()) {
        auto node = children[*position];
        children.erase(children.begin() + *position);
        removed = reference(node);
      }
    }
    refresh_installed(app);
    return removed;
  }
  if (command == "items") {
    auto menu = target(call, kContainers);
    if (!menu) return std::move(menu).take_error();
    Json list = Json::array();
    for (const auto& child : (*menu)->items) list.push_back(reference(child));
    return list;
  }
  if (command == "get") {
    auto menu = target(call, kContainers);
    if (!menu) return std::move(menu).take_error();
    auto id = required_argument<std::string>(call, "id");
    if (!id) return std::move(id).take_error();
    for (const auto& child : (*menu)->items) {
      if (child->id == *id) return reference(child);
    }
    return Json(nullptr);
  }
  if (command == "popup") {
    auto menu = target(call, kContainers);
    if (!menu) return std::move(menu).take_error();
    auto window = target_window(app, call, "window");
    if (!window) return std::move(window).take_error();
    auto state = (*window)->state();
    if (!state) return std::move(state).take_error();
    auto at = popup_position(call, state->scale_factor);
    if (!at) return std::move(at).take_error();
    auto rendered = render(app, **menu);
    if (!rendered) return std::move(rendered).take_error();
    if (auto shown = platform.popup_menu(*rendered, **window, *at); !shown) return std::move(shown).take_error();
    return Json(nullptr);
  }
  if (command == "set_as_app_menu" || command == "set_as_window_menu") {
    auto menu = target(call, {ResourceKind::menu});
    if (!menu) return std::move(menu).take_error();
    std::shared_ptr<MenuNode> previous;
    if (command == "set_as_app_menu") {
      platform.set_application_menu((*menu)->render_menu());
      previous = std::exchange(app_menu_, *menu);
    } else {
      auto window = target_window(app, call, "window");
      if (!window) return std::move(window).take_error();
      auto rendered = render(app, **menu);
      if (!rendered) return std::move(rendered).take_error();
      if (auto set = platform.set_window_menu(**window, *rendered); !set) return std::move(set).take_error();
      auto& slot = window_menus_[(*window)->label()];
      previous = std::exchange(slot, *menu);
    }
    if (!previous || previous == *menu) return Json(nullptr);
    return Json::array({ensure_rid(previous), previous->id});
  }
  if (command == "set_as_windows_menu_for_nsapp" || command == "set_as_help_menu_for_nsapp") {
    auto submenu = target(call, {ResourceKind::submenu});
    if (!submenu) return std::move(submenu).take_error();
    auto role = command == "set_as_help_menu_for_nsapp" ? platform::AppSubmenuRole::help
                                                         : platform::AppSubmenuRole::windows;
    if (auto set = platform.set_application_submenu_role(role, (*submenu)->native_id()); !set) {
      return std::move(set).take_error();
    }
    return Json(nullptr);
  }

  // Properties of one item.
  if (command == "text") {
    auto item = target(call, kTextItems);
    if (!item) return std::move(item).take_error();
    return Json((*item)->text);
  }
  if (command == "is_enabled") {
    auto item = target(call, kEnabledItems);
    if (!item) return std::move(item).take_error();
    return Json((*item)->enabled);
  }
  if (command == "is_checked") {
    auto item = target(call, {ResourceKind::check});
    if (!item) return std::move(item).take_error();
    return Json((*item)->checked);
  }
  std::shared_ptr<MenuNode> item;
  if (command == "set_text") {
    auto found = target(call, kTextItems);
    if (!found) return std::move(found).take_error();
    auto text = required_argument<std::string>(call, "text");
    if (!text) return std::move(text).take_error();
    item = *found;
    item->text = *text;
  } else if (command == "set_enabled") {
    auto found = target(call, kEnabledItems);
    if (!found) return std::move(found).take_error();
    auto enabled = required_argument<bool>(call, "enabled");
    if (!enabled) return std::move(enabled).take_error();
    item = *found;
    item->enabled = *enabled;
  } else if (command == "set_checked") {
    auto found = target(call, {ResourceKind::check});
    if (!found) return std::move(found).take_error();
    auto checked = required_argument<bool>(call, "checked");
    if (!checked) return std::move(checked).take_error();
    item = *found;
    item->checked = *checked;
  } else if (command == "set_accelerator") {
    auto found = target(call, kAcceleratorItems);
    if (!found) return std::move(found).take_error();
    auto accelerator = optional_argument<std::string>(call, "accelerator");
    if (!accelerator) return std::move(accelerator).take_error();
    item = *found;
    item->accelerator = *accelerator;
  } else if (command == "set_icon") {
    auto found = target(call, {ResourceKind::icon});
    if (!found) return std::move(found).take_error();
    auto icon = icon_argument(call, "icon", *table_);
    if (!icon) return std::move(icon).take_error();
    item = *found;
    item->icon = std::move(icon).value();
  }
  if (auto pushed = push_item(app, *item); !pushed) return std::move(pushed).take_error();
  return Json(nullptr);
}

bool MenuService::handle_command(App& app, Invocation& call) {
  static constexpr std::string_view kCommands[] = {
      "new",        "create_default", "append",   "prepend",         "insert",
      "remove",     "remove_at",      "items",    "get",             "popup",
      "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp",
      "text",       "set_text",       "is_enabled", "set_enabled",   "is_checked",
      "set_checked", "set_accelerator", "set_icon"};
  if (std::find(std::begin(kCommands), std::end(kCommands), call.command) == std::end(kCommands)) return false;
  answer_call(call, run(app, call));
  return true;
}

std::size_t MenuService::routed_object_count() const {
  std::lock_guard lock(routes_->mutex);
  return routes_->by_native_id.size();
}

void MenuService::handle_menu_event(App& app, const std::string& native_id) {
  std::shared_ptr<MenuNode> node;
  {
    // Released before `node` may be the last owner: its deleter takes this lock.
    std::lock_guard lock(routes_->mutex);
    auto found = routes_->by_native_id.find(native_id);
    if (found != routes_->by_native_id.end()) node = found->second.lock();
  }
  if (!node) return;
  if (node->kind() == ResourceKind::predefined) return;  // the system runs it; the page is not told
  if (node->kind() == ResourceKind::check) {
    node->checked = !node->checked;
    // Keeps every native copy in step; a failure leaves the model right for the next render.
    support::drop_result(push_item(app, *node));
  }
  if (node->handler) node->handler->send(Json(node->id));
}

}  // namespace tenquill::bridge
