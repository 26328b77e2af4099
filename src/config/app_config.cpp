#include "config/app_config.hpp"

#include "config/build_settings.hpp"
#include "config/identity.hpp"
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

WindowConfig main_window(support::Url url, const Identity& identity) {
  WindowConfig window;
  window.label = "main";
  window.create_at_startup = true;
  window.url = std::move(url);
  window.width = 1280.0;
  window.height = 860.0;
  window.min_width = 1024.0;
  window.min_height = 700.0;
  window.title = std::string(identity.window_title);
  // The web inspector is a developer build's alone.
  if (identity.kind == BuildKind::developer) window.devtools = true;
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
  const Identity& identity = build_identity();
  // A developer build may start at an address of its own within the hosted origin
  // (the build checked that), which it loads instead of the hosted address.
  std::optional<support::Url> dev_url;
  if (!identity.developer_start_url.empty()) {
    auto parsed = support::Url::parse(identity.developer_start_url);
    if (!parsed) return Error{"invalid developer address: " + parsed.error().message};
    dev_url = std::move(parsed).value();
  }
  auto window_url = dev_url ? Result<support::Url>(*dev_url) : support::Url::parse(hosted_url);
  if (!window_url) return Error{"invalid window address: " + window_url.error().message};
  auto frontend = support::Url::parse(hosted_url);
  if (!frontend) return Error{"invalid front-end location: " + frontend.error().message};
  auto version = support::parse_semver(kVersion);
  if (!version) return Error{"invalid package version: " + version.error().message};

  AppConfig config;
  config.frontend_dist = std::move(frontend).value();
  config.dev_url = std::move(dev_url);
  config.product_name = std::string(identity.product_name);
  config.version = std::string(kVersion);
  config.identifier = std::string(identity.identifier);
  config.package = PackageInfo{std::string(identity.package_name), *version, kPackageAuthors, kPackageDescription,
                               identity.package_name};
  config.windows.push_back(main_window(std::move(window_url).value(), identity));
  config.security.capabilities = {"default", "remote-autostart"};
  config.default_window_icon = default_window_icon();
  config.bundle_icons = {"icons/icon.png", "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns"};
  config.plugins = Json::object();
  config.plugins["deep-link"] = Json{{"desktop", Json{{"schemes", Json::array({"tenquill"})}}}};

  auto permissions = build_permission_set(config);
  if (!permissions) return Error{"invalid permission set: " + permissions.error().message};
  config.permissions = std::move(permissions).value();
  return config;
}

Result<AppConfig> build_app_config() { return build_app_config_for_testing(kHostedUrl); }

}  // namespace tenquill::config
