// The whole shell on the headless backend, in this process: start-up, the main
// window's routines, the tray and the exit sequence, and every start-up failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/app.hpp"
#include "bridge/event_bus.hpp"
#include "config/app_config.hpp"
#include "lib/deep_link_relay.hpp"
#include "lib/main_window.hpp"
#include "lib/page_recovery.hpp"
#include "lib/run.hpp"
#include "lib/toggle_shortcut.hpp"
#include "lib/web_permissions.hpp"
#include "platform/headless/headless_driver.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/posix/instance_socket.hpp"
#include "services/autostart/launch_at_login_service.hpp"
#include "services/deep_link/deep_link_service.hpp"
#include "services/single_instance/single_instance_service.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using namespace std::string_literals;
using platform::headless::HeadlessDriver;
using platform::headless::HeadlessPlatform;

namespace {

// Limits the wait for the ready event in run_shell; it does not limit the test body that follows.
constexpr auto kTimeout = std::chrono::seconds(10);

// Runs the shell on this thread with a headless platform. Once the ready event has
// been handled, `body` runs on a test thread with a driver and the shell's application
// handle (so routines are called from off the main thread, as a worker would);
// then the shell is asked to exit with `exit_status` unless the body ended it.
struct ShellRun {
  // Stays at -1 until run_for_testing returns.
  int status = -1;
  std::string stderr_text;
};

// In-process shells guard a private socket, so that they never meet a shell that
// another test (or the user) runs on the fixed path.
void use_private_instance_socket(RunSeamsForTesting& seams) {
  auto adjust = seams.adjust_services;
  seams.adjust_services = [adjust](std::vector<std::unique_ptr<bridge::Service>>& services) {
    static std::atomic<int> counter{0};
    std::string path =
        "/tmp/tenquill-shell-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".sock";
    services[0] = services::SingleInstanceService::for_testing(
        [](bridge::App& app, std::vector<std::string> arguments, std::string directory) {
          lib::relay_second_launch(app, arguments, directory);
        },
        path, [] { ADD_FAILURE() << "an in-process shell handed over to another one"; });
    if (adjust) adjust(services);
  };
}

ShellRun run_shell(std::function<void(HeadlessDriver&, HeadlessPlatform&, bridge::App&)> body,
                   RunSeamsForTesting seams = {}, std::optional<int> exit_status = 0) {
  use_private_instance_socket(seams);
  HeadlessPlatform* headless = nullptr;
  std::thread tester;
  auto user_make_platform = seams.make_platform;  // a headless platform set up by the test
  seams.make_platform = [&headless, user_make_platform] {
    auto created = user_make_platform ? user_make_platform() : std::make_unique<HeadlessPlatform>();
    headless = dynamic_cast<HeadlessPlatform*>(created.get());
    return created;
  };
  auto user_before_loop = seams.before_loop;
  seams.before_loop = [&](platform::Platform& platform, bridge::App& app) {
    if (user_before_loop) user_before_loop(platform, app);
    tester = std::thread([&] {
      HeadlessDriver driver(*headless);
      if (!headless->wait_until_ready(kTimeout)) {
        ADD_FAILURE() << "the ready event was not handled in time";
      } else if (body) {
        body(driver, *headless, app);
      }
      if (exit_status) headless->request_exit(*exit_status);
    });
  };
  ::testing::internal::CaptureStderr();
  ShellRun result;
  result.status = run_for_testing(std::move(seams));
  result.stderr_text = ::testing::internal::GetCapturedStderr();
  if (tester.joinable()) tester.join();
  return result;
}

}  // namespace

TEST(Shell, first_launch_shows_main_on_the_hosted_address_with_tray_and_standard_menu) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    auto window = driver.window("main");
    ASSERT_TRUE(window);
    // The address is compared with the configuration rather than a literal, so the test holds for
    // whichever address the build configures.
    EXPECT_EQ(window->url, app.config().windows[0].url.href());
    EXPECT_EQ(window->spec.title, "tenquill");
    EXPECT_EQ(window->spec.width, 1280.0);
    EXPECT_EQ(window->spec.height, 860.0);
    EXPECT_EQ(window->spec.min_width, 1024.0);
    EXPECT_EQ(window->spec.min_height, 700.0);
    // Neither maximum is set, so the window can grow without limit while the minimum of 1024 by
    // 700 still applies.
    EXPECT_FALSE(window->spec.max_width || window->spec.max_height);
    EXPECT_TRUE(window->spec.resizable && window->spec.decorations);
    EXPECT_TRUE(window->state.visible);
    // The physical size equals the logical 1280 by 860, so this also relies on a scale factor of 1
    // on the headless backend.
    EXPECT_EQ(window->state.inner_size, (platform::PhysicalSize{1280, 860}));

    auto tray = driver.tray("main-tray");
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->spec.tooltip, "tenquill");
    EXPECT_FALSE(tray->spec.title.has_value());
    EXPECT_FALSE(tray->spec.icon_is_template);
    ASSERT_TRUE(tray->spec.icon);
    // Pixels are compared one by one with the configured window icon, which shows that the tray
    // reuses it rather than an image of its own.
    EXPECT_TRUE(std::ranges::equal(tray->spec.icon->rgba, app.config().default_window_icon->rgba));
    EXPECT_EQ(tray->icon_height_points, 18.0);
    EXPECT_EQ(tray->icon_width_points, 18.0);
    ASSERT_TRUE(tray->spec.menu);
    ASSERT_EQ(tray->spec.menu->items.size(), 2u);
    EXPECT_EQ(tray->spec.menu->items[0].id, "show");
    EXPECT_EQ(tray->spec.menu->items[0].text, "Show tenquill");
    EXPECT_EQ(tray->spec.menu->items[1].id, "quit");
    EXPECT_EQ(tray->spec.menu->items[1].text, "Quit");
    for (const auto& item : tray->spec.menu->items) {
      // An accelerator here would add a shortcut that works without opening the tray menu, so both
      // items must have none.
      EXPECT_TRUE(item.enabled);
      EXPECT_FALSE(item.accelerator.has_value());
    }
    EXPECT_TRUE(driver.click_tray("main-tray", /*left_button=*/true));
    EXPECT_TRUE(driver.click_tray("main-tray", /*left_button=*/false));

    auto menu = driver.application_menu();
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    for (const auto& submenu : menu->items) titles.push_back(submenu.text);
    // Order matters as well as content, since the vectors are compared element by element.
    EXPECT_EQ(titles, (std::vector<std::string>{"tenquill", "File", "Edit", "View", "Window", "Help"}));
    std::vector<platform::PredefinedAction> app_items;
    for (const auto& item : menu->items[0].children) app_items.push_back(item.action);
    using A = platform::PredefinedAction;
    EXPECT_EQ(app_items, (std::vector<A>{A::about, A::separator, A::services, A::separator, A::hide, A::hide_others,
                                         A::separator, A::quit}));
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, close_hides_and_show_tenquill_brings_back_the_same_page) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    // Cancel tells the platform not to destroy the window; the shell only hides it, which is why
    // the record below is hidden but not destroyed.
    EXPECT_EQ(driver.press_close_button("main"), platform::CloseAction::cancel);
    auto hidden = driver.window("main");
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(hidden->state.visible);
    EXPECT_FALSE(hidden->destroyed);

    // Another application is made active first, so that the active and focused checks below prove
    // a change instead of a state left from start-up.
    driver.activate_other_application();
    driver.activate_menu_item("show");
    auto shown = driver.window("main");
    EXPECT_TRUE(shown->state.visible);
    EXPECT_TRUE(shown->state.focused);
    // Start-up itself counts no activation, so the single one comes from the "show" item.
    EXPECT_EQ(shown->activations, 1);
    EXPECT_TRUE(driver.application_active());
    EXPECT_EQ(shown->page_loads, 1);  // never reloaded

    // The standard menu's Close Window ends the same way.
    driver.activate_menu_item("predefined:close-window");
    EXPECT_FALSE(driver.window("main")->state.visible);
    EXPECT_FALSE(driver.window("main")->destroyed);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, toggle_from_another_thread_hides_then_shows_and_focuses) {
  // The body runs on the tester thread, and the window is read straight after each call. The
  // toggle must therefore have taken effect on the main thread by the time it returns.
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    lib::toggle_main_window(app);
    EXPECT_FALSE(driver.window("main")->state.visible);
    lib::toggle_main_window(app);
    auto back = driver.window("main");
    EXPECT_TRUE(back->state.visible);
    EXPECT_TRUE(back->state.focused);
    // Hiding must not count as an activation: two toggles give exactly one, from the second.
    EXPECT_EQ(back->activations, 1);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, a_minimized_window_counts_as_hidden_and_one_toggle_brings_it_back) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    driver.minimize("main");
    EXPECT_FALSE(app.platform().window_by_label("main")->is_visible().value());  // as the page hears it too
    // A toggle that looked only at the hidden flag would hide the minimized window here, and the
    // user would need a second press to see it.
    lib::toggle_main_window(app);
    auto back = driver.window("main");
    EXPECT_FALSE(back->state.minimized);
    EXPECT_TRUE(back->state.visible);
    EXPECT_TRUE(back->state.focused);
    EXPECT_EQ(back->activations, 1);
    lib::toggle_main_window(app);  // and the next press hides it, as for any visible window
    EXPECT_FALSE(driver.window("main")->state.visible);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, focus_on_a_minimized_window_does_nothing) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    driver.minimize("main");
    // Unlike the toggle, this routine does not restore a minimized window, so the record must keep
    // all three values it had before the call.
    lib::focus_main_window(app);
    auto window = driver.window("main");
    EXPECT_TRUE(window->state.minimized);
    EXPECT_FALSE(window->state.focused);
    EXPECT_EQ(window->activations, 0);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, dock_reopen_focuses_only_when_nothing_is_visible) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    // The result says whether a window was visible at the click: true here, where nothing needs
    // doing, and false below, where the click has to bring the window back.
    EXPECT_TRUE(driver.click_dock_icon());
    EXPECT_EQ(driver.window("main")->activations, 0);

    driver.press_close_button("main");
    EXPECT_FALSE(driver.click_dock_icon());
    auto window = driver.window("main");
    EXPECT_TRUE(window->state.visible);
    EXPECT_EQ(window->activations, 1);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, after_the_window_is_destroyed_every_routine_does_nothing) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform& platform, bridge::App& app) {
    // The driver keeps a record of a destroyed window, so its last state can still be read below,
    // while the platform's own list and lib::main_window no longer know it.
    driver.destroy_window("main");
    driver.activate_menu_item("show");
    lib::toggle_main_window(app);
    lib::focus_main_window(app);
    driver.click_dock_icon();
    EXPECT_EQ(lib::main_window(app), nullptr);
    auto window = driver.window("main");
    EXPECT_TRUE(window->destroyed);
    EXPECT_FALSE(window->state.visible);
    // Zero activations show that none of the four calls acted on the stale window.
    EXPECT_EQ(window->activations, 0);
    EXPECT_TRUE(platform.windows().empty());
  });
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, items_of_the_standard_menu_never_reach_the_tray_handler) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    driver.press_close_button("main");
    for (const char* id :
         {"predefined:about", "predefined:services", "predefined:copy", "submenu:app", "Show", "show ", "quit\n"}) {
      driver.activate_menu_item(id);
      EXPECT_FALSE(driver.window("main")->state.visible) << id;
    }
  });
  EXPECT_EQ(run.status, 0);  // the exit came from the test, not from an item
}

TEST(Shell, quit_in_the_tray_menu_exits_with_zero_even_while_hidden) {
  auto run = run_shell(
      [](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
        driver.press_close_button("main");
        // With no exit status passed to run_shell, this item is the only thing that can end the
        // loop; if it did nothing, the test would hang rather than pass.
        driver.activate_menu_item("quit");
      },
      {}, /*exit_status=*/std::nullopt);
  EXPECT_EQ(run.status, 0);
}

TEST(Shell, shift_command_m_toggles_the_main_window_once_per_press) {
  static constexpr platform::KeyChord kToggle{platform::KeyCode::KeyM,
                                              platform::kModifierShift | platform::kModifierSuper};
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    auto table = driver.on_main([](HeadlessPlatform& p) { return p.services().hot_keys.table(); }).value();
    ASSERT_EQ(table.count(0x2200001F), 1u);
    EXPECT_EQ(table[0x2200001F], kToggle);
    // Desktops that list their bindings show it by what it does.
    auto requests = driver.on_main([](HeadlessPlatform& p) { return p.services().hot_keys.requests(); }).value();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].description, "Show or hide tenquill");

    driver.activate_other_application();
    EXPECT_TRUE(driver.press_hot_key(kToggle, platform::HotKeyState::pressed));
    EXPECT_FALSE(driver.window("main")->state.visible);
    EXPECT_TRUE(driver.press_hot_key(kToggle, platform::HotKeyState::released));
    EXPECT_FALSE(driver.window("main")->state.visible);  // a release does nothing

    // Shift+M and Command+M alone are not the shortcut.
    EXPECT_FALSE(
        driver.press_hot_key({platform::KeyCode::KeyM, platform::kModifierShift}, platform::HotKeyState::pressed));
    EXPECT_FALSE(
        driver.press_hot_key({platform::KeyCode::KeyM, platform::kModifierSuper}, platform::HotKeyState::pressed));
    EXPECT_FALSE(driver.window("main")->state.visible);

    EXPECT_TRUE(driver.press_hot_key(kToggle, platform::HotKeyState::pressed));
    auto back = driver.window("main");
    EXPECT_TRUE(back->state.visible);
    EXPECT_TRUE(back->state.focused);
    EXPECT_EQ(back->activations, 1);
    EXPECT_TRUE(driver.application_active());

    driver.destroy_window("main");
    EXPECT_TRUE(driver.press_hot_key(kToggle, platform::HotKeyState::pressed));
    EXPECT_TRUE(driver.window("main")->destroyed);
    EXPECT_FALSE(driver.window("main")->state.visible);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(ShellDeathTest, an_exit_request_that_cannot_reach_the_loop_exits_directly_with_its_status) {
  HeadlessPlatform platform;
  platform::PlatformHandlers handlers;
  handlers.run_event = [&](const platform::RunEvent& event) {
    if (event.kind == platform::RunEventKind::ready) platform.request_exit(0);
  };
  ASSERT_EQ(platform.run(std::move(handlers)), 0);
  EXPECT_EXIT(platform.request_exit(5), ::testing::ExitedWithCode(5), "cannot deliver the exit request");
}

TEST(Shell, an_exit_request_ends_the_process_with_its_own_status) {
  // An empty body is skipped, so the shell starts, becomes ready and is asked to exit with 42. A
  // value other than 0 shows that the status is passed on, not replaced by a default.
  auto run = run_shell({}, {}, 42);
  EXPECT_EQ(run.status, 42);
}

TEST(Shell, start_up_failures_report_their_text_and_status) {
  struct Case {
    const char* name;
    std::function<void(RunSeamsForTesting&)> arrange;
    int status;
    std::string report;       // the report's first line starts with this
    bool after_tray = false;  // the failing step comes after the tray
  };
  auto refuse = [](auto member, const char* text) {
    return [member, text](RunSeamsForTesting& seams) {
      seams.before_loop = [member, text](platform::Platform& p, bridge::App&) {
        static_cast<HeadlessPlatform&>(p).*member = text;
      };
    };
  };
  const Case cases[] = {
      {"configuration thread cannot be created",
       [](RunSeamsForTesting& s) { s.configuration_stack_size = std::size_t{1} << 46; }, 101,
       "unable to create thread with 8MiB stack: Os { code: "},
      {"configuration fails on its thread",
       [](RunSeamsForTesting& s) { s.build_config = [] { return config::build_app_config_for_testing("::"); }; }, 101,
       "the shell configuration could not be built: invalid window address"},
      {"a service fails to initialise",
       [](RunSeamsForTesting& s) {
         s.adjust_services = [](auto& services) {
           struct Failing : bridge::Service {
             Failing() : Service("autostart") {}
             support::Status init(bridge::App&) override { return support::Error{"no launch agent folder"}; }
           };
           services[1] = std::make_unique<Failing>();
         };
       },
       101,
       "error while building the tenquill desktop shell: PluginInitialization(\"autostart\", \"no launch agent "
       "folder\")"},
      {"the running executable cannot be resolved",
       [](RunSeamsForTesting& s) {
         s.adjust_services = [](auto& services) {
           services[1] = std::make_unique<services::LaunchAtLoginService>(
               services::LauncherKind::launch_agent, std::vector<std::string>{},
               [] { return support::Result<std::string>("/nonexistent/tenquill"); });
         };
       },
       101,
       "error while building the tenquill desktop shell: PluginInitialization(\"autostart\", \"cannot resolve the "
       "running executable `/nonexistent/tenquill`: No such file or directory\")"},
      {"the main window cannot be created", refuse(&HeadlessPlatform::refuse_window_creation, "no display"), 1,
       "Failed to setup app: no display"},
      {"the tray menu cannot be created", refuse(&HeadlessPlatform::refuse_menu_items, "no menu bar"), 1,
       "Failed to setup app: error encountered during setup hook: menu error: no menu bar"},
      {"the tray icon cannot be created", refuse(&HeadlessPlatform::refuse_tray_icons, "no status bar"), 1,
       "Failed to setup app: error encountered during setup hook: tray icon error: no status bar"},
      {"no default window icon",
       [](RunSeamsForTesting& s) {
         s.build_config = [] {
           auto config = config::build_app_config();
           if (config) config->default_window_icon.reset();
           return config;
         };
       },
       1, "no default window icon: declare icons/icon.png as TENQUILL_DEFAULT_WINDOW_ICON in resources/CMakeLists.txt"},
      {"the toggle shortcut is refused where the application owns its global keys",
       [](RunSeamsForTesting& s) {
         s.make_platform = [] {
           auto platform = std::make_unique<HeadlessPlatform>();
           platform->set_facts(HeadlessPlatform::macos_facts());
           return platform;
         };
         s.before_loop = [](platform::Platform& p, bridge::App&) {
           static_cast<HeadlessPlatform&>(p).services().hot_keys.refuse_with =
               platform::HotKeyAnswer{platform::HotKeyRefusal::taken, {}};
         };
       },
       1,
       "Failed to setup app: error encountered during setup hook: Unable to register hotkey: RegisterEventHotKey "
       "failed for KeyM\n",
       /*after_tray=*/true},
  };
  for (const auto& c : cases) {
    RunSeamsForTesting seams;
    c.arrange(seams);
    use_private_instance_socket(seams);
    std::optional<bool> tray_existed;  // read before the shell releases its platform
    if (!seams.make_platform) seams.make_platform = [] { return std::make_unique<HeadlessPlatform>(); };
    seams.after_loop = [&tray_existed](platform::Platform& p) {
      tray_existed = static_cast<HeadlessPlatform&>(p).tray_record("main-tray").has_value();
    };
    ::testing::internal::CaptureStderr();
    int status = run_for_testing(std::move(seams));
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(report.rfind(c.report, 0), 0u) << c.name << ": " << report;
    if (c.status == 101 && std::string(c.name) == "configuration fails on its thread") {
      EXPECT_NE(report.find("\nfailed to create the generated shell context\n"), std::string::npos) << report;
    }
    if (c.status == 1) {
      // Nothing after the failing step ran: no tray exists unless it came before.
      ASSERT_TRUE(tray_existed.has_value()) << c.name;
      EXPECT_EQ(*tray_existed, c.after_tray) << c.name;
    }
  }
}

TEST(Shell, on_linux_a_toggle_another_program_holds_is_said_once_and_the_shell_runs_on_with_its_tray) {
  RunSeamsForTesting seams;
  seams.before_loop = [](platform::Platform& p, bridge::App&) {
    static_cast<HeadlessPlatform&>(p).services().hot_keys.refuse_with =
        platform::HotKeyAnswer{platform::HotKeyRefusal::taken, {}};
  };
  auto run = run_shell(
      [](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
        EXPECT_TRUE(driver.tray("main-tray").has_value());
        EXPECT_TRUE(driver.window("main")->state.visible);
        EXPECT_TRUE(driver.on_main([](HeadlessPlatform& p) { return p.services().hot_keys.table().empty(); }).value());
        // The tray is the way back: close, then Show.
        driver.press_close_button("main");
        driver.activate_menu_item("show");
        EXPECT_TRUE(driver.window("main")->state.visible);
      },
      std::move(seams));
  EXPECT_EQ(run.status, 0);
  const std::string line =
      std::string(lib::kRunningWithoutToggle) + "Unable to register hotkey: RegisterEventHotKey failed for KeyM";
  auto first = run.stderr_text.find(line);
  ASSERT_NE(first, std::string::npos) << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find(line, first + 1), std::string::npos) << "said more than once: " << run.stderr_text;
  EXPECT_EQ(run.stderr_text.find("Failed to setup app"), std::string::npos) << run.stderr_text;
}

namespace {

// Records the payloads of a native listener, safely across threads.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> payloads;
  void listen(bridge::App& app, const char* event) {
    app.events().listen_native(event, [this](const bridge::NativeEvent& e) {
      std::lock_guard lock(mutex);
      payloads.push_back(e.payload_json);
      changed.notify_all();
    });
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return payloads;
  }
  // The payloads once there are `count`, or what came before the timeout.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kTimeout, [&] { return payloads.size() >= count; });
    return payloads;
  }
};

}  // namespace

TEST(DeepLinks, a_second_launch_brings_the_window_forward_and_relays_its_links_unchanged) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    Recorder callbacks;
    callbacks.listen(app, "oauth://callback");
    driver.press_close_button("main");
    lib::relay_second_launch(app,
                             {"/usr/bin/tenquill", "tenquill://auth/callback?code=a%20b&state=\"x\"", "TENQUILL://auth",
                              "https://app.tenquill.app/", "tenquill:/", "--next=tenquill://x", "tenquill://"},
                             "/home/user");
    ASSERT_TRUE(driver.sync());
    auto window = driver.window("main");
    EXPECT_TRUE(window->state.visible);
    EXPECT_EQ(window->activations, 3);  // once for the launch, once per relayed link
    EXPECT_EQ(callbacks.seen(),
              (std::vector<std::string>{R"("tenquill://auth/callback?code=a%20b&state=\"x\"")", R"("tenquill://")"}));
  });
  EXPECT_EQ(run.status, 0);
}

TEST(DeepLinks, a_second_launch_without_links_still_brings_the_window_forward) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    driver.press_close_button("main");
    // The program path is the only argument and the directory is empty, so nothing but the launch
    // itself can bring the window back.
    lib::relay_second_launch(app, {"/usr/bin/tenquill"}, "");
    ASSERT_TRUE(driver.sync());
    EXPECT_TRUE(driver.window("main")->state.visible);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(DeepLinks, delivered_urls_are_announced_relayed_in_order_and_then_stored) {
  services::DeepLinkService* intake = nullptr;
  RunSeamsForTesting seams;
  seams.adjust_services = [&intake](auto& services) {
    // The service list keeps ownership and this pointer only observes. The cast gives null if slot
    // 2 holds another type, which the body checks first.
    intake = dynamic_cast<services::DeepLinkService*>(services[2].get());
  };
  auto run = run_shell(
      [&intake](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
        ASSERT_NE(intake, nullptr);
        Recorder announcements;
        Recorder callbacks;
        announcements.listen(app, "deep-link://new-url");
        callbacks.listen(app, "oauth://callback");
        std::vector<std::optional<std::vector<std::string>>> seen_during;
        // A second listener on the same event records what the service would answer at the moment
        // of the announcement.
        app.events().listen_native("deep-link://new-url",
                                   [&](const bridge::NativeEvent&) { seen_during.push_back(intake->current_urls()); });
        EXPECT_FALSE(intake->current_urls().has_value());

        driver.press_close_button("main");
        // The entry without a scheme is dropped, and the other two are announced together as one
        // array but relayed as one callback each.
        driver.open_urls({"no scheme here", "tenquill://auth/one?code=1", "tenquill://auth/two"});
        EXPECT_TRUE(driver.window("main")->state.visible);
        EXPECT_EQ(announcements.seen(),
                  (std::vector<std::string>{R"(["tenquill://auth/one?code=1","tenquill://auth/two"])"}));
        EXPECT_EQ(callbacks.seen(),
                  (std::vector<std::string>{R"("tenquill://auth/one?code=1")", R"("tenquill://auth/two")"}));
        EXPECT_EQ(intake->current_urls(),
                  (std::vector<std::string>{"tenquill://auth/one?code=1", "tenquill://auth/two"}));

        driver.open_urls({"tenquill://auth/three"});
        // A new delivery replaces the stored list instead of adding to it, so the first two links
        // are gone.
        EXPECT_EQ(intake->current_urls(), (std::vector<std::string>{"tenquill://auth/three"}));
        ASSERT_EQ(seen_during.size(), 2u);
        EXPECT_FALSE(seen_during[0].has_value());  // the list is stored after the announcement
        // During the second announcement the service still answers with the two links of the first
        // delivery.
        EXPECT_EQ(seen_during[1]->size(), 2u);

        driver.continue_user_activity("NSUserActivityTypeBrowsingWeb", "https://app.tenquill.app/open?x=1");
        EXPECT_EQ(intake->current_urls(), (std::vector<std::string>{"https://app.tenquill.app/open?x=1"}));
        driver.continue_user_activity("NSUserActivityTypeHandoff", "https://app.tenquill.app/other");
        // The handoff activity is ignored, so the address from the browsing activity before it is
        // still stored.
        EXPECT_EQ(intake->current_urls(), (std::vector<std::string>{"https://app.tenquill.app/open?x=1"}));
        EXPECT_EQ(intake->register_configured_schemes().error().message, "unsupported platform");
      },
      seams);
  EXPECT_EQ(run.status, 0);
  // The web address delivered above must not appear in what the shell writes to standard error,
  // because links can carry sign-in codes.
  EXPECT_EQ(run.stderr_text.find("app.tenquill.app"), std::string::npos);
}

TEST(DeepLinks, links_of_the_first_launch_reach_the_relay_once_setup_subscribed_it_and_then_the_list) {
  services::DeepLinkService* intake = nullptr;
  struct AtCallback {
    std::string payload;
    bool visible = false;
    int activations = 0;
  };
  std::mutex mutex;
  std::vector<AtCallback> callbacks;
  RunSeamsForTesting seams;
  seams.adjust_services = [&intake](auto& services) {
    intake = dynamic_cast<services::DeepLinkService*>(services[2].get());
  };
  seams.before_loop = [&](platform::Platform& platform, bridge::App& app) {
    auto& headless = static_cast<HeadlessPlatform&>(platform);
    headless.set_launch_arguments({"/usr/bin/tenquill", "tenquill://auth/first?code=A B", "--verbose",
                                   "tenquill://bad\x01", "TENQUILL://second"});
    // On the main thread, inside the intake's announcement: what the page would see
    // with the event is the window's state at that moment.
    app.events().listen_native("oauth://callback", [&mutex, &callbacks, &headless](const bridge::NativeEvent& e) {
      auto window = headless.window_record("main");
      std::lock_guard lock(mutex);
      callbacks.push_back({e.payload_json, window && window->state.visible, window ? window->activations : -1});
    });
  };
  auto run = run_shell(
      [&](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
        ASSERT_TRUE(driver.sync());
        std::lock_guard lock(mutex);
        ASSERT_EQ(callbacks.size(), 2u);
        // Parsed by the intake; the argument with a control character is left out.
        EXPECT_EQ(callbacks[0].payload, R"("tenquill://auth/first?code=A%20B")");
        EXPECT_EQ(callbacks[1].payload, R"("tenquill://second")");
        for (const auto& callback : callbacks) EXPECT_TRUE(callback.visible);
        // Each link brought the window forward before it was emitted.
        EXPECT_EQ(callbacks[1].activations, callbacks[0].activations + 1);
        EXPECT_EQ(driver.window("main")->activations, callbacks[1].activations);
        ASSERT_NE(intake, nullptr);
        EXPECT_EQ(intake->current_urls(),
                  (std::vector<std::string>{"tenquill://auth/first?code=A%20B", "tenquill://second"}));
      },
      seams);
  EXPECT_EQ(run.status, 0);
}

TEST(DeepLinks, a_second_launchs_bad_argument_is_left_out_of_both_roads_and_the_link_beside_it_is_not) {
  services::DeepLinkService* intake = nullptr;
  std::string path;
  RunSeamsForTesting seams;
  // A desktop that hands a running program its links as a second launch, so that they
  // also go to the intake.
  seams.make_platform = [] {
    auto created = std::make_unique<HeadlessPlatform>();
    created->set_desktop(platform::headless::HeadlessDesktop::freedesktop);
    return std::unique_ptr<platform::Platform>(std::move(created));
  };
  // The guard with the shell's own handler, so that the relay and the intake both see
  // what it hands on.
  seams.adjust_services = [&intake, &path](auto& services) {
    intake = dynamic_cast<services::DeepLinkService*>(services[2].get());
    path = "/tmp/tenquill-shell-test-roads-" + std::to_string(::getpid()) + ".sock";
    services[0] = services::SingleInstanceService::for_testing(
        [intake](bridge::App& app, std::vector<std::string> arguments, std::string directory) {
          lib::handle_second_launch(app, *intake, arguments, directory);
        },
        path, [] { ADD_FAILURE() << "an in-process shell handed over to another one"; });
  };
  auto run = run_shell(
      [&](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
        Recorder callbacks;
        Recorder announcements;
        callbacks.listen(app, "oauth://callback");
        announcements.listen(app, "deep-link://new-url");
        const std::string message =
            "/\0\0/usr/bin/tenquill\0tenquill://a\tb\0tenquill://ok\0tenquill://x\x7f\0"
            "tenquill://\xff"s;
        auto handed = platform::hand_over_launch(path, message);
        ASSERT_TRUE(handed.ok()) << handed.error().message;
        // The relay emits on the guard's worker, and the intake's delivery is posted to
        // the main loop from there; a second launch after it marks the end of the first.
        ASSERT_TRUE(platform::hand_over_launch(path, "/\0\0/usr/bin/tenquill\0tenquill://last"s).ok());
        EXPECT_EQ(announcements.wait_for(2),
                  (std::vector<std::string>{R"(["tenquill://ok"])", R"(["tenquill://last"])"}));
        ASSERT_TRUE(driver.sync());
        EXPECT_EQ(callbacks.seen(), (std::vector<std::string>{R"("tenquill://ok")", R"("tenquill://last")"}));
      },
      seams);
  EXPECT_EQ(run.status, 0);
}

namespace {

// The invoke key as the page gets it: inside the invoke script's JSON.parse literal.
std::string page_invoke_key(const platform::headless::HeadlessWindowRecord& window) {
  // The marker ends with the opening quote of the JSON string, so the key starts directly behind
  // it.
  const std::string marker = "const __TENQUILL_INVOKE_KEY__ = JSON.parse('\"";
  for (const auto& script : window.scripts) {
    if (auto at = script.source.find(marker); at != std::string::npos) {
      return script.source.substr(at + marker.size(), 20);
    }
  }
  // An empty result means no script held the marker; the caller's length check then stops the test
  // before any command is sent.
  return {};
}

std::string call_as_page(HeadlessDriver& driver, const std::string& key, const std::string& origin,
                         const std::string& encoded_command, const std::string& body) {
  platform::SchemeRequest request;
  request.method = "POST";
  request.path = "/" + encoded_command;
  request.headers = {{"Content-Type", "application/json"},
                     {"Origin", origin},
                     {"Tenquill-Callback", "1"},
                     {"Tenquill-Error", "2"},
                     {"Tenquill-Invoke-Key", key}};
  request.body = std::vector<std::uint8_t>(body.begin(), body.end());
  auto response = driver.scheme_request("main", "ipc", request);
  return response ? std::string(response->body.begin(), response->body.end()) : std::string("<no reply>");
}

}  // namespace

TEST(ShellBridge, the_hosted_application_may_call_its_grants_and_nothing_else) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform& platform, bridge::App& app) {
    auto window = driver.window("main");
    ASSERT_TRUE(window);
    std::string key = page_invoke_key(*window);
    ASSERT_EQ(key.size(), 20u);
    std::string hosted = app.config().frontend_dist.origin();
    struct Case {
      const char* name;
      std::string origin;
      std::string command;
      std::string body;
      std::string reply;
    };
    // Replies are compared as raw JSON, so strings keep their quotes. Two refusals differ on
    // purpose: the hosted origin hears that "version" was not found, while another origin hears
    // that it is not allowed and so does not learn whether the command exists.
    const Case cases[] = {
        {"granted deep-link query", hosted, "plugin%3Adeep-link%7Cget_current", "{}", "null"},
        {"granted window getter", hosted, "plugin%3Awindow%7Ctitle", "{}", "\"tenquill\""},
        {"granted window getter from a deeper page", hosted + "/notes/7?tab=1", "plugin%3Awindow%7Cis_visible", "{}",
         "true"},
        {"ungranted window command", hosted, "plugin%3Awindow%7Cset_title", R"({"value":"x"})",
         "\"Command plugin:window|set_title not allowed by ACL\""},
        {"the print override's command", hosted, "plugin%3Awebview%7Cprint", "{}",
         "\"Command plugin:webview|print not allowed by ACL\""},
        {"a second bar after a granted command", hosted, "plugin%3Awindow%7Ctitle%7Cx", "{}",
         "\"Command plugin:window|title|x not allowed by ACL\""},
        {"the framework version", hosted, "plugin%3Aapp%7Cshell_version", "{}", "\"0.1.0\""},
        {"ungranted opener command", hosted, "plugin%3Aopener%7Copen_path", R"({"path":"/etc"})",
         "\"Command plugin:opener|open_path not allowed by ACL\""},
        {"granted command from another origin", "https://elsewhere.example", "plugin%3Adeep-link%7Cget_current", "{}",
         "\"Command plugin:deep-link|get_current not allowed by ACL\""},
        {"application command from the hosted origin", hosted, "version", "{}", "\"Command version not found\""},
        {"application command from another origin", "https://elsewhere.example", "version", "{}",
         "\"Command version not allowed by ACL\""},
        {"a URL outside the opener's scope", hosted, "plugin%3Aopener%7Copen_url", R"({"url":"ftp://files.example/x"})",
         "\"Not allowed to open url ftp://files.example/x\""},
        {"a mail link", hosted, "plugin%3Aopener%7Copen_url", R"({"url":"mailto:team@tenquill.app"})", "null"},
    };
    // All cases use the same valid key, so a refusal can come only from the origin, the command or
    // its arguments.
    for (const auto& c : cases) EXPECT_EQ(call_as_page(driver, key, c.origin, c.command, c.body), c.reply) << c.name;
    auto calls = platform.services().launcher.calls();
    // Among the opener cases only the mail link may start a program. The refused path and the ftp
    // address must be stopped before the launcher is called, not merely answered with an error.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv.back(), "mailto:team@tenquill.app");
  });
  EXPECT_EQ(run.status, 0);
}

namespace {

using platform::LoadFailure;
using platform::headless::NavigationStep;
using std::chrono::milliseconds;

std::string listen_body(int handler) {
  return R"({"event":"oauth://callback","target":{"kind":"Any"},"handler":)" + std::to_string(handler) + "}";
}

// Whether the page of `label` was handed the link `link` through an event dispatch
// since `from` evaluations.
bool dispatched_link(HeadlessDriver& driver, std::size_t from, const std::string& link) {
  auto window = driver.window("main");
  if (!window) return false;
  for (std::size_t i = from; i < window->evaluated.size(); ++i) {
    const std::string& script = window->evaluated[i];
    if (script.find("oauth://callback") != std::string::npos && script.find(link) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(PageRecovery, a_failed_load_shows_the_shell_page_and_retries_on_a_growing_timer_until_the_network_returns) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    const std::string hosted = app.config().frontend_dist.href();
    driver.set_load_failure("main", LoadFailure::connection_refused);
    driver.navigation_step("main", NavigationStep::begin, hosted);
    driver.navigation_step("main", NavigationStep::fail, {}, LoadFailure::connection_refused);
    ASSERT_TRUE(driver.sync());
    auto shown = driver.window("main");
    ASSERT_TRUE(shown && shown->shell_page);
    EXPECT_EQ(shown->committed_url, platform::kShellPageAddress);
    EXPECT_NE(shown->shell_page->find(lib::failure_explanation(LoadFailure::connection_refused)), std::string::npos);
    // Each timed attempt fails again while the server is away, and the next waits longer.
    for (long expected : {2000L, 4000L, 8000L}) {
      ASSERT_EQ(driver.pending_timers(), std::vector<milliseconds>{milliseconds(expected)});
      driver.elapse(milliseconds(expected));
      ASSERT_TRUE(driver.sync());
    }
    EXPECT_EQ(driver.pending_timers(), std::vector<milliseconds>{milliseconds(16000)});
    // The network comes back: the hosted application loads at once, and the timer goes.
    driver.set_load_failure("main", std::nullopt);
    driver.change_network(true);
    ASSERT_TRUE(driver.sync());
    auto loaded = driver.window("main");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->committed_url, hosted);
    EXPECT_FALSE(loaded->shell_page);
    EXPECT_TRUE(driver.pending_timers().empty());
    // The schedule starts over after a load that worked.
    driver.navigation_step("main", NavigationStep::begin, hosted);
    driver.navigation_step("main", NavigationStep::fail, {}, LoadFailure::server_error);
    ASSERT_TRUE(driver.sync());
    EXPECT_EQ(driver.pending_timers(), std::vector<milliseconds>{milliseconds(2000)});
    auto again = driver.window("main");
    ASSERT_TRUE(again && again->shell_page);
    EXPECT_NE(again->shell_page->find(lib::failure_explanation(LoadFailure::server_error)), std::string::npos);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(PageRecovery, retry_reloads_only_while_the_shell_page_shows_and_that_page_has_no_bridge) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    const std::string hosted = app.config().frontend_dist.href();
    auto window = driver.window("main");
    ASSERT_TRUE(window);
    const std::string key = page_invoke_key(*window);
    const int loads = window->page_loads;
    driver.press_shell_page_retry("main");  // the hosted application shows: no such button
    ASSERT_TRUE(driver.sync());
    EXPECT_EQ(driver.window("main")->page_loads, loads);

    driver.navigation_step("main", NavigationStep::begin, hosted);
    driver.navigation_step("main", NavigationStep::fail, {}, LoadFailure::tls);
    ASSERT_TRUE(driver.sync());
    // The shell's page speaks for no origin the bridge grants anything.
    EXPECT_EQ(call_as_page(driver, key, platform::kShellPageAddress, "plugin%3Adeep-link%7Cget_current", "{}"),
              "\"Command plugin:deep-link|get_current not allowed by ACL\"");
    // Its document's opaque origin is no caller at all.
    EXPECT_EQ(call_as_page(driver, key, "null", "plugin%3Awindow%7Ctitle", "{}"), "Origin header is not a valid URL");
    driver.press_shell_page_retry("main");
    ASSERT_TRUE(driver.sync());
    auto after = driver.window("main");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->committed_url, hosted);
    EXPECT_FALSE(after->shell_page);
    EXPECT_TRUE(driver.pending_timers().empty());
  });
  EXPECT_EQ(run.status, 0);
}

TEST(PageRecovery, a_link_that_comes_while_the_shell_page_shows_reaches_the_reloaded_application) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App& app) {
    const std::string hosted = app.config().frontend_dist.href();
    const std::string origin = app.config().frontend_dist.origin();
    const std::string key = page_invoke_key(*driver.window("main"));
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(
        call_as_page(driver, key, origin, "plugin%3Aevent%7Clisten", listen_body(5)).front())));
    driver.set_load_failure("main", LoadFailure::name_resolution);
    driver.navigation_step("main", NavigationStep::begin, hosted);
    driver.navigation_step("main", NavigationStep::fail, {}, LoadFailure::name_resolution);
    ASSERT_TRUE(driver.sync());
    const std::size_t before = driver.window("main")->evaluated.size();
    driver.open_urls({"tenquill://cb?code=7"});
    ASSERT_TRUE(driver.sync());
    ASSERT_TRUE(driver.sync());
    EXPECT_FALSE(dispatched_link(driver, before, "tenquill://cb?code=7")) << "the shell's page got the link";
    driver.set_load_failure("main", std::nullopt);
    driver.elapse(milliseconds(2000));
    ASSERT_TRUE(driver.sync());
    ASSERT_EQ(driver.window("main")->committed_url, hosted);
    EXPECT_FALSE(dispatched_link(driver, before, "tenquill://cb?code=7")) << "delivered before the page listened";
    call_as_page(driver, key, origin, "plugin%3Aevent%7Clisten", listen_body(6));
    ASSERT_TRUE(driver.sync());
    EXPECT_TRUE(dispatched_link(driver, before, "tenquill://cb?code=7"));
  });
  EXPECT_EQ(run.status, 0);
}

TEST(PageRecovery, a_web_process_that_ends_is_reloaded_with_its_state_dropped_until_it_ends_too_often) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform& platform, bridge::App& app) {
    const std::string hosted = app.config().frontend_dist.href();
    const std::string origin = app.config().frontend_dist.origin();
    const std::string key = page_invoke_key(*driver.window("main"));
    ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(
        call_as_page(driver, key, origin, "plugin%3Aevent%7Clisten", listen_body(5)).front())));
    const int loads = driver.window("main")->page_loads;

    driver.navigation_step("main", NavigationStep::terminate);
    ASSERT_TRUE(driver.sync());
    auto reloaded = driver.window("main");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->page_loads, loads + 1);
    EXPECT_EQ(reloaded->committed_url, hosted);
    // The dead document's listener is gone: a link waits for the new document's.
    EXPECT_FALSE(
        app.events().has_page_listener("main", "oauth://callback", [](const bridge::EventTarget&) { return true; }));
    const std::size_t before = reloaded->evaluated.size();
    driver.open_urls({"tenquill://cb?after=death"});
    ASSERT_TRUE(driver.sync());
    EXPECT_FALSE(dispatched_link(driver, before, "tenquill://cb?after=death"));
    call_as_page(driver, key, origin, "plugin%3Aevent%7Clisten", listen_body(6));
    ASSERT_TRUE(driver.sync());
    EXPECT_TRUE(dispatched_link(driver, before, "tenquill://cb?after=death"));

    // Two more ends within the minute: the shell's page stays, with nothing automatic.
    driver.navigation_step("main", NavigationStep::terminate);
    ASSERT_TRUE(driver.sync());
    EXPECT_FALSE(driver.window("main")->shell_page);
    driver.navigation_step("main", NavigationStep::terminate);
    ASSERT_TRUE(driver.sync());
    auto stopped = driver.window("main");
    ASSERT_TRUE(stopped && stopped->shell_page);
    EXPECT_NE(stopped->shell_page->find(lib::failure_explanation(LoadFailure::web_process_ended)), std::string::npos);
    EXPECT_TRUE(driver.pending_timers().empty());
    driver.change_network(true);
    ASSERT_TRUE(driver.sync());
    EXPECT_TRUE(driver.window("main")->shell_page);
    driver.press_shell_page_retry("main");
    ASSERT_TRUE(driver.sync());
    EXPECT_EQ(driver.window("main")->committed_url, hosted);
    (void)platform;
  });
  EXPECT_EQ(run.status, 0);
}

// ---- web permissions and notifications of the hosted page ----

namespace {

using platform::PermissionDecision;
using platform::RequestingFrame;
using platform::WebPermission;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

TEST(ShellPermissions, the_hosted_page_may_notify_and_read_the_clipboard_and_nothing_else_is_granted) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    EXPECT_EQ(driver.notification_permission("main"), "granted");
    struct Case {
      const char* name;
      std::vector<WebPermission> kinds;
      RequestingFrame frame;
      PermissionDecision expected;
    };
    const Case cases[] = {
        {"notifications", {WebPermission::notifications}, RequestingFrame::main_frame, PermissionDecision::allow},
        {"clipboard", {WebPermission::clipboard_read}, RequestingFrame::main_frame, PermissionDecision::allow},
        {"clipboard from a frame",
         {WebPermission::clipboard_read},
         RequestingFrame::other_frame,
         PermissionDecision::deny},
        {"camera from a frame", {WebPermission::camera}, RequestingFrame::other_frame, PermissionDecision::deny},
        {"geolocation", {WebPermission::geolocation}, RequestingFrame::main_frame, PermissionDecision::deny},
        {"pointer lock", {WebPermission::pointer_lock}, RequestingFrame::main_frame, PermissionDecision::deny},
    };
    for (const Case& c : cases) {
      auto number = driver.request_permission("main", c.kinds, c.frame);
      ASSERT_TRUE(number) << c.name;
      EXPECT_EQ(driver.permission_answer("main", *number), c.expected) << c.name;
    }
    EXPECT_EQ(driver.permission_prompts_shown(), 0u);
    EXPECT_EQ(driver.query_permission("main", "notifications"), platform::PermissionState::granted);
    EXPECT_EQ(driver.query_permission("main", "camera"), platform::PermissionState::prompt);
    EXPECT_EQ(driver.query_permission("main", "geolocation"), platform::PermissionState::denied);

    // A page of another origin in the same window gets nothing, and is never asked about.
    driver.navigate_page("main", "https://elsewhere.example/");
    EXPECT_EQ(driver.notification_permission("main"), "default");
    for (auto kind : {WebPermission::notifications, WebPermission::clipboard_read, WebPermission::camera}) {
      auto number = driver.request_permission("main", {kind});
      ASSERT_TRUE(number);
      EXPECT_EQ(driver.permission_answer("main", *number), PermissionDecision::deny)
          << platform::web_permission_name(kind);
    }
    EXPECT_EQ(driver.query_permission("main", "notifications"), platform::PermissionState::denied);
    EXPECT_EQ(driver.permission_prompts_shown(), 0u);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(ShellPermissions, the_camera_is_asked_once_in_a_dialog_and_the_answer_survives_a_restart) {
  tenquill::testing::TemporaryHome home;
  auto first = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    auto call = driver.request_permission("main", {WebPermission::camera, WebPermission::microphone});
    auto again = driver.request_permission("main", {WebPermission::camera});  // while the dialog is open
    auto screen = driver.request_permission("main", {WebPermission::screen});
    ASSERT_TRUE(call && again && screen);
    auto prompts = driver.permission_prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].parent_label, "main");
    EXPECT_EQ(prompts[0].prompt.app_name, "tenquill");
    EXPECT_EQ(prompts[0].prompt.origin, "http://127.0.0.1:47615");
    EXPECT_EQ(prompts[0].prompt.kinds, (std::vector<WebPermission>{WebPermission::camera, WebPermission::microphone}));
    EXPECT_EQ(prompts[1].prompt.kinds, std::vector<WebPermission>{WebPermission::screen});
    EXPECT_EQ(driver.permission_answer("main", *call), std::nullopt);  // waits for the user

    ASSERT_TRUE(driver.answer_permission_prompt(PermissionDecision::allow));
    ASSERT_TRUE(driver.answer_permission_prompt(PermissionDecision::deny));
    EXPECT_EQ(driver.permission_answer("main", *call), PermissionDecision::allow);
    EXPECT_EQ(driver.permission_answer("main", *again), PermissionDecision::allow);
    EXPECT_EQ(driver.permission_answer("main", *screen), PermissionDecision::deny);
    EXPECT_EQ(driver.query_permission("main", "microphone"), platform::PermissionState::granted);
  });
  ASSERT_EQ(first.status, 0);

  auto second = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    auto camera = driver.request_permission("main", {WebPermission::camera});
    auto screen = driver.request_permission("main", {WebPermission::screen});
    ASSERT_TRUE(camera && screen);
    EXPECT_EQ(driver.permission_answer("main", *camera), PermissionDecision::allow);
    EXPECT_EQ(driver.permission_answer("main", *screen), PermissionDecision::deny);
    EXPECT_EQ(driver.permission_prompts_shown(), 0u);
  });
  EXPECT_EQ(second.status, 0);
}

TEST(ShellPermissions, a_page_cannot_pile_up_dialogs) {
  tenquill::testing::TemporaryHome home;
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    std::vector<std::size_t> waiting;
    for (std::size_t i = 0; i < lib::kMaxRequestsPerPrompt + 3; ++i) {
      waiting.push_back(*driver.request_permission("main", {WebPermission::camera}));
    }
    EXPECT_EQ(driver.permission_prompts_shown(), 1u);
    // Those beyond the dialog's share are refused at once; the rest wait for the user.
    EXPECT_EQ(driver.permission_answer("main", waiting.back()), PermissionDecision::deny);
    EXPECT_EQ(driver.permission_answer("main", waiting.front()), std::nullopt);
    ASSERT_TRUE(driver.answer_permission_prompt(PermissionDecision::allow));
    EXPECT_EQ(driver.permission_answer("main", waiting[lib::kMaxRequestsPerPrompt - 1]), PermissionDecision::allow);
  });
  EXPECT_EQ(run.status, 0);
}

TEST(ShellNotifications, a_click_brings_back_the_hidden_window_and_reaches_the_page) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    EXPECT_EQ(driver.press_close_button("main"), platform::CloseAction::cancel);
    driver.activate_other_application();
    auto shown = driver.show_page_notification("main", "New message", "Ada: lunch?", "chat-7");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(driver.sync());
    auto desktop = driver.desktop_notifications();
    ASSERT_EQ(desktop.size(), 1u);
    EXPECT_EQ(desktop[0].notification.app_name, "tenquill");
    EXPECT_EQ(desktop[0].notification.title, "New message");
    EXPECT_EQ(desktop[0].notification.body, "Ada: lunch?");
    EXPECT_EQ(desktop[0].notification.tag, "chat-7");
    EXPECT_TRUE(desktop[0].notification.icon);
    EXPECT_FALSE(driver.window("main")->state.visible);

    ASSERT_TRUE(driver.click_notification(desktop[0].id));
    ASSERT_TRUE(driver.sync());
    auto window = driver.window("main");
    EXPECT_TRUE(window->state.visible);
    EXPECT_TRUE(window->state.focused);
    EXPECT_TRUE(driver.application_active());
    EXPECT_EQ(driver.page_notification_events("main", *shown), (std::vector<std::string>{"click", "close"}));
  });
  EXPECT_EQ(run.status, 0);
}

TEST(ShellNotifications, the_page_and_the_desktop_each_end_them_and_a_tag_replaces) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    auto first = *driver.show_page_notification("main", "one", "", "t");
    auto closed_by_page = *driver.show_page_notification("main", "two", "");
    auto dismissed = *driver.show_page_notification("main", "three", "");
    auto replacing = *driver.show_page_notification("main", "one again", "", "t");
    ASSERT_TRUE(driver.sync());
    auto desktop = driver.desktop_notifications();
    ASSERT_EQ(desktop.size(), 4u);
    EXPECT_FALSE(desktop[0].open);  // replaced on the screen by the newer one of its tag
    EXPECT_EQ(desktop[3].notification.replaces, desktop[0].id);

    driver.close_page_notification("main", closed_by_page);
    ASSERT_TRUE(driver.dismiss_notification(desktop[2].id));
    ASSERT_TRUE(driver.sync());
    desktop = driver.desktop_notifications();
    EXPECT_FALSE(desktop[1].open);
    EXPECT_EQ(driver.page_notification_events("main", closed_by_page), std::vector<std::string>{"close"});
    EXPECT_EQ(driver.page_notification_events("main", dismissed), std::vector<std::string>{"close"});
    EXPECT_TRUE(desktop[3].open);
    EXPECT_TRUE(driver.page_notification_events("main", replacing).empty());
    // The engine ended the older one of the tag itself; it stayed on the screen until
    // the newer one took its place.
    EXPECT_EQ(driver.page_notification_events("main", first), std::vector<std::string>{"close"});
    EXPECT_FALSE(driver.click_notification(desktop[1].id));  // gone: nothing reaches the page

    // Another origin's page shows nothing on the desktop and has its notification ended.
    driver.navigate_page("main", "https://elsewhere.example/");
    auto foreign = *driver.show_page_notification("main", "spoof", "");
    ASSERT_TRUE(driver.sync());
    EXPECT_EQ(driver.desktop_notifications().size(), 4u);
    EXPECT_EQ(driver.page_notification_events("main", foreign), std::vector<std::string>{"close"});
  });
  EXPECT_EQ(run.status, 0);
}

TEST(ShellNotifications, without_a_notification_service_the_page_keeps_its_permission_and_one_line_is_logged) {
  auto run = run_shell([](HeadlessDriver& driver, HeadlessPlatform&, bridge::App&) {
    driver.set_notification_service_missing(true);
    auto one = *driver.show_page_notification("main", "one", "");
    auto two = *driver.show_page_notification("main", "two", "");
    ASSERT_TRUE(driver.sync());
    EXPECT_EQ(driver.notification_permission("main"), "granted");
    auto number = driver.request_permission("main", {WebPermission::notifications});
    EXPECT_EQ(driver.permission_answer("main", *number), PermissionDecision::allow);
    EXPECT_EQ(driver.page_notification_events("main", one), std::vector<std::string>{"close"});
    EXPECT_EQ(driver.page_notification_events("main", two), std::vector<std::string>{"close"});
  });
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(count_of(run.stderr_text, "desktop notifications are not shown"), 1u) << run.stderr_text;
}
