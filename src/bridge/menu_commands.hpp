// The menu service the page calls ("plugin:menu|…"): menus, submenus and items of
// every kind (plain, check, icon, predefined) that the page creates, keeps in the
// resource table, changes and installs: as the application menu, a window's menu, a
// context menu, or (through the tray service) a tray icon's menu.
//
// The page's objects are a model with identity above the platform's menu values:
// property changes reach the native items in place (`Platform::update_menu_item`);
// structural changes render every installed menu again. Items carry native ids of
// their own ("tenquill-page-menu-{n}"), never the page's ids, so a page item cannot
// pose as one of the shell's own (the tray's "show" and "quit"). An activated item
// sends its page id to the channel it was created with. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon".
std::string_view menu_kind_name(ResourceKind kind);
std::optional<ResourceKind> menu_kind_from_name(std::string_view name);

// One menu object of the page: a menu, a submenu or an item.
class MenuNode final : public Resource {
 public:
  MenuNode(ResourceKind kind, std::string native_id) : kind_(kind), native_id_(std::move(native_id)) {}
  ResourceKind kind() const override { return kind_; }
  const std::string& native_id() const { return native_id_; }
  bool is_container() const { return kind_ == ResourceKind::menu || kind_ == ResourceKind::submenu; }
  // Whether `node` is this node or lies anywhere below it.
  bool contains(const MenuNode& node) const;

  platform::MenuItem render_item() const;
  platform::Menu render_menu() const;

  std::string id;  // the page's id
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;
  std::optional<platform::Image> icon;
  platform::PredefinedAction action = platform::PredefinedAction::none;
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
  std::shared_ptr<Channel> handler;              // where activations go; may be null
  Rid rid = 0;                                   // the latest rid the page got for it

 private:
  const ResourceKind kind_;
  const std::string native_id_;
};

class MenuService final : public Service {
 public:
  // The shell's standard application menu, which `create_default` hands the page as
  // its own objects.
  using DefaultMenu = std::function<platform::Menu(const App&)>;

  MenuService(std::shared_ptr<ResourceTable> table, std::shared_ptr<ChannelDataQueue> queue, DefaultMenu default_menu)
      : Service("menu"), table_(std::move(table)), queue_(std::move(queue)), default_menu_(std::move(default_menu)) {}

  bool handle_command(App& app, Invocation& call) override;

  // Main thread: an item of any menu was activated. A page check item flips its
  // state; a page item with a channel sends its id there. Other ids are ignored.
  void handle_menu_event(App& app, const std::string& native_id);

  // How many menu objects activations can be routed to: those still alive, whether the
  // page holds their rid or a live menu holds them. An object is forgotten when it dies.
  std::size_t routed_object_count() const;

  // For the tray service. The menu an argument names as [rid, kind] ("Menu" or
  // "Submenu"), none for null or absent.
  support::Result<std::shared_ptr<MenuNode>> menu_argument(const Invocation& call, const char* key) const;
  // Records the menu installed on a tray icon, so that structural changes reach it;
  // null forgets it.
  void set_tray_menu(const std::string& tray_id, std::shared_ptr<MenuNode> menu);
  // The platform value of a menu, checked by the platform.
  support::Result<std::shared_ptr<const platform::Menu>> render(App& app, const MenuNode& menu) const;

 private:
  static const CommandTable<MenuService>& commands();

  support::Result<std::shared_ptr<MenuNode>> create(const App& app, const std::string& kind_name,
                                                    const support::Json& options,
                                                    const std::shared_ptr<Channel>& handler, const Invocation& call);
  support::Result<std::shared_ptr<MenuNode>> item_from(const App& app, const support::Json& element,
                                                       const std::shared_ptr<Channel>& handler, const Invocation& call);
  // The `items` argument of append, prepend and insert: references or inline items.
  support::Result<std::vector<std::shared_ptr<MenuNode>>> items_argument(const App& app, const MenuNode& target,
                                                                         const Invocation& call);
  support::Result<std::shared_ptr<MenuNode>> target(const Invocation& call,
                                                    std::initializer_list<ResourceKind> kinds) const;
  std::shared_ptr<MenuNode> from_platform(const platform::MenuItem& item);
  // The channel the call's "handler" names; none when it names none.
  support::Result<std::shared_ptr<Channel>> handler_argument(const Invocation& call) const;
  support::Json reference(const std::shared_ptr<MenuNode>& node);  // [rid, id, kind]
  Rid ensure_rid(const std::shared_ptr<MenuNode>& node);
  std::shared_ptr<MenuNode> make_node(ResourceKind kind);
  support::Status push_item(App& app, const MenuNode& node);
  // Renders every installed menu again after a change of structure.
  void refresh_installed(App& app);

  const std::shared_ptr<ResourceTable> table_;
  const std::shared_ptr<ChannelDataQueue> queue_;
  const DefaultMenu default_menu_;
  std::uint64_t next_native_id_ = 1;
  // Every live object by native id. Shared with the objects' deleters, which take
  // their entry out, so a page that makes and closes objects all day leaves nothing.
  struct Routes {
    mutable std::mutex mutex;  // guards by_native_id
    std::map<std::string, std::weak_ptr<MenuNode>> by_native_id;
  };
  const std::shared_ptr<Routes> routes_ = std::make_shared<Routes>();
  std::shared_ptr<MenuNode> app_menu_;                             // set by the page
  std::map<std::string, std::shared_ptr<MenuNode>> window_menus_;  // by window label
  std::map<std::string, std::shared_ptr<MenuNode>> tray_menus_;    // by tray id
};

}  // namespace tenquill::bridge
