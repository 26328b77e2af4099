// The tray service the page calls ("plugin:tray|…"): tray icons the page creates,
// with icon, menu, tooltip, title, visibility, template flag, menu on left click and
// the folder for icon files; their pointer events go to the channel they were
// created with. The shell's own icon (`main-tray`) is reached only by asking for it
// by id: `get_by_id` lends the page a handle whose closing leaves the icon alone, and
// `remove_by_id` removes whatever icon has the id. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "bridge/menu_commands.hpp"
#include "bridge/resource_table.hpp"
#include "bridge/service.hpp"

namespace tenquill::bridge {

// The JSON form of a tray event sent to the page:
// { type, id, position: { x, y }, rect: { position: { x, y }, size: { width, height } },
//   button, buttonState } (button for clicks and double clicks, buttonState for clicks).
support::Json tray_event_json(const std::string& tray_id, const platform::TrayEvent& event);

class TrayService final : public Service {
 public:
  TrayService(std::shared_ptr<ResourceTable> table, std::shared_ptr<ChannelDataQueue> queue, MenuService& menus)
      : Service("tray"), table_(std::move(table)), queue_(std::move(queue)), menus_(menus) {}

  bool handle_command(App& app, Invocation& call) override;

  // Main thread: a pointer event of any tray icon; icons the page created with a
  // channel report it there.
  void handle_tray_event(const std::string& tray_id, const platform::TrayEvent& event);

 private:
  class Handle;
  // The icon of the handle the call names, which must still exist.
  struct Target {
    std::shared_ptr<Handle> handle;
    std::shared_ptr<platform::TrayIcon> tray;
  };
  static const CommandTable<TrayService>& commands();
  // "new": an icon of the page's, with its handle.
  support::Result<support::Json> create(App& app, const Invocation& call);
  support::Result<std::shared_ptr<Handle>> target(const Invocation& call) const;
  support::Result<Target> target_icon(App& app, const Invocation& call) const;
  Rid lend(App& app, const std::string& id);

  const std::shared_ptr<ResourceTable> table_;
  const std::shared_ptr<ChannelDataQueue> queue_;
  MenuService& menus_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::weak_ptr<Handle>> handles_;  // by tray id, the latest handle
};

}  // namespace tenquill::bridge
