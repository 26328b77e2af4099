/*
 * Builds the application configuration and checks the values a caller reads from it, then drives
 * the one failing build with an address that cannot be parsed. Each test makes its own
 * configuration, so they share no state and can run in any order. The build returns a result that
 * holds either the configuration or an error, which is why each test asserts ok() before it
 * reaches through the arrow.
 */
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/build_settings.hpp"

using namespace tenquill::config;

TEST(AppConfig, holds_the_identity_and_package_information) {
  auto config = build_app_config();
  ASSERT_TRUE(config.ok()) << config.error().message;
  EXPECT_EQ(config->product_name, "tenquill");
  EXPECT_EQ(config->version, "0.1.0");
  EXPECT_EQ(config->identifier, "app.tenquill.desktop");
  EXPECT_EQ(config->package.name, "tenquill");
  EXPECT_EQ(config->package.version.to_string(), "0.1.0");
  EXPECT_EQ(config->package.crate_name, "tenquill");
  EXPECT_FALSE(config->package.authors.empty());
  EXPECT_FALSE(config->package.description.empty());
}

TEST(AppConfig, defines_one_main_window_on_the_hosted_address) {
  auto config = build_app_config();
  ASSERT_TRUE(config.ok());
  // Asserted rather than expected, because indexing an empty list on the next line would be
  // undefined behaviour.
  ASSERT_EQ(config->windows.size(), 1u);
  const WindowConfig& window = config->windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_TRUE(window.create_at_startup);
  EXPECT_EQ(window.url.href(), kHostedUrl);
  EXPECT_EQ(config->frontend_dist.href(), kHostedUrl);
  EXPECT_EQ(window.width, 1280.0);
  EXPECT_EQ(window.height, 860.0);
  EXPECT_EQ(window.min_width, 1024.0);
  EXPECT_EQ(window.min_height, 700.0);
  EXPECT_FALSE(window.max_width.has_value());
  EXPECT_FALSE(window.max_height.has_value());
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_TRUE(window.decorations && window.shadow && window.visible && window.focus);
  EXPECT_FALSE(window.always_on_top || window.always_on_bottom || window.fullscreen || window.maximized);
  EXPECT_FALSE(window.zoom_hotkeys_enabled);
  EXPECT_FALSE(window.devtools.has_value());
  EXPECT_EQ(window.title, "tenquill");
  // The lookup gives a pointer to the element inside the configuration's own list, not to a copy,
  // so it must not outlive the configuration or a change to that list. An unknown label gives
  // null.
  EXPECT_EQ(config->window("main"), &window);
  EXPECT_EQ(config->window("other"), nullptr);
}

TEST(AppConfig, security_icons_assets_and_service_settings) {
  auto config = build_app_config();
  ASSERT_TRUE(config.ok());
  EXPECT_FALSE(config->security.freeze_prototype);
  EXPECT_FALSE(config->security.csp.has_value());
  EXPECT_EQ(config->security.capabilities, (std::vector<std::string>{"default", "remote-autostart"}));

  ASSERT_TRUE(config->default_window_icon.has_value());
  EXPECT_EQ(config->default_window_icon->width, 512u);
  EXPECT_EQ(config->default_window_icon->height, 512u);
  // Four bytes for each pixel: 512 * 512 * 4 = 1048576.
  EXPECT_EQ(config->default_window_icon->rgba.size(), 1048576u);
  EXPECT_FALSE(config->app_icon.has_value());
  EXPECT_FALSE(config->has_tray_icon_config);
  EXPECT_EQ(config->bundle_icons.size(), 5u);

  EXPECT_TRUE(config->assets.empty());
  EXPECT_EQ(config->asset("index.html"), nullptr);

  EXPECT_EQ(config->deep_link_desktop_schemes(), (std::vector<std::string>{"tenquill"}));
  // A plugin without settings answers with a null value, so asking for it is no error.
  EXPECT_TRUE(config->plugin_settings("opener").is_null());
  EXPECT_TRUE(config->plugin_settings("autostart").is_null());
}

TEST(AppConfig, an_unparseable_address_fails_the_build) {
  auto config = build_app_config_for_testing("not a url");
  ASSERT_FALSE(config.ok());
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
  // the parser's own reason, which follows the prefix, is left open.
  EXPECT_EQ(config.error().message.rfind("invalid window address: ", 0), 0u) << config.error().message;
}
