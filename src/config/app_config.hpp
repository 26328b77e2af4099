// The configuration record compiled into the shell: identity, package information,
// the window definition, the front-end location, security settings, icons, the asset
// table and per-service settings. Built once at start-up and read-only afterwards;
// safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"
#include "support/semver.hpp"
#include "support/url.hpp"

namespace tenquill::config {

class PermissionSet;

struct PackageInfo {
  std::string name;
  support::SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;  // the internal package name
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

enum class ThemeSetting { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class ScrollBarStyle { standard, alternative };

// Every setting of a window. Sizes and positions are logical pixels; an empty
// optional means the window system's default applies.
struct WindowConfig {
  std::string label;
  bool create_at_startup = true;
  support::Url url;  // external address, loaded unchanged
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false, always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_class;
  std::optional<ThemeSetting> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<std::pair<double, double>> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<support::Json> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<support::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  bool general_autofill = true;
  std::optional<std::string> activity_name, created_by_activity_name, requested_by_scene_identifier;
};

enum class BridgePattern { brownfield };

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  std::vector<std::pair<std::string, std::string>> headers;
  BridgePattern pattern = BridgePattern::brownfield;
  std::vector<std::string> capabilities;  // by identifier, in order
  bool asset_protocol_enabled = false;
};

// RGBA pixels, row by row. The pixels are the image embedded in the binary, which lives
// as long as the process: the record refers to them instead of holding a copy, so a
// 512 x 512 icon costs no megabyte of memory at start-up.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  PackageInfo package;

  std::vector<WindowConfig> windows;
  support::Url frontend_dist;  // the build's front-end location
  std::optional<support::Url> dev_url;
  SecurityConfig security;
  bool with_global_api = false;
  bool macos_private_api = false;
  bool has_tray_icon_config = false;

  std::optional<Icon> default_window_icon;
  std::optional<Icon> app_icon;
  std::vector<std::string> bundle_icons;                                  // packaging only
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> assets;  // embedded asset table

  support::Json plugins;  // per-service settings, by service name

  // The capabilities resolved into the runtime permission set; immutable and shared.
  std::shared_ptr<const PermissionSet> permissions;

  const WindowConfig* window(std::string_view label) const;
  // A service's settings; null JSON when the service has no entry.
  support::Json plugin_settings(std::string_view service) const;
  // The URL schemes the deep-link service registers on desktop systems.
  std::vector<std::string> deep_link_desktop_schemes() const;
  // The embedded asset at `path`, if any.
  const std::vector<std::uint8_t>* asset(std::string_view path) const;
};

// Builds the record from the compiled-in constants, the permission set included. Fails
// only if a constant does not parse or the capabilities do not resolve, which a
// correctly built shell never does.
support::Result<AppConfig> build_app_config();

// The same record with a different hosted address; the seam tests use.
support::Result<AppConfig> build_app_config_for_testing(std::string_view hosted_url);

}  // namespace tenquill::config
