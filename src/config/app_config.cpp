/*
 * Builds the shell's configuration record from compiled-in constants and provides lookups on it.
 * The builder parses the addresses and version, fills the record, then resolves the permission set
 * from it; the first failure returns an error naming the part that failed.
 */
#include "config/app_config.hpp"

#include "config/build_settings.hpp"
#include "config/permission_set.hpp"
#include "support/embedded_resources.hpp"

namespace tenquill::config {

using support::Error;
using support::Json;
using support::Result;

// Returns the first window with this label, or null. The pointer refers into the windows vector,
// so it lasts only while that vector is neither changed nor destroyed.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& window : windows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

Json AppConfig::plugin_settings(std::string_view service) const {
  auto found = plugins.find(std::string(service));
  return found == plugins.end() ? Json(nullptr) : *found;
}

std::vector<std::string> AppConfig::deep_link_desktop_schemes() const {
  std::vector<std::string> schemes;
  Json settings = plugin_settings("deep-link");
  if (!settings.is_object() || !settings.contains("desktop")) return schemes;
  // Entries that are not strings are skipped. The settings built below, {"desktop": {"schemes":
  // ["tenquill"]}}, yield the single scheme tenquill.
  for (const auto& scheme : settings["desktop"]["schemes"]) {
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

// Compares the path exactly, without normalizing it, and returns a pointer into the asset table,
// or null when no name matches.
const std::vector<std::uint8_t>* AppConfig::asset(std::string_view path) const {
  for (const auto& [name, bytes] : assets) {
    if (name == path) return &bytes;
  }
  return nullptr;
}

namespace {

WindowConfig main_window(support::Url url) {
  WindowConfig window;
  window.label = "main";
  window.create_at_startup = true;
  window.url = std::move(url);
  window.width = 1280.0;
  window.height = 860.0;
  window.min_width = 1024.0;
  window.min_height = 700.0;
  window.title = "tenquill";
  return window;  // every other setting keeps the default the struct declares
}

// A missing embedded image leaves the optional empty and does not fail the build of the record.
std::optional<Icon> default_window_icon() {
  auto embedded = support::embedded_default_window_icon();
  if (!embedded) return std::nullopt;
  Icon icon;
  icon.width = embedded->width;
  icon.height = embedded->height;
  icon.rgba = embedded->rgba;
  return icon;
}

}  // namespace

Result<AppConfig> build_app_config_for_testing(std::string_view hosted_url) {
  auto window_url = support::Url::parse(hosted_url);
  if (!window_url) return Error{"invalid window address: " + window_url.error().message};
  // The same text is parsed a second time so that the window and the front-end location each own a
  // URL that can be moved into place.
  auto frontend = support::Url::parse(hosted_url);
  if (!frontend) return Error{"invalid front-end location: " + frontend.error().message};
  auto version = support::parse_semver(kVersion);
  if (!version) return Error{"invalid package version: " + version.error().message};

  AppConfig config;
  config.frontend_dist = std::move(frontend).value();
  config.product_name = "tenquill";
  config.version = std::string(kVersion);
  config.identifier = "app.tenquill.desktop";
  config.package = PackageInfo{"tenquill", *version, "tenquill developers",
                               "The tenquill desktop shell: tenquill in a native window", "tenquill"};
  config.windows.push_back(main_window(std::move(window_url).value()));
  config.security.capabilities = {"default", "remote-autostart"};
  config.default_window_icon = default_window_icon();
  config.bundle_icons = {"icons/icon.png", "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns"};
  config.plugins = Json::object();
  config.plugins["deep-link"] = Json{{"desktop", Json{{"schemes", Json::array({"tenquill"})}}}};

  // Must come after the capabilities are filled in, because the permission set is built from this
  // record.
  auto permissions = build_permission_set(config);
  if (!permissions) return Error{"invalid permission set: " + permissions.error().message};
  config.permissions = std::move(permissions).value();
  return config;
}

Result<AppConfig> build_app_config() { return build_app_config_for_testing(kHostedUrl); }

}  // namespace tenquill::config
