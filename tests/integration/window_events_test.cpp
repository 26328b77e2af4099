// The window events as the page hears them: each kind's name and payload, which
// listeners a window's events reach (its window and web-view-window listeners for the
// window's own events, every listener of its label for drag events), and the dropped
// files admitted to the asset scope before the page hears of them.
#include <gtest/gtest.h>

#include "bridge_harness.hpp"
#include "lib/window_events.hpp"

using namespace tenquill;
using platform::WindowEvent;
using platform::WindowEventKind;
using tenquill::testing::BridgeHarness;

namespace {

WindowEvent with(WindowEventKind kind, const std::function<void(WindowEvent&)>& fill = {}) {
  WindowEvent event(kind);
  if (fill) fill(event);
  return event;
}

}  // namespace

TEST(WindowEvents, each_event_reaches_the_listeners_of_its_window_with_its_payload) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    struct Case {
      const char* name;
      WindowEvent event;
      const char* payload;          // as JSON text in the dispatch statement
      bool webview_listener_hears;  // a listener of the web view `main`: only the drag events
    };
    const Case cases[] = {
        {"window://resized",
         with(WindowEventKind::resized,
              [](auto& e) {
                e.size = {1400, 900};
              }),
         R"({"width":1400,"height":900})", false},
        {"window://moved",
         with(WindowEventKind::moved,
              [](auto& e) {
                e.position = {123, -77};
              }),
         R"({"x":123,"y":-77})", false},
        {"window://scale-changed",
         with(WindowEventKind::scale_changed,
              [](auto& e) {
                e.scale_factor = 2, e.size = {2560, 1600};
              }),
         R"({"scaleFactor":2.0,"size":{"width":2560,"height":1600}})", false},
        {"window://theme-changed",
         with(WindowEventKind::theme_changed, [](auto& e) { e.theme = platform::Theme::dark; }), R"("dark")", false},
        {"drag://enter",
         with(WindowEventKind::drag_entered,
              [](auto& e) {
                e.paths = {"/home/u/a b.md"}, e.position = {10, 20};
              }),
         R"({"paths":["/home/u/a b.md"],"position":{"x":10,"y":20}})", true},
        {"drag://over",
         with(WindowEventKind::drag_over,
              [](auto& e) {
                e.position = {11, 21};
              }),
         R"({"position":{"x":11,"y":21}})", true},
        {"drag://drop",
         with(WindowEventKind::drag_dropped,
              [](auto& e) {
                e.paths = {"/home/u/c.txt"}, e.position = {12, 22};
              }),
         R"({"paths":["/home/u/c.txt"],"position":{"x":12,"y":22}})", true},
        {"drag://leave", with(WindowEventKind::drag_left), "null", true},
    };
    bridge::AssetScope assets;
    std::uint32_t handler = 100;
    for (const Case& c : cases) {
      // A listener of the window, of its web view, and of another window, each its own handler.
      auto listen = [&](const support::Json& target) {
        auto answer = tenquill::testing::call(h, "plugin:event|listen",
                                              {{"event", c.name}, {"target", target}, {"handler", ++handler}});
        EXPECT_EQ(answer.outcome, "ok") << c.name << ": " << answer.text;
        return answer.text;
      };
      std::string window_listener = listen({{"kind", "Window"}, {"label", "main"}});
      std::string webview_listener = listen({{"kind", "Webview"}, {"label", "main"}});
      std::string other_listener = listen({{"kind", "Window"}, {"label", "other"}});

      std::size_t before = h.evaluated().size();
      for (const auto& path : c.event.paths) EXPECT_FALSE(assets.allows(path)) << c.name << ": " << path;
      ASSERT_TRUE(h.driver()
                      .on_main([&](auto& p) {
                        lib::emit_window_lifecycle_event(h.events(), assets, *p.window_by_label("main"), c.event);
                      })
                      .ok());
      auto evaluated = h.wait_for_evaluations(before + 1);
      ASSERT_EQ(evaluated.size(), before + 1) << c.name;
      const std::string& statement = evaluated.back();
      EXPECT_NE(statement.find(c.payload), std::string::npos) << c.name << ": " << statement;
      auto hears = [&statement](const std::string& id) {  // `id` is an element of the statement's id list
        for (const char* before : {"[", ","}) {
          for (const char* after : {"]", ","}) {
            if (statement.find(before + id + after) != std::string::npos) return true;
          }
        }
        return false;
      };
      EXPECT_TRUE(hears(window_listener)) << c.name << ": " << statement;
      EXPECT_EQ(hears(webview_listener), c.webview_listener_hears) << c.name << ": " << statement;
      EXPECT_FALSE(hears(other_listener)) << c.name << ": " << statement;
      for (const auto& path : c.event.paths) EXPECT_TRUE(assets.allows(path)) << c.name << ": " << path;
    }
  });
}
