/*
 * Builds two capabilities on each call: a local one with the main window's whole grant list, and a
 * remote one that gives pages of the hosted origin the launch-at-login commands alone. Both take
 * those commands from one helper, so the two lists cannot drift apart. Identifiers are plain
 * strings here and are looked up only when the permission set is resolved.
 */
#include "config/capabilities.hpp"

namespace tenquill::config {

namespace {

constexpr std::string_view kMainWindow = "main";

// The launch-at-login commands; granted locally and to the hosted origin by name.
std::vector<std::string> autostart_permissions() {
  return {"autostart:allow-enable", "autostart:allow-disable", "autostart:allow-is-enabled"};
}

}  // namespace

bool Capability::applies_to(TargetPlatform platform) const {
  if (platforms.empty()) return true;
  for (TargetPlatform p : platforms) {
    if (p == platform) return true;
  }
  return false;
}

std::string hosted_origin_pattern(const support::Url& hosted) { return hosted.scheme() + "://" + hosted.host(); }

std::vector<Capability> shell_capabilities(const support::Url& hosted) {
  std::vector<Capability> capabilities;

  Capability local;
  local.identifier = "default";
  local.description =
      "What the hosted application may do in the main window: the core queries, events, menus, tray and images, "
      "opening links, reading deep links, launching at login and registering global shortcuts.";
  local.windows = {std::string(kMainWindow)};
  local.permissions = {"core:default", "opener:default", "deep-link:default"};
  for (std::string& permission : autostart_permissions()) local.permissions.push_back(std::move(permission));
  // The default set of global-shortcut is empty, so each command is named singly; register_all,
  // unregister_all and is_registered stay ungranted.
  local.permissions.push_back("global-shortcut:allow-register");
  local.permissions.push_back("global-shortcut:allow-unregister");
  capabilities.push_back(std::move(local));

  Capability remote;
  remote.identifier = "remote-autostart";
  remote.description = "Launching at login, for pages of the hosted application's origin in the main window.";
  // A non-empty remote_urls makes is_local() false; without it these grants would go to local
  // pages.
  remote.remote_urls = {hosted_origin_pattern(hosted)};
  remote.windows = {std::string(kMainWindow)};
  remote.permissions = autostart_permissions();
  capabilities.push_back(std::move(remote));

  return capabilities;
}

}  // namespace tenquill::config
