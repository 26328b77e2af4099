#include "lib/tray.hpp"

#include "lib/main_window.hpp"
#include "support/embedded_resources.hpp"
#include "support/resident_pages.hpp"

namespace tenquill::lib {

support::Status create_tray(const bridge::App& app) {
  platform::Platform& platform = app.platform();
  const config::AppConfig& config = app.config();
  const std::string product = config.product_name.value_or(config.package.name);
  TENQUILL_TRY_ASSIGN(auto show, platform.create_menu_item(kShowItemId, "Show " + product, true, std::nullopt));
  TENQUILL_TRY_ASSIGN(auto quit, platform.create_menu_item(kQuitItemId, "Quit", true, std::nullopt));
  TENQUILL_TRY_ASSIGN(auto menu, platform.create_menu("main-tray-menu", {std::move(show), std::move(quit)}));

  const config::Icon& icon = *app.config().default_window_icon;
  platform::TraySpec spec;
  spec.id = kTrayId;
  // A copy of the icon; the embedded pixels live as long as the process and never
  // change, so the copy refers to them instead of holding 1 MiB of its own.
  auto embedded = support::embedded_default_window_icon();
  const bool is_embedded = embedded && embedded->rgba.data() == icon.rgba.data();
  spec.icon =
      platform::Image{icon.width, icon.height,
                      is_embedded ? platform::Pixels::of_static(icon.rgba)
                                  : platform::Pixels(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()))};
  spec.icon_is_template = false;
  // The main window's title, which tells a developer build from a release one.
  const config::WindowConfig* main = config.window(kMainWindowLabel);
  spec.tooltip = main != nullptr ? main->title : product;
  spec.menu = std::move(menu);
  spec.menu_on_left_click = true;
  spec.menu_on_right_click = true;
  TENQUILL_TRY(platform.create_tray_icon(std::move(spec)));
  // The tray has drawn the icon: its pixels (1 MiB of read-only data of the executable)
  // are read again only when the tray redraws it or a page asks for the default icon.
  if (is_embedded) (void)support::release_read_only_pages(embedded->rgba);
  return {};
}

void handle_tray_menu_event(const bridge::App& app, std::string_view item_id) {
  if (item_id == kShowItemId) {
    focus_main_window(app);
  } else if (item_id == kQuitItemId) {
    app.request_exit(0);
  }
}

}  // namespace tenquill::lib
