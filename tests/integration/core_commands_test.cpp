// The core command surface on headless, through the bridge: window and web view
// queries, the maximize toggle, app facts, images and rids, menus and tray icons
// with their channel events, and the page scripts in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "bridge_harness.hpp"

using namespace tenquill;
using support::Json;
using tenquill::testing::BridgeHarness;
using tenquill::testing::call;
using tenquill::testing::CallOutcome;

namespace {

// Checks the outcome before the value, so a refused call also prints the error text it came back
// with. Both checks are EXPECT, so a loop over a table goes on to its next row after a mismatch.
// Passing nullptr as the expected value asks for a JSON null, the answer of commands that have
// nothing to return.
void expect_ok(const CallOutcome& outcome, const Json& expected, const std::string& name) {
  EXPECT_EQ(outcome.outcome, "ok") << name << ": " << outcome.text;
  EXPECT_EQ(outcome.value, expected) << name;
}

// The error value has to be a JSON string equal to the whole text, so rewording a message in a
// service breaks these tests. Where the tail of a message comes from elsewhere, the tests compare
// just its beginning and do not use this helper.
void expect_error(const CallOutcome& outcome, const std::string& text, const std::string& name) {
  EXPECT_EQ(outcome.outcome, "error") << name;
  EXPECT_EQ(outcome.value, Json(text)) << name << ": " << outcome.text;
}

bool evaluated_contains(BridgeHarness& h, const std::string& fragment) {
  auto all = h.evaluated();
  return std::any_of(all.begin(), all.end(),
                     [&](const std::string& s) { return s.find(fragment) != std::string::npos; });
}

const Json kHeadlessMonitor =
    Json::parse(R"({"name":"Headless-1","size":{"width":1920,"height":1080},"position":{"x":0,"y":0},)"
                R"("workArea":{"position":{"x":0,"y":25},"size":{"width":1920,"height":1055}},"scaleFactor":1.0})");

// The second window differs from the main one in title, size and resizability, so an answer taken
// from the wrong window shows up. Its position is not set here and keeps the default of the spec,
// which the getters below report as the same (100, 100) as the main window.
platform::WindowSpec fixed_window() {
  platform::WindowSpec spec;
  spec.label = "fixed";
  spec.title = "Fixed";
  spec.resizable = false;
  spec.width = 400;
  spec.height = 300;
  return spec;
}

}  // namespace

TEST(WindowCommands, getters_answer_for_the_callers_window_by_default_and_by_label) {
  BridgeHarness harness;
  // Has to be set before run, because the callback already queries this window by its label.
  harness.extra_windows = {fixed_window()};
  harness.run([](BridgeHarness& h) {
    struct Getter {
      const char* command;
      Json main;   // the caller's window, 800 x 600 at (100, 100) with a 28-pixel title bar
      Json fixed;  // the other window, by label
    };
    // The outer height is the inner one plus the title bar: 600 + 28 = 628 for main and 300 + 28 =
    // 328 for fixed. The bar also moves the inner origin down, 100 + 28 = 128, while x stays at
    // 100 as there is no side border. Monitor, cursor and theme rows are the same for both
    // windows.
    const Getter getters[] = {
        {"is_visible", true, true},
        {"is_resizable", true, false},
        {"is_maximized", false, false},
        {"is_minimized", false, false},
        {"is_fullscreen", false, false},
        {"is_decorated", true, true},
        {"is_closable", true, true},
        {"is_maximizable", true, true},
        {"is_minimizable", true, true},
        {"is_enabled", true, true},
        {"is_always_on_top", false, false},
        {"title", "", "Fixed"},
        {"inner_size", Json{{"width", 800}, {"height", 600}}, Json{{"width", 400}, {"height", 300}}},
        {"outer_size", Json{{"width", 800}, {"height", 628}}, Json{{"width", 400}, {"height", 328}}},
        {"inner_position", Json{{"x", 100}, {"y", 128}}, Json{{"x", 100}, {"y", 128}}},
        {"outer_position", Json{{"x", 100}, {"y", 100}}, Json{{"x", 100}, {"y", 100}}},
        {"scale_factor", 1.0, 1.0},
        {"theme", "light", "light"},
        {"current_monitor", kHeadlessMonitor, kHeadlessMonitor},
        {"primary_monitor", kHeadlessMonitor, kHeadlessMonitor},
        {"available_monitors", Json::array({kHeadlessMonitor}), Json::array({kHeadlessMonitor})},
        {"cursor_position", Json{{"x", 640.0}, {"y", 400.0}}, Json{{"x", 640.0}, {"y", 400.0}}},
    };
    for (const auto& getter : getters) {
      std::string command = std::string("plugin:window|") + getter.command;
      expect_ok(call(h, command), getter.main, std::string(getter.command) + " without label");
      // An empty label counts as no label and falls back to the caller's window; it is not looked
      // up as a name, which would end in "window not found".
      expect_ok(call(h, command, {{"label", ""}}), getter.main, std::string(getter.command) + " with empty label");
      expect_ok(call(h, command, {{"label", "main"}}), getter.main, std::string(getter.command) + " on main");
      expect_ok(call(h, command, {{"label", "fixed"}}), getter.fixed, std::string(getter.command) + " on fixed");
      expect_error(call(h, command, {{"label", "settings"}}), "window not found",
                   std::string(getter.command) + " on an unknown label");
    }
    expect_ok(call(h, "plugin:window|get_all_windows"), Json::array({"main", "fixed"}), "get_all_windows");
    // A label of the wrong type is an argument error, not an unknown window. The check uses rfind
    // with position 0 as a "starts with" test, since the text after the colon describes the type
    // mismatch and is left open here.
    auto wrong_type = call(h, "plugin:window|title", {{"label", 7}});
    EXPECT_EQ(wrong_type.outcome, "error");
    EXPECT_EQ(wrong_type.value.get<std::string>().rfind("invalid args `label` for command `title`: ", 0), 0u)
        << wrong_type.text;
  });
}

TEST(WindowCommands, monitors_follow_the_display_the_window_is_on) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    // The display covers x from 0 up to but not including 1920: 1919.5 is still on it, 1920 is
    // not. A point on no display is a successful call with null, whereas a missing coordinate is
    // an error.
    expect_ok(call(h, "plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 0}}), kHeadlessMonitor, "inside");
    expect_ok(call(h, "plugin:window|monitor_from_point", {{"x", 1920}, {"y", 10}}), nullptr, "just outside");
    expect_error(call(h, "plugin:window|monitor_from_point", {{"x", 1}}),
                 "command monitor_from_point missing required key y", "missing y");

    // The change is made on the main thread through the driver, and on_main's result is dropped
    // because the next expectation would show a failure anyway. Taking the window off its display
    // must affect current_monitor alone, so primary_monitor is asked again afterwards.
    support::drop_result(h.driver().on_main([](auto& p) { p.set_window_monitor("main", std::nullopt); }));
    expect_ok(call(h, "plugin:window|current_monitor"), nullptr, "window on no display");
    expect_ok(call(h, "plugin:window|primary_monitor"), kHeadlessMonitor, "the primary display stays");
  });
}

TEST(WindowCommands, toggle_maximize_flips_a_resizable_window_and_leaves_a_fixed_one) {
  BridgeHarness harness;
  harness.extra_windows = {fixed_window()};
  harness.run([](BridgeHarness& h) {
    // The command answers null whichever way it toggles, so the effect has to be read from the
    // driver's window record. The first call uses the caller's window and the second names it, and
    // both must act on the same state for the flag to go up and come down again.
    expect_ok(call(h, "plugin:window|internal_toggle_maximize"), nullptr, "first toggle");
    EXPECT_TRUE(h.driver().window("main")->state.maximized);
    expect_ok(call(h, "plugin:window|internal_toggle_maximize", {{"label", "main"}}), nullptr, "second toggle");
    EXPECT_FALSE(h.driver().window("main")->state.maximized);

    // Toggling a window that cannot be resized is a quiet success: null comes back and the state
    // stays as it was. A page can therefore not tell from the answer that nothing happened.
    expect_ok(call(h, "plugin:window|internal_toggle_maximize", {{"label", "fixed"}}), nullptr, "fixed window");
    EXPECT_FALSE(h.driver().window("fixed")->state.maximized);
    expect_error(call(h, "plugin:window|internal_toggle_maximize", {{"label", "gone"}}), "window not found",
                 "unknown window");
  });
}

TEST(CoreCommands, commands_of_other_platforms_and_ungranted_ones_are_not_found_here) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    // The permission set refuses the ungranted ones before dispatch; even when a
    // call gets through, no core service runs them.
    const std::pair<const char*, const char*> cases[] = {
        {"plugin:window|activity_name", "activity_name"},
        {"plugin:window|scene_identifier", "scene_identifier"},
        {"plugin:webview|internal_toggle_devtools", "internal_toggle_devtools"},
        {"plugin:app|register_listener", "register_listener"},
        {"plugin:app|remove_listener", "remove_listener"},
        {"plugin:window|start_dragging", "start_dragging"},
        {"plugin:window|set_title", "set_title"},
        {"plugin:webview|print", "print"},
        {"plugin:webview|set_webview_zoom", "set_webview_zoom"},
    };
    for (const auto& [command, bare] : cases) {
      expect_error(call(h, command), std::string("Command ") + bare + " not found", command);
    }
  });
}

TEST(WebviewAndAppCommands, answer_with_the_configured_facts) {
  BridgeHarness harness;
  harness.extra_windows = {fixed_window()};
  harness.run([](BridgeHarness& h) {
    // The list is compared as a whole, so order matters: the main window first, then the extra
    // one. Each web view carries the same label as its window, which is why one label serves both
    // the window and the web view commands.
    expect_ok(call(h, "plugin:webview|get_all_webviews"),
              Json::parse(R"([{"window_label":"main","label":"main"},{"window_label":"fixed","label":"fixed"}])"),
              "get_all_webviews");
    // The web view fills the inner area, so its height is 600 and not the outer 628. Its position
    // is counted from the window's content and is (0, 0), unlike the window's inner position of
    // (100, 128) on the screen.
    expect_ok(call(h, "plugin:webview|webview_size"), Json{{"width", 800}, {"height", 600}}, "own size");
    expect_ok(call(h, "plugin:webview|webview_size", {{"label", "fixed"}}), Json{{"width", 400}, {"height", 300}},
              "other size");
    expect_ok(call(h, "plugin:webview|webview_position"), Json{{"x", 0}, {"y", 0}}, "position");
    expect_error(call(h, "plugin:webview|webview_position", {{"label", "nope"}}), "webview not found", "unknown");

    // These expectations are literals, so a change of the app's version, name or identifier has to
    // be repeated here.
    expect_ok(call(h, "plugin:app|version"), "0.1.0", "version");
    expect_ok(call(h, "plugin:app|name"), "tenquill", "name");
    expect_ok(call(h, "plugin:app|identifier"), "app.tenquill.desktop", "identifier");
    expect_ok(call(h, "plugin:app|shell_version"), "0.1.0", "shell_version");
    expect_ok(call(h, "plugin:app|supports_multiple_windows"), true, "supports_multiple_windows");
    expect_ok(call(h, "plugin:app|bundle_type"), nullptr, "bundle_type off macOS");
  });
}

TEST(ImageCommands, images_from_rgba_are_checked_and_read_back) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    std::vector<int> two_pixels = {255, 0, 0, 255, 0, 0, 255, 128};
    auto made = call(h, "plugin:image|new", {{"rgba", two_pixels}, {"width", 2}, {"height", 1}});
    ASSERT_EQ(made.outcome, "ok") << made.text;
    Json rid = made.value;
    expect_ok(call(h, "plugin:image|size", {{"rid", rid}}), Json{{"width", 2}, {"height", 1}}, "size");
    auto rgba = h.invoke_over_scheme("plugin:image|rgba", support::to_json_text(Json{{"rid", rid}}));
    ASSERT_TRUE(rgba);
    EXPECT_EQ(tenquill::testing::header(*rgba, "Content-Type"), "application/octet-stream");
    EXPECT_EQ(rgba->body, std::vector<std::uint8_t>(two_pixels.begin(), two_pixels.end()));

    struct Refused {
      const char* name;
      Json body;
      std::string text;
    };
    const Refused refused[] = {
        {"one byte short",
         {{"rgba", std::vector<int>(7, 1)}, {"width", 2}, {"height", 1}},
         "invalid image data: 7 bytes of RGBA for a 2x1 image, which needs 8"},
        {"one pixel too many",
         {{"rgba", std::vector<int>(12, 1)}, {"width", 2}, {"height", 1}},
         "invalid image data: 12 bytes of RGBA for a 2x1 image, which needs 8"},
        {"huge sides",
         {{"rgba", std::vector<int>(4, 1)}, {"width", 4294967295u}, {"height", 4294967295u}},
         "invalid image data: 4 bytes of RGBA for a 4294967295x4294967295 image, which needs 18446744065119617025 x 4"},
        {"zero width", {{"rgba", Json::array()}, {"width", 0}, {"height", 1}}, "invalid image size: 0x1"},
        {"not a byte",
         {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: invalid value: 256, expected a byte from 0 to 255"},
        {"negative width",
         {{"rgba", {1, 2, 3, 4}}, {"width", -1}, {"height", 1}},
         "invalid args `width` for command `new`: invalid value: -1, expected an unsigned 32-bit integer"},
    };
    for (const auto& r : refused) expect_error(call(h, "plugin:image|new", r.body), r.text, r.name);

    expect_error(call(h, "plugin:image|from_bytes", {{"bytes", {137, 80, 78, 71}}}),
                 "decoding images from bytes is not supported by this build", "from_bytes");
    expect_error(call(h, "plugin:image|from_path", {{"path", "/tmp/icon.png"}}),
                 "decoding images from a path is not supported by this build", "from_path");
    expect_error(call(h, "plugin:image|from_path"), "command from_path missing required key path", "no path");
  });
}

TEST(ResourceCommands, a_missing_or_wrong_kind_rid_is_invalid_and_close_drops_the_object) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    // The two kinds answer differently: an image is a bare rid, a menu is a list whose first
    // element is the rid. That is why image is used as it stands and menu through menu[0].
    auto image = call(h, "plugin:image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}).value;
    auto menu = call(h, "plugin:menu|new", {{"kind", "Menu"}}).value;
    // The rid is turned into text to be spliced into the expected messages. It must not be written
    // as a literal, since the number depends on what was created before it.
    std::string menu_rid = support::to_json_text(menu[0]);
    std::string image_rid = support::to_json_text(image);

    expect_error(call(h, "plugin:image|size", {{"rid", 4000}}), "The resource id 4000 is invalid.", "missing rid");
    // A rid of another kind gets the same message as one that does not exist, so the page learns
    // nothing about what lies behind it. The following cases check this in both directions and for
    // a Menu named as a Submenu.
    expect_error(call(h, "plugin:image|size", {{"rid", menu[0]}}), "The resource id " + menu_rid + " is invalid.",
                 "a menu is not an image");
    expect_error(call(h, "plugin:menu|items", {{"rid", image}, {"kind", "Menu"}}),
                 "The resource id " + image_rid + " is invalid.", "an image is not a menu");
    expect_error(call(h, "plugin:menu|items", {{"rid", menu[0]}, {"kind", "Submenu"}}),
                 "The resource id " + menu_rid + " is invalid.", "the named kind must be the object's");

    // Closing is not repeatable: the first call removes the entry and answers null, the second
    // finds nothing and is an error. The order of these three calls is what the test is about.
    expect_ok(call(h, "plugin:resources|close", {{"rid", image}}), nullptr, "close");
    expect_error(call(h, "plugin:image|size", {{"rid", image}}), "The resource id " + image_rid + " is invalid.",
                 "closed rid");
    expect_error(call(h, "plugin:resources|close", {{"rid", image}}), "The resource id " + image_rid + " is invalid.",
                 "closed twice");
  });
}

TEST(PathCommands, path_texts_and_base_directories) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    struct Case {
      const char* command;
      Json body;
      Json result;
    };
    // For join, the parts become "/a/b/../c/d", the empty one is skipped, and b is cancelled by
    // "..", giving "/a/c/d"; no parts at all give ".". normalize keeps a trailing slash, while
    // basename ignores it. extname takes the last dot only. In resolve, "/root" is absolute and
    // discards "/base/sub" before it, and "x/.." cancels itself.
    const Case cases[] = {
        {"join", {{"paths", {"/a", "b/", "../c", "", "d"}}}, "/a/c/d"},
        {"join", {{"paths", Json::array()}}, "."},
        {"normalize", {{"path", "a//b/./c/../"}}, "a/b/"},
        {"basename", {{"path", "/x/report.txt"}, {"ext", ".txt"}}, "report"},
        {"basename", {{"path", "/x/report.txt/"}}, "report.txt"},
        {"dirname", {{"path", "/x/y/z"}}, "/x/y"},
        {"extname", {{"path", "archive.tar.gz"}}, ".gz"},
        {"is_absolute", {{"path", "relative/p"}}, false},
        {"resolve", {{"paths", {"/base", "sub", "/root", "x/.."}}}, "/root"},
    };
    for (const auto& c : cases) {
      expect_ok(call(h, std::string("plugin:path|") + c.command, c.body), c.result, c.command);
    }
    // The folder is asked of the platform and not written out, so the expectation holds wherever
    // the running machine keeps its application data. It must be ok before it is dereferenced
    // below.
    auto app_data = h.platform().folders().base_directory(platform::BaseDirectory::app_data, "app.tenquill.desktop");
    ASSERT_TRUE(app_data.ok());
    // Directory number 14 is expected to be the folder just asked for as BaseDirectory::app_data.
    // The extra path is normalized after joining: "db/.." disappears and "/state.json" is left.
    expect_ok(call(h, "plugin:path|resolve_directory", {{"directory", 14}, {"path", "db/../state.json"}}),
              *app_data + "/state.json", "app data");
    expect_error(call(h, "plugin:path|resolve_directory", {{"directory", 24}}),
                 "invalid args `directory` for command `resolve_directory`: unknown base directory 24", "unknown");
    // A single string is not taken as a list of one. As with the window label, just the fixed
    // start of the message is compared.
    auto not_a_list = call(h, "plugin:path|join", {{"paths", "a"}});
    EXPECT_EQ(not_a_list.outcome, "error");
    EXPECT_EQ(not_a_list.value.get<std::string>().rfind("invalid args `paths` for command `join`: ", 0), 0u)
        << not_a_list.text;
  });
}

TEST(MenuAndTrayCommands, a_page_tray_with_a_check_item_reports_events_on_its_channels) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    // The shell's own icon, as setup creates it.
    support::drop_result(h.driver().on_main([](auto& p) {
      platform::TraySpec spec;
      spec.id = "main-tray";
      spec.tooltip = "tenquill";
      support::drop_result(p.create_tray_icon(spec));
    }));

    auto menu = call(h, "plugin:menu|new",
                     {{"kind", "Menu"},
                      {"handler", "__CHANNEL__:77"},
                      {"options",
                       {{"items", Json::array({Json{{"id", "sync"}, {"text", "Sync"}, {"checked", false}},
                                               Json{{"id", "quit"}, {"text", "Quit page"}}})}}}});
    ASSERT_EQ(menu.outcome, "ok") << menu.text;
    Json menu_rid = menu.value[0];
    auto items = call(h, "plugin:menu|items", {{"rid", menu_rid}, {"kind", "Menu"}});
    ASSERT_EQ(items.value.size(), 2u) << items.text;
    Json check_rid = items.value[0][0];
    EXPECT_EQ(items.value[0][1], "sync");
    EXPECT_EQ(items.value[0][2], "Check");

    auto tray = call(
        h, "plugin:tray|new",
        {{"options",
          {{"id", "page-tray"}, {"menu", {menu_rid, "Menu"}}, {"tooltip", "Page"}, {"showMenuOnLeftClick", false}}},
         {"handler", "__CHANNEL__:88"}});
    ASSERT_EQ(tray.outcome, "ok") << tray.text;
    EXPECT_EQ(tray.value[1], "page-tray");
    auto record = h.driver().tray("page-tray");
    ASSERT_TRUE(record && record->spec.menu);
    ASSERT_EQ(record->spec.menu->items.size(), 2u);
    const platform::MenuItem& check = record->spec.menu->items[0];
    EXPECT_EQ(check.kind, platform::MenuItemKind::check);
    EXPECT_FALSE(check.checked);
    // Page items never carry the page's ids natively: a page item "quit" is not the shell's.
    EXPECT_NE(record->spec.menu->items[1].id, "quit");

    h.driver().activate_menu_item(check.id);
    EXPECT_TRUE(evaluated_contains(h, "runCallback(77, { message: \"sync\", index: 0 })"));
    expect_ok(call(h, "plugin:menu|is_checked", {{"rid", check_rid}, {"kind", "Check"}}), true, "flipped");
    EXPECT_TRUE(h.driver().tray("page-tray")->spec.menu->items[0].checked);

    expect_ok(call(h, "plugin:menu|set_text", {{"rid", check_rid}, {"kind", "Check"}, {"text", "Sync now"}}), nullptr,
              "set_text");
    EXPECT_EQ(h.driver().tray("page-tray")->spec.menu->items[0].text, "Sync now");
    expect_ok(call(h, "plugin:menu|set_enabled", {{"rid", check_rid}, {"enabled", false}}), nullptr, "set_enabled");
    EXPECT_FALSE(h.driver().tray("page-tray")->spec.menu->items[0].enabled);

    // A structural change reaches the installed menu.
    expect_ok(call(h, "plugin:menu|append",
                   {{"rid", menu_rid}, {"kind", "Menu"}, {"items", Json::array({Json{{"item", "Separator"}}})}}),
              nullptr, "append");
    EXPECT_EQ(h.driver().tray("page-tray")->spec.menu->items.size(), 3u);

    EXPECT_FALSE(h.driver().click_tray("page-tray", true));  // the menu is not for the left button
    EXPECT_TRUE(evaluated_contains(
        h,
        R"(runCallback(88, { message: {"type":"Click","id":"page-tray","position":{"x":640.0,"y":400.0},)"
        R"("rect":{"position":{"x":1700,"y":0},"size":{"width":24,"height":24}},"button":"Left","buttonState":"Up"}, index: 0 }))"));

    expect_ok(call(h, "plugin:tray|set_visible", {{"rid", tray.value[0]}, {"visible", false}}), nullptr, "hide");
    EXPECT_FALSE(h.driver().tray("page-tray")->spec.visible);
    expect_error(
        call(h, "plugin:tray|set_temp_dir_path", {{"rid", tray.value[0]}, {"path", "/tmp/../etc"}}),
        "invalid args `path` for command `set_temp_dir_path`: the folder must be an absolute path without `..`",
        "climbing folder");

    // The shell's icon: not reachable by creating one with its id; lent by id, and
    // closing the loan leaves it.
    expect_error(call(h, "plugin:tray|new", {{"options", {{"id", "main-tray"}}}}),
                 "tray icon error: a tray icon with the id `main-tray` already exists", "id taken");
    auto lent = call(h, "plugin:tray|get_by_id", {{"id", "main-tray"}});
    ASSERT_EQ(lent.outcome, "ok");
    expect_ok(call(h, "plugin:tray|set_tooltip", {{"rid", lent.value}, {"tooltip", "changed by the page"}}), nullptr,
              "the page asked for it");
    expect_ok(call(h, "plugin:resources|close", {{"rid", lent.value}}), nullptr, "close the loan");
    EXPECT_TRUE(h.driver().tray("main-tray").has_value());
    expect_ok(call(h, "plugin:tray|get_by_id", {{"id", "nothing"}}), nullptr, "unknown id");

    // Closing the page's own handle removes its icon.
    expect_ok(call(h, "plugin:resources|close", {{"rid", tray.value[0]}}), nullptr, "close the tray");
    EXPECT_FALSE(h.driver().tray("page-tray").has_value());
    expect_ok(call(h, "plugin:resources|close", {{"rid", menu_rid}}), nullptr, "close the menu");
  });
}

// Activations are routed to every live menu object by its native id; a page that makes
// and closes menus all day must leave none of its objects behind in that routing.
TEST(MenuCommands, objects_the_page_closed_are_no_longer_routed) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    // The count is compared with this starting value and not with zero, so objects routed before
    // the test do not disturb it.
    const std::size_t before = h.menus().routed_object_count();
    // Returns the rid from the answer's list. It uses EXPECT because the ASSERT macros return
    // without a value and cannot stand in a lambda that returns one.
    auto make = [&h](const std::string& kind, const std::string& text) {
      auto made = call(h, "plugin:menu|new", {{"kind", kind}, {"options", {{"text", text}}}});
      EXPECT_EQ(made.outcome, "ok") << kind << ": " << made.text;
      return made.value[0];
    };
    // Repeating the cycle makes a leak add up: one object left behind per round would give before
    // + 40, both the menu and the item before + 80. The item is closed ahead of the menu, so for a
    // moment the menu alone holds it.
    for (int round = 0; round < 40; ++round) {
      Json menu = make("Menu", "");
      Json item = make("MenuItem", std::string(2000, 'm'));
      Json items = Json::array({Json::array({item, "MenuItem"})});
      expect_ok(call(h, "plugin:menu|append", {{"rid", menu}, {"kind", "Menu"}, {"items", items}}), nullptr, "append");
      expect_ok(call(h, "plugin:resources|close", {{"rid", item}}), nullptr, "close the item");
      expect_ok(call(h, "plugin:resources|close", {{"rid", menu}}), nullptr, "close the menu");
    }
    // The default menu is created in one call, and the page closes one rid for it. The count must
    // still return to the starting value, so whatever items the menu contains have to leave the
    // routing together with it.
    auto standard = call(h, "plugin:menu|create_default");
    ASSERT_EQ(standard.outcome, "ok") << standard.text;
    expect_ok(call(h, "plugin:resources|close", {{"rid", standard.value[0]}}), nullptr, "close the default menu");
    EXPECT_EQ(h.menus().routed_object_count(), before) << "closed objects are still routed";

    // An item whose rid the page closed lives on in its menu, and so does its routing,
    // until the menu goes too.
    Json menu = make("Menu", "");
    Json item = make("MenuItem", "kept");
    Json items = Json::array({Json::array({item, "MenuItem"})});
    expect_ok(call(h, "plugin:menu|append", {{"rid", menu}, {"kind", "Menu"}, {"items", items}}), nullptr,
              "append the kept item");
    expect_ok(call(h, "plugin:resources|close", {{"rid", item}}), nullptr, "close the kept item's rid");
    // Two objects remain: the menu and the item. Closing the item's rid took away the page's
    // handle, but the menu still shows the item and a click on it must find its way.
    EXPECT_EQ(h.menus().routed_object_count(), before + 2) << "an item inside a live menu";
    auto listed = call(h, "plugin:menu|items", {{"rid", menu}, {"kind", "Menu"}});
    ASSERT_EQ(listed.value.size(), 1u) << listed.text;
    expect_ok(call(h, "plugin:menu|text", {{"rid", listed.value[0][0]}, {"kind", "MenuItem"}}), "kept",
              "the item is still there");
    // Listing the items gave the page a rid for the kept item again. It is closed before the menu,
    // so that no page handle is left to hold the item when the final count is taken.
    expect_ok(call(h, "plugin:resources|close", {{"rid", listed.value[0][0]}}), nullptr, "close the listed item");
    expect_ok(call(h, "plugin:resources|close", {{"rid", menu}}), nullptr, "close the menu");
    EXPECT_EQ(h.menus().routed_object_count(), before) << "after the menu went";
  });
}

TEST(MenuCommands, structure_popups_app_menu_and_refusals) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto menu = call(h, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"id", "root"}}}}).value;
    auto sub = call(h, "plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "File"}}}}).value;
    auto open =
        call(h, "plugin:menu|new",
             {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}}}})
            .value;
    expect_ok(call(h, "plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{open[0], "MenuItem"}}}}),
              nullptr, "append item");
    expect_ok(call(h, "plugin:menu|append", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", {{sub[0], "Submenu"}}}}),
              nullptr, "append submenu");
    expect_error(
        call(h, "plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}}),
        "invalid args `items` for command `append`: a submenu cannot contain itself", "cycle");
    expect_error(call(h, "plugin:menu|append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{menu[0], "Menu"}}}}),
                 "invalid args `items` for command `append`: a menu cannot be an item; use a submenu", "menu as item");
    expect_error(
        call(h, "plugin:menu|insert", {{"rid", menu[0]}, {"kind", "Menu"}, {"items", Json::array()}, {"position", 5}}),
        "position 5 is out of range for a menu of 1 items", "insert out of range");
    expect_ok(call(h, "plugin:menu|get", {{"rid", sub[0]}, {"kind", "Submenu"}, {"id", "open"}}),
              Json::array({open[0], "open", "MenuItem"}), "get");
    expect_ok(call(h, "plugin:menu|text", {{"rid", open[0]}, {"kind", "MenuItem"}}), "Open", "text");
    expect_error(call(h, "plugin:menu|is_checked", {{"rid", open[0]}, {"kind", "MenuItem"}}),
                 "The resource id " + support::to_json_text(open[0]) + " is invalid.", "not a check item");

    expect_ok(call(h, "plugin:menu|set_as_app_menu", {{"rid", menu[0]}}), nullptr, "first app menu");
    auto app_menu = h.driver().application_menu();
    ASSERT_TRUE(app_menu && app_menu->items.size() == 1);
    EXPECT_EQ(app_menu->items[0].text, "File");
    ASSERT_EQ(app_menu->items[0].children.size(), 1u);
    EXPECT_EQ(app_menu->items[0].children[0].accelerator, "CmdOrCtrl+O");
    expect_ok(call(h, "plugin:menu|set_as_windows_menu_for_nsapp", {{"rid", sub[0]}}), nullptr, "windows menu");
    EXPECT_EQ(h.driver().application_submenu(platform::AppSubmenuRole::windows), app_menu->items[0].id);

    auto standard = call(h, "plugin:menu|create_default");
    ASSERT_EQ(standard.outcome, "ok") << standard.text;
    expect_ok(call(h, "plugin:menu|set_as_app_menu", {{"rid", standard.value[0]}}), Json::array({menu[0], "root"}),
              "the previous app menu");

    expect_ok(call(h, "plugin:menu|popup",
                   {{"rid", sub[0]}, {"kind", "Submenu"}, {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}}),
              nullptr, "popup");
    auto popups = h.driver().popups();
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].window_label, "main");
    EXPECT_EQ(popups[0].position, (platform::PhysicalPosition{10, 20}));
    expect_error(call(h, "plugin:menu|popup", {{"rid", sub[0]}, {"window", "other"}}), "window not found",
                 "popup on an unknown window");
    // Pixels past 32 bits are refused before any cast, and nothing is shown for them.
    for (const Json& at : {Json{{"Physical", {{"x", 1e300}, {"y", 0}}}}, Json{{"Logical", {{"x", 0}, {"y", -3e9}}}},
                           Json{{"x", 2147483648.0}, {"y", 0}}}) {
      expect_error(call(h, "plugin:menu|popup", {{"rid", sub[0]}, {"kind", "Submenu"}, {"at", at}}),
                   "invalid args `at` for command `popup`: the position is out of range", at.dump());
    }
    expect_ok(call(h, "plugin:menu|popup", {{"rid", sub[0]}, {"at", {{"x", -2147483648.0}, {"y", 2147483647.0}}}}),
              nullptr, "the last pixels that fit");
    EXPECT_EQ(h.driver().popups().size(), 2u);

    auto removed = call(h, "plugin:menu|remove_at", {{"rid", sub[0]}, {"kind", "Submenu"}, {"position", 0}});
    expect_ok(removed, Json::array({open[0], "open", "MenuItem"}), "remove_at");
    expect_ok(call(h, "plugin:menu|remove_at", {{"rid", sub[0]}, {"position", 0}}), nullptr, "nothing left");
    expect_error(call(h, "plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}),
                 "invalid args `options` for command `new`: unknown predefined menu item \"Teleport\"",
                 "unknown predefined");
    expect_error(call(h, "plugin:menu|new", {{"kind", "Menu"}, {"handler", 5}}),
                 "invalid args `handler` for command `new`: invalid channel value `5`, expected a string in the "
                 "`__CHANNEL__:ID` format",
                 "bad channel");
  });
}

TEST(ArgumentErrors, a_wrongly_typed_argument_names_the_argument_and_what_was_expected) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    struct Case {
      const char* command;
      Json body;
      const char* error;
    };
    const Case cases[] = {
        {"plugin:window|title", {{"label", 5}}, "invalid args `label` for command `title`: expected a string"},
        {"plugin:window|monitor_from_point",
         {{"x", "1"}, {"y", 2}},
         "invalid args `x` for command `monitor_from_point`: expected a number"},
        {"plugin:tray|new",
         {{"options", {{"iconAsTemplate", 1}}}},
         "invalid args `iconAsTemplate` for command `new`: expected a boolean"},
        {"plugin:path|join",
         {{"paths", {"a", 5}}},
         "invalid args `paths` for command `join`: expected an array of strings"},
        {"plugin:menu|new",
         {{"kind", "MenuItem"}, {"options", {{"text", 5}}}},
         "invalid args `options` for command `new`: field `text`: expected a string"},
        // Unsigned 32-bit arguments are refused, never wrapped or cut, when they do not fit.
        {"plugin:event|unlisten",
         {{"event", "e"}, {"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: expected an unsigned 32-bit integer"},
        {"plugin:event|unlisten",
         {{"event", "e"}, {"eventId", 1.5}},
         "invalid args `eventId` for command `unlisten`: expected an unsigned 32-bit integer"},
        {"plugin:event|unlisten",
         {{"event", "e"}, {"eventId", 4294967296ULL}},
         "invalid args `eventId` for command `unlisten`: expected an unsigned 32-bit integer"},
    };
    for (const auto& c : cases) {
      expect_error(call(h, c.command, c.body), c.error, std::string(c.command) + " " + c.body.dump());
    }
    expect_ok(call(h, "plugin:event|unlisten", {{"event", "e"}, {"eventId", 4294967295ULL}}), nullptr,
              "the largest event identifier");

    // A reference whose rid is past 32 bits names no object, not the one its low bits name.
    auto item = call(h, "plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "Open"}}}}).value;
    ASSERT_TRUE(item.is_array() && item[0].is_number_unsigned()) << item;
    Json wide = item[0].get<std::uint64_t>() + (std::uint64_t{1} << 32);
    expect_error(call(h, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{wide, "MenuItem"}}}}}}),
                 "invalid args `items` for command `new`: expected [rid, kind] or item options", "a rid past 32 bits");
    auto menu = call(h, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{item[0], "MenuItem"}}}}}});
    EXPECT_EQ(menu.outcome, "ok") << "the same rid within 32 bits: " << menu.text;
  });
}

TEST(PageScripts, service_scripts_come_in_their_order_and_zoom_only_when_enabled) {
  // Starts a new harness for each setting, because the setting is part of the configuration and
  // has to be in place before the window exists. The scripts are copied out, as the harness is
  // gone when the lambda returns.
  auto scripts_of = [](bool zoom) {
    BridgeHarness harness;
    harness.adjust_config = [zoom](config::AppConfig& config) { config.windows.at(0).zoom_hotkeys_enabled = zoom; };
    std::vector<platform::UserScript> scripts;
    harness.run([&](BridgeHarness& h) { scripts = h.driver().window("main")->scripts; });
    return scripts;
  };
  // Gives the first script that contains the fragment, or -1. The index is an int so that -1 can
  // be compared and ordered with the rest.
  auto index_of = [](const std::vector<platform::UserScript>& scripts, const std::string& fragment) {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      if (scripts[i].source.find(fragment) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  };
  auto plain = scripts_of(false);
  int path = index_of(plain, "plugins.path = { sep: JSON.parse('\"/\"'), delimiter: JSON.parse('\":\"') }");
  int events = index_of(plain, "__TENQUILL_EVENT_PLUGIN_INTERNALS__");
  int drag = index_of(plain, "JSON.parse('\"data-tenquill-drag-region\"')");
  int print = index_of(plain, "'plugin:webview|print'");
  // One check against -1 is enough for the whole chain. If events or drag were missing, its -1
  // would fail the "less than" after a valid index, and print is tied to drag + 1.
  ASSERT_NE(path, -1);
  EXPECT_LT(path, events);
  EXPECT_LT(events, drag);
  // The print script follows directly after the drag script and closes the list. A new service
  // script placed after it breaks this on purpose, as the zoom check below counts on the same end.
  EXPECT_EQ(print, drag + 1);
  EXPECT_EQ(print, static_cast<int>(plain.size()) - 1);
  EXPECT_EQ(index_of(plain, "set_webview_zoom"), -1);

  auto zoomed = scripts_of(true);
  // Enabling zoom adds exactly one script, at the very end, and leaves the number of the others
  // unchanged.
  EXPECT_EQ(zoomed.size(), plain.size() + 1);
  EXPECT_EQ(index_of(zoomed, "set_webview_zoom"), static_cast<int>(zoomed.size()) - 1);
}

// The page hears of the system it runs on from the platform: its name, the modifier of
// its zoom keys and what a double click in a drag region does.
TEST(PageScripts, tell_the_page_the_platforms_facts) {
  using platform::headless::HeadlessPlatform;
  struct Case {
    platform::PlatformFacts facts;
    const char* os_name;
    const char* modifier;
    const char* on_release;
  };
  const Case cases[] = {
      {HeadlessPlatform::linux_facts(), "linux", "ctrl", "JSON.parse('false')"},
      {HeadlessPlatform::macos_facts(), "macos", "meta", "JSON.parse('true')"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.os_name);
    BridgeHarness harness;
    harness.platform().set_facts(row.facts);
    harness.adjust_config = [](config::AppConfig& config) { config.windows.at(0).zoom_hotkeys_enabled = true; };
    std::string all;
    harness.run([&](BridgeHarness& h) {
      auto window = h.driver().window("main");
      ASSERT_TRUE(window.has_value());
      for (const auto& script : window->scripts) all += script.source;
    });
    auto literal = [](const char* text) { return std::string("JSON.parse('\"") + text + "\"')"; };
    EXPECT_NE(all.find("const osName = " + literal(row.os_name)), std::string::npos);
    EXPECT_NE(all.find("const primaryModifier = " + literal(row.modifier)), std::string::npos);
    EXPECT_NE(all.find("const doubleClickAction = " + literal("toggle_maximize")), std::string::npos);
    EXPECT_NE(all.find(std::string("const doubleClickOnRelease = ") + row.on_release), std::string::npos);
    EXPECT_EQ(all.find("__TEMPLATE_"), std::string::npos);
  }
}

TEST(WebviewCommands, a_window_with_developer_tools_toggles_its_inspector_and_a_window_without_refuses) {
  BridgeHarness harness;
  harness.extra_windows = {fixed_window()};
  harness.adjust_config = [](config::AppConfig& config) { config.windows.at(0).devtools = true; };
  harness.run([](BridgeHarness& h) {
    expect_ok(call(h, "plugin:webview|internal_toggle_devtools"), nullptr, "open");
    EXPECT_TRUE(h.driver().window("main")->inspector_open);
    expect_ok(call(h, "plugin:webview|internal_toggle_devtools", {{"label", "main"}}), nullptr, "close");
    EXPECT_FALSE(h.driver().window("main")->inspector_open);
    expect_error(call(h, "plugin:webview|internal_toggle_devtools", {{"label", "fixed"}}),
                 "the web view has no developer tools", "fixed window");
    EXPECT_FALSE(h.driver().window("fixed")->inspector_open);
  });
}
