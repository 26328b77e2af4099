#include "bridge/menu_commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/command_target.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/predefined_items.hpp"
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
constexpr std::initializer_list<ResourceKind> kTextItems = {
    ResourceKind::menu_item, ResourceKind::check, ResourceKind::icon, ResourceKind::submenu, ResourceKind::predefined};
constexpr std::initializer_list<ResourceKind> kEnabledItems = {ResourceKind::menu_item, ResourceKind::check,
                                                               ResourceKind::icon, ResourceKind::submenu};
// The same three kinds for which `create` stores an accelerator. A submenu takes none, and a
// predefined item gets its accelerator from its table entry.
constexpr std::initializer_list<ResourceKind> kAcceleratorItems = {ResourceKind::menu_item, ResourceKind::check,
                                                                   ResourceKind::icon};

std::string product_name(const App& app) { return app.config().product_name.value_or(app.config().package.name); }

Error options_error(const Invocation& call, const std::string& message) {
  return Error{invalid_args_text("options", call.command, message)};
}

template <typename T>
Result<std::optional<T>> option(const Json& options, const char* key, const Invocation& call) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return std::optional<T>{};
  auto value = convert_argument<T>(*found);
  if (!value) return options_error(call, std::string("field `") + key + "`: " + value.error().message);
  return std::optional<T>(std::move(value).value());
}

// A reference the page passes for an existing object: [rid, kind].
// A rid past 32 bits names nothing: it is refused, not cut down to another object's.
bool is_reference(const Json& value) {
  return value.is_array() && value.size() == 2 && value[0].is_number_unsigned() &&
         value[0].get<std::uint64_t>() <= std::numeric_limits<Rid>::max() && value[1].is_string();
}

// The kind of an item the page describes inline, from the fields it has.
ResourceKind inline_kind(const Json& options) {
  // The order decides when several fields are present: an object with both `icon` and `items`
  // becomes an icon item, and its `items` are then not read. Presence alone counts, even with a
  // null value, so {"checked": null} is a check item that starts unchecked.
  if (options.contains("item")) return ResourceKind::predefined;
  if (options.contains("checked")) return ResourceKind::check;
  if (options.contains("icon")) return ResourceKind::icon;
  if (options.contains("items")) return ResourceKind::submenu;
  return ResourceKind::menu_item;
}

Result<std::optional<ResourceKind>> kind_argument(const Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto name, read_argument<std::string>(call, "kind", false));
  if (!name) return std::optional<ResourceKind>{};
  auto kind = menu_kind_from_name(*name);
  // A name that is given but unknown is an error, unlike an absent one, which leaves the kind open
  // for `target` to accept whatever the rid holds.
  if (!kind) return Error{invalid_args_text("kind", call.command, "unknown menu kind `" + *name + "`")};
  return std::optional<ResourceKind>(*kind);
}

// Accepts {"Physical": {x, y}}, {"Logical": {x, y}} or a bare {x, y}, which counts as physical.
// Only logical coordinates are multiplied by the window's scale: at scale 2.0, a logical (10, 20)
// becomes pixel (20, 40). An absent or null `at` gives an empty optional, which is passed on to
// the platform as it is.
Result<std::optional<platform::PhysicalPosition>> popup_position(const Invocation& call, double scale) {
  TENQUILL_TRY_ASSIGN(auto value, argument_value(call, "at", false));
  if (!value || value->is_null()) return std::optional<platform::PhysicalPosition>{};
  // Points into `value`, which has to outlive every use of `point` below; unwrapping moves the
  // pointer and copies nothing.
  const Json* point = &*value;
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
  // In pixels, each coordinate must fit the platform's 32 bits before it is cast.
  auto pixel = [factor](const Json& coordinate) -> std::optional<std::int32_t> {
    double value = coordinate.get<double>() * factor;
    // Tested after scaling, since a coordinate that fits before the multiplication may not fit
    // after it. Casting a double outside the 32-bit range is undefined behaviour, and the isfinite
    // test catches NaN, for which both comparisons would be false.
    if (!std::isfinite(value) || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    // The cast drops the fraction towards zero: 10.5 at scale 1.25 is 13.125 and becomes 13, and
    // -0.5 becomes 0.
    return static_cast<std::int32_t>(value);
  };
  auto x = pixel((*point)["x"]);
  auto y = pixel((*point)["y"]);
  if (!x || !y) return Error{invalid_args_text("at", call.command, "the position is out of range")};
  return std::optional<platform::PhysicalPosition>(platform::PhysicalPosition{*x, *y});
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
  // Kinds that are not menu objects get an empty name. menu_kind_from_name does not try those
  // kinds, so it cannot return them.
  return "";
}

// Searches by the names menu_kind_name returns, so the two directions cannot drift apart. A new
// menu kind has to be added both to that switch and to this list. The match is exact, including
// case.
std::optional<ResourceKind> menu_kind_from_name(std::string_view name) {
  for (ResourceKind kind : {ResourceKind::menu, ResourceKind::menu_item, ResourceKind::predefined,
                            ResourceKind::submenu, ResourceKind::check, ResourceKind::icon}) {
    if (menu_kind_name(kind) == name) return kind;
  }
  return std::nullopt;
}

// ---- nodes ----

bool MenuNode::contains(const MenuNode& node) const {
  // Compares addresses, not ids, because the page may give the same id to several nodes. The
  // recursion ends only because the links have no loop, which the callers ensure by running this
  // check before they add a child.
  if (&node == this) return true;
  return std::any_of(items.begin(), items.end(), [&node](const auto& item) { return item->contains(node); });
}

// Builds a full copy of the node and everything below it, so later changes to the model do not
// reach a value already rendered. The id is the native one, so a node placed in two menus appears
// under the same native id in both.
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
  std::shared_ptr<MenuNode> node(new MenuNode(kind, std::string(kNativeIdPrefix) + std::to_string(next_native_id_++)),
                                 [routes](MenuNode* dying) {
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

// The table entry is compared with the node itself, so a rid that is missing from the table or
// leads to a different object counts as stale. A rid of 0 means that none was handed out yet. As
// long as the rid is still good, repeated calls return the same one.
Rid MenuService::ensure_rid(const std::shared_ptr<MenuNode>& node) {
  // An item the page closed may still sit in a menu; listing it hands out a new rid.
  if (node->rid == 0 || table_->find(node->rid) != node) node->rid = table_->add(node);
  return node->rid;
}

Json MenuService::reference(const std::shared_ptr<MenuNode>& node) {
  Rid rid = ensure_rid(node);
  return Json::array({rid, node->id, std::string(menu_kind_name(node->kind()))});
}

// The permitted kinds come from the command, while the optional `kind` argument comes from the
// page, and the node has to satisfy both. A mismatch in the page's kind is answered with the
// invalid-rid error.
Result<std::shared_ptr<MenuNode>> MenuService::target(const Invocation& call,
                                                      std::initializer_list<ResourceKind> kinds) const {
  TENQUILL_TRY_ASSIGN(Rid rid, rid_argument(call));
  TENQUILL_TRY_ASSIGN(auto kind, kind_argument(call));
  TENQUILL_TRY_ASSIGN(auto node, table_->get<MenuNode>(rid, kinds));
  // The kind the page names must be the object's own.
  if (kind && *kind != node->kind()) return Error{invalid_rid_text(rid)};
  return node;
}

Result<std::shared_ptr<MenuNode>> MenuService::menu_argument(const Invocation& call, const char* key) const {
  TENQUILL_TRY_ASSIGN(auto value, argument_value(call, key, false));
  if (!value || value->is_null()) return std::shared_ptr<MenuNode>{};
  if (!is_reference(*value)) return Error{invalid_args_text(key, call.command, "expected a menu as [rid, kind]")};
  Rid rid = (*value)[0].get<Rid>();
  auto kind = menu_kind_from_name((*value)[1].get<std::string>());
  TENQUILL_TRY_ASSIGN(auto node, table_->get<MenuNode>(rid, kContainers));
  // An unknown kind name leaves `kind` empty, and an empty optional never equals a real kind, so
  // that case ends in this error too.
  if (kind != node->kind()) return Error{invalid_rid_text(rid)};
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

// Renders every installed menu without asking which one changed, because a submenu can sit in
// several of them at once. A window or tray icon that the platform does not find is passed over,
// and one failure does not stop the rest.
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

Status MenuService::push_item(App& app, const MenuNode& node) {
  return app.platform().update_menu_item(node.render_item());
}

Result<std::shared_ptr<MenuNode>> MenuService::item_from(const App& app, const Json& element,
                                                         const std::shared_ptr<Channel>& handler,
                                                         const Invocation& call) {
  if (is_reference(element)) {
    Rid rid = element[0].get<Rid>();
    auto kind = menu_kind_from_name(element[1].get<std::string>());
    if (kind == ResourceKind::menu) {
      return Error{invalid_args_text("items", call.command, "a menu cannot be an item; use a submenu")};
    }
    TENQUILL_TRY_ASSIGN(
        auto node, table_->get<MenuNode>(rid, {ResourceKind::menu_item, ResourceKind::predefined, ResourceKind::submenu,
                                               ResourceKind::check, ResourceKind::icon}));
    if (kind != node->kind()) return Error{invalid_rid_text(rid)};
    return node;
  }
  if (element.is_object()) {
    TENQUILL_TRY_ASSIGN(auto node,
                        create(app, std::string(menu_kind_name(inline_kind(element))), element, handler, call));
    ensure_rid(node);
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
  TENQUILL_TRY_ASSIGN(auto id, option<std::string>(options, "id", call));
  if (id) node->id = *id;
  TENQUILL_TRY_ASSIGN(auto text, option<std::string>(options, "text", call));
  TENQUILL_TRY_ASSIGN(auto enabled, option<bool>(options, "enabled", call));
  TENQUILL_TRY_ASSIGN(auto accelerator, option<std::string>(options, "accelerator", call));
  node->text = text.value_or("");
  node->enabled = enabled.value_or(true);
  if (*kind == ResourceKind::menu_item || *kind == ResourceKind::check || *kind == ResourceKind::icon) {
    node->accelerator = accelerator;
  }
  if (*kind == ResourceKind::check) {
    TENQUILL_TRY_ASSIGN(auto checked, option<bool>(options, "checked", call));
    node->checked = checked.value_or(false);
  }
  if (*kind == ResourceKind::icon) {
    if (auto icon = options.find("icon"); icon != options.end() && !icon->is_null()) {
      TENQUILL_TRY_ASSIGN(node->icon, icon_from_json(*icon, "icon", call.command, *table_));
    }
  }
  if (*kind == ResourceKind::predefined) {
    auto item = options.find("item");
    if (item == options.end()) return options_error(call, "missing field `item`");
    std::string name = item->is_string()                        ? item->get<std::string>()
                       : item->is_object() && item->size() == 1 ? item->begin().key()
                                                                : std::string{};
    const PredefinedItem* entry = nullptr;
    for (const auto& candidate : predefined_items()) {
      if (candidate.name == name) entry = &candidate;
    }
    if (entry == nullptr) return options_error(call, "unknown predefined menu item " + support::to_json_text(*item));
    node->action = entry->action;
    if (!text) node->text = predefined_text(*entry, product_name(app));
    if (!entry->accelerator.empty()) node->accelerator = std::string(entry->accelerator);
  }
  if (node->is_container()) {
    if (auto items = options.find("items"); items != options.end() && !items->is_null()) {
      if (!items->is_array()) return options_error(call, "field `items`: expected an array");
      for (const auto& element : *items) {
        TENQUILL_TRY_ASSIGN(auto child, item_from(app, element, handler, call));
        if (child->contains(*node)) {
          return Error{invalid_args_text("items", call.command, "a submenu cannot contain itself")};
        }
        node->items.push_back(std::move(child));
      }
    }
  }
  return node;
}

// Collects all items before the caller touches the menu, so one bad element fails the call with
// the menu's children unchanged, even when the elements before it were good.
Result<std::vector<std::shared_ptr<MenuNode>>> MenuService::items_argument(const App& app, const MenuNode& target,
                                                                           const Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto list, argument_value(call, "items", true));
  if (!list || !list->is_array()) return Error{invalid_args_text("items", call.command, "expected an array of items")};
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const auto& element : *list) {
    // Items described inline report to the channel of the menu they are added to.
    TENQUILL_TRY_ASSIGN(auto item, item_from(app, element, target.handler, call));
    // Refuses the target itself and anything that already holds it. If submenu A holds B, adding A
    // to B would close a loop: `contains` and render_item would recurse without end, and the two
    // nodes would keep each other alive.
    if (item->contains(target)) {
      return Error{invalid_args_text("items", call.command, "a submenu cannot contain itself")};
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Copies a platform item and its children into nodes of their own. The platform's id is not taken
// over; each node keeps the fresh one from make_node. The handler stays null, so activating such
// an item sends the page nothing.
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

Result<std::shared_ptr<Channel>> MenuService::handler_argument(const Invocation& call) const {
  TENQUILL_TRY_ASSIGN(auto value, argument_value(call, "handler", false));
  if (!value) return std::shared_ptr<Channel>{};
  auto channel = decode_channel(*value, call, queue_);
  if (!channel) return Error{invalid_args_text("handler", call.command, channel.error().message)};
  return std::move(channel).value();
}

const CommandTable<MenuService>& MenuService::commands() {
  using Kinds = std::initializer_list<ResourceKind>;
  // A property of the item the call names.
  static constexpr auto get_item = [](MenuService& s, const Invocation& call, Kinds kinds, auto read) -> Result<Json> {
    TENQUILL_TRY_ASSIGN(auto item, s.target(call, kinds));
    return read(*item);
  };
  // Changes a property of the item the call names to the value `read` takes from the
  // call, then every native copy of the item.
  static constexpr auto set_item = [](MenuService& s, App& app, const Invocation& call, Kinds kinds, auto read,
                                      auto apply) -> Result<Json> {
    TENQUILL_TRY_ASSIGN(auto item, s.target(call, kinds));
    TENQUILL_TRY_ASSIGN(auto value, read(call));
    apply(*item, std::move(value));
    TENQUILL_TRY(s.push_item(app, *item));
    return Json(nullptr);
  };
  // Adds the call's items to the menu it names: after the last, before the first, or
  // at the call's "position".
  enum class Placement { append, prepend, insert };
  static constexpr auto add_items = [](MenuService& s, App& app, const Invocation& call,
                                       Placement placement) -> Result<Json> {
    TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
    TENQUILL_TRY_ASSIGN(auto items, s.items_argument(app, *menu, call));
    auto& children = menu->items;
    std::size_t at = placement == Placement::append ? children.size() : 0;
    if (placement == Placement::insert) {
      TENQUILL_TRY_ASSIGN(std::uint32_t position, required_u32(call, "position"));
      if (position > children.size()) {
        return Error{"position " + std::to_string(position) + " is out of range for a menu of " +
                     std::to_string(children.size()) + " items"};
      }
      at = position;
    }
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
    s.refresh_installed(app);
    return Json(nullptr);
  };
  // The menu an install replaced, for the page to keep: [rid, id], or null.
  static constexpr auto replaced = [](MenuService& s, const std::shared_ptr<MenuNode>& previous,
                                      const std::shared_ptr<MenuNode>& menu) -> Json {
    if (!previous || previous == menu) return nullptr;
    return Json::array({s.ensure_rid(previous), previous->id});
  };
  static constexpr auto set_submenu_role = [](MenuService& s, App& app, const Invocation& call,
                                              platform::AppSubmenuRole role) -> Result<Json> {
    TENQUILL_TRY_ASSIGN(auto submenu, s.target(call, {ResourceKind::submenu}));
    TENQUILL_TRY(app.platform().set_application_submenu_role(role, submenu->native_id()));
    return Json(nullptr);
  };

  static const CommandTable<MenuService> table = {
      {"new",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(std::string kind, required_argument<std::string>(call, "kind"));
         TENQUILL_TRY_ASSIGN(auto options, argument_value(call, "options", false));
         TENQUILL_TRY_ASSIGN(auto handler, s.handler_argument(call));
         TENQUILL_TRY_ASSIGN(auto node, s.create(app, kind, options.value_or(Json::object()), handler, call));
         return Json::array({s.ensure_rid(node), node->id});
       }},
      {"create_default",
       [](MenuService& s, App& app, Invocation&) -> Result<Json> {
         platform::Menu standard = s.default_menu_(app);
         auto menu = s.make_node(ResourceKind::menu);
         for (const auto& item : standard.items) menu->items.push_back(s.from_platform(item));
         return Json::array({s.ensure_rid(menu), menu->id});
       }},
      {"append", [](MenuService& s, App& app, Invocation& call) { return add_items(s, app, call, Placement::append); }},
      {"prepend",
       [](MenuService& s, App& app, Invocation& call) { return add_items(s, app, call, Placement::prepend); }},
      {"insert", [](MenuService& s, App& app, Invocation& call) { return add_items(s, app, call, Placement::insert); }},
      {"remove",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
         TENQUILL_TRY_ASSIGN(auto item, argument_value(call, "item", true));
         if (!is_reference(*item))
           return Error{invalid_args_text("item", call.command, "expected an item as [rid, kind]")};
         auto& children = menu->items;
         auto node = s.table_->find((*item)[0].get<Rid>());
         auto found = std::find(children.begin(), children.end(), node);
         if (node && found != children.end()) children.erase(found);
         s.refresh_installed(app);
         return Json(nullptr);
       }},
      {"remove_at",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
         TENQUILL_TRY_ASSIGN(std::uint32_t position, required_u32(call, "position"));
         auto& children = menu->items;
         Json removed = nullptr;
         if (position < children.size()) {
           auto node = children[position];
           children.erase(children.begin() + position);
           removed = s.reference(node);
         }
         s.refresh_installed(app);
         return removed;
       }},
      {"items",
       [](MenuService& s, App&, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
         Json list = Json::array();
         for (const auto& child : menu->items) list.push_back(s.reference(child));
         return list;
       }},
      {"get",
       [](MenuService& s, App&, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
         TENQUILL_TRY_ASSIGN(std::string id, required_argument<std::string>(call, "id"));
         for (const auto& child : menu->items) {
           if (child->id == id) return s.reference(child);
         }
         return Json(nullptr);
       }},
      {"popup",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, kContainers));
         TENQUILL_TRY_ASSIGN(auto window, target_window(app, call, "window"));
         TENQUILL_TRY_ASSIGN(auto state, window->state());
         TENQUILL_TRY_ASSIGN(auto at, popup_position(call, state.scale_factor));
         TENQUILL_TRY_ASSIGN(auto rendered, s.render(app, *menu));
         TENQUILL_TRY(app.platform().popup_menu(rendered, *window, at));
         return Json(nullptr);
       }},
      {"set_as_app_menu",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, {ResourceKind::menu}));
         app.platform().set_application_menu(menu->render_menu());
         return replaced(s, std::exchange(s.app_menu_, menu), menu);
       }},
      {"set_as_window_menu",
       [](MenuService& s, App& app, Invocation& call) -> Result<Json> {
         TENQUILL_TRY_ASSIGN(auto menu, s.target(call, {ResourceKind::menu}));
         TENQUILL_TRY_ASSIGN(auto window, target_window(app, call, "window"));
         TENQUILL_TRY_ASSIGN(auto rendered, s.render(app, *menu));
         TENQUILL_TRY(app.platform().set_window_menu(*window, rendered));
         return replaced(s, std::exchange(s.window_menus_[window->label()], menu), menu);
       }},
      {"set_as_windows_menu_for_nsapp",
       [](MenuService& s, App& app, Invocation& call) {
         return set_submenu_role(s, app, call, platform::AppSubmenuRole::windows);
       }},
      {"set_as_help_menu_for_nsapp",
       [](MenuService& s, App& app, Invocation& call) {
         return set_submenu_role(s, app, call, platform::AppSubmenuRole::help);
       }},
      {"text",
       [](MenuService& s, App&, Invocation& call) {
         return get_item(s, call, kTextItems, [](const MenuNode& item) { return Json(item.text); });
       }},
      {"is_enabled",
       [](MenuService& s, App&, Invocation& call) {
         return get_item(s, call, kEnabledItems, [](const MenuNode& item) { return Json(item.enabled); });
       }},
      {"is_checked",
       [](MenuService& s, App&, Invocation& call) {
         return get_item(s, call, {ResourceKind::check}, [](const MenuNode& item) { return Json(item.checked); });
       }},
      {"set_text",
       [](MenuService& s, App& app, Invocation& call) {
         return set_item(
             s, app, call, kTextItems, [](const Invocation& c) { return required_argument<std::string>(c, "text"); },
             [](MenuNode& item, std::string text) { item.text = std::move(text); });
       }},
      {"set_enabled",
       [](MenuService& s, App& app, Invocation& call) {
         return set_item(
             s, app, call, kEnabledItems, [](const Invocation& c) { return required_argument<bool>(c, "enabled"); },
             [](MenuNode& item, bool enabled) { item.enabled = enabled; });
       }},
      {"set_checked",
       [](MenuService& s, App& app, Invocation& call) {
         return set_item(
             s, app, call, {ResourceKind::check},
             [](const Invocation& c) { return required_argument<bool>(c, "checked"); },
             [](MenuNode& item, bool checked) { item.checked = checked; });
       }},
      {"set_accelerator",
       [](MenuService& s, App& app, Invocation& call) {
         return set_item(
             s, app, call, kAcceleratorItems,
             [](const Invocation& c) { return optional_argument<std::string>(c, "accelerator"); },
             [](MenuNode& item, std::optional<std::string> accelerator) { item.accelerator = std::move(accelerator); });
       }},
      {"set_icon",
       [](MenuService& s, App& app, Invocation& call) {
         return set_item(
             s, app, call, {ResourceKind::icon},
             [&s](const Invocation& c) { return icon_argument(c, "icon", *s.table_); },
             [](MenuNode& item, std::optional<platform::Image> icon) { item.icon = std::move(icon); });
       }},
  };
  return table;
}

bool MenuService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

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
  // Reached when the id belongs to no page object, or when the node died before the event arrived.
  if (!node) return;
  if (node->kind() == ResourceKind::predefined) return;  // the system runs it; the page is not told
  if (node->kind() == ResourceKind::check) {
    node->checked = !node->checked;
    // Keeps every native copy in step; a failure leaves the model right for the next render.
    support::drop_result(push_item(app, *node));
  }
  // Sent after a check item has flipped, so by then the model, which `is_checked` reads, holds the
  // new state.
  if (node->handler) node->handler->send(Json(node->id));
}

}  // namespace tenquill::bridge
