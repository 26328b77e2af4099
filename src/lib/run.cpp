#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "bridge/app_commands.hpp"
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/event_service.hpp"
#include "bridge/image_commands.hpp"
#include "bridge/menu_commands.hpp"
#include "bridge/path_commands.hpp"
#include "bridge/resources_commands.hpp"
#include "bridge/tray_commands.hpp"
#include "bridge/webview_commands.hpp"
#include "bridge/window_commands.hpp"
#include "lib/app_menu.hpp"
#include "lib/deep_link_relay.hpp"
#include "lib/main_window.hpp"
#include "lib/notification_relay.hpp"
#include "lib/page_recovery.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"
#include "lib/web_permissions.hpp"
#include "lib/window_events.hpp"
#include "services/autostart/launch_at_login_service.hpp"
#include "services/deep_link/deep_link_service.hpp"
#include "services/global_shortcut/global_shortcut_service.hpp"
#include "services/opener/opener_service.hpp"
#include "services/single_instance/single_instance_service.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"
#include "support/thread_name.hpp"
#include "support/worker_pool.hpp"

namespace tenquill {
namespace {

using support::Error;
using support::Result;

constexpr int kStartupFailure = 101;
constexpr std::size_t kConfigurationStackSize = 8 * 1024 * 1024;
constexpr const char* kConfigurationThreadName = "shell-context";
constexpr const char* kContextCreationFailed = "failed to create the generated shell context";

// Message and newline go out in one write, so output from another thread of the process cannot
// land between them. The configuration thread calls this too.
void report(const std::string& message) {
  std::string line = message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The order of this list matters: services are added to the bridge, initialised and told of the
// exit in the order they are pushed here.
std::vector<std::unique_ptr<bridge::Service>> assemble_services(
    const std::shared_ptr<bridge::ChannelDataQueue>& channel_queue) {
  std::vector<std::unique_ptr<bridge::Service>> services;
  // Created first because the single-instance callback needs its address, yet pushed third. Moving
  // the unique_ptr into the list does not move the service, so the captured pointer stays valid
  // for as long as the list keeps it.
  auto intake = std::make_unique<services::DeepLinkService>();
  services.push_back(std::make_unique<services::SingleInstanceService>(
      [links = intake.get()](bridge::App& app, std::vector<std::string> arguments, std::string working_directory) {
        lib::handle_second_launch(app, *links, arguments, working_directory);
      }));
  services.push_back(std::make_unique<services::LaunchAtLoginService>(services::LauncherKind::launch_agent,
                                                                      std::vector<std::string>{}));
  services.push_back(std::move(intake));
  services.push_back(std::make_unique<services::GlobalShortcutService>(channel_queue));
  services.push_back(std::make_unique<services::OpenerService>(services::LinkInterception::on));
  return services;
}

// The configuration thread's outcome: the record, or the report it wrote.
struct ConfigurationJob {
  std::function<Result<config::AppConfig>()> build;
  std::optional<config::AppConfig> record;
  bool failed = false;
};

// Thread entry that leaves its outcome in the job: a record, or the failed flag with the cause
// already reported. The fields need no lock because the starting thread reads them only after the
// join.
void* build_configuration(void* argument) {
  auto& job = *static_cast<ConfigurationJob*>(argument);
  support::name_current_thread(kConfigurationThreadName);
  auto built = job.build();
  if (built) {
    job.record = std::move(built).value();
  } else {
    report("the shell configuration could not be built: " + built.error().message);
    job.failed = true;
  }
  return nullptr;
}

// Builds the configuration on a thread of its own with a large stack, and waits.
// Fails with the report to write, or ends the process for a failure on the thread.
Result<config::AppConfig> build_configuration_on_thread(ConfigurationJob& job, std::size_t stack_size) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int code = pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // The pthread calls return their error number, so code carries the first failure: a rejected
  // stack size skips the creation, and the attributes are destroyed either way before the error is
  // returned.
  if (code == 0) {
    code = pthread_create(&thread, &attributes, support::c_entry<"configuration thread", &build_configuration>, &job);
  }
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    return Error::from_errno("unable to create thread with 8MiB stack: " + support::os_error_debug_form(code), code);
  }
  // The thread works on the caller's job through a pointer, so this function must not return
  // before the thread has ended. The join also makes the job's fields visible here.
  pthread_join(thread, nullptr);
  // A failed build gives an error with empty text, since the thread has already written the cause.
  // Callers tell it from a thread that never started by job.failed.
  return job.failed ? Result<config::AppConfig>(Error{""}) : Result<config::AppConfig>(std::move(*job.record));
}

// Copies the window's own settings only. The start-up flag is tested by the caller, and the URL
// travels separately in the web-view specification.
platform::WindowSpec window_spec(const config::WindowConfig& window) {
  platform::WindowSpec spec;
  spec.label = window.label;
  spec.title = window.title;
  spec.width = window.width;
  spec.height = window.height;
  spec.x = window.x;
  spec.y = window.y;
  spec.min_width = window.min_width;
  spec.min_height = window.min_height;
  spec.max_width = window.max_width;
  spec.max_height = window.max_height;
  spec.center = window.center;
  spec.resizable = window.resizable;
  spec.maximizable = window.maximizable;
  spec.minimizable = window.minimizable;
  spec.closable = window.closable;
  spec.decorations = window.decorations;
  spec.visible = window.visible;
  spec.focus = window.focus;
  spec.fullscreen = window.fullscreen;
  spec.maximized = window.maximized;
  spec.always_on_top = window.always_on_top;
  spec.always_on_bottom = window.always_on_bottom;
  spec.skip_taskbar = window.skip_taskbar;
  spec.shadow = window.shadow;
  spec.transparent = window.transparent;
  spec.drag_drop = window.drag_drop_enabled;
  return spec;
}

class Shell {
 public:
  Shell(std::unique_ptr<platform::Platform> platform, config::AppConfig config,
        std::vector<std::unique_ptr<bridge::Service>> services, std::shared_ptr<bridge::ChannelDataQueue> channel_queue)
      : platform_(std::move(platform)),
        config_(std::move(config)),
        workers_(std::max(2u, std::thread::hardware_concurrency())),
        events_(*platform_),
        app_(*platform_, config_, workers_, &events_),
        services_(std::move(services)),
        channel_queue_(std::move(channel_queue)),
        authorizer_(config_) {}

  // Builds the application: the standard menu, the bridge and its core services, then
  // every service in order.
  support::Status build() {
    platform_->set_application_identity(config_.identifier, config_.product_name.value_or(config_.package.name));
    platform_->set_application_menu(
        lib::standard_application_menu(config_.product_name.value_or(config_.package.name)));
    const config::WindowConfig* main = config_.window(lib::kMainWindowLabel);
    notifications_ = std::make_unique<lib::NotificationRelay>(app_, main != nullptr ? main->url.href() : std::string());
    web_permissions_ = std::make_unique<lib::WebPermissions>(
        *platform_, config_.product_name.value_or(config_.package.name), permission_answers_path());
    auto key = bridge::InvokeKey::generate();
    if (!key) return std::move(key).take_error();
    auto scripts = bridge::PageScripts::render(*key, config_.security.freeze_prototype, platform_->facts());
    if (!scripts) return std::move(scripts).take_error();
    bridge_ = std::make_unique<bridge::Bridge>(
        app_, std::move(key).value(), std::move(scripts).value(),
        [this](const config::CommandCall& call) { return authorizer_.authorize(call); });
    auto resources = resources_;
    core_services_.push_back(std::make_unique<bridge::PathService>());
    core_services_.push_back(std::make_unique<bridge::EventService>(events_));
    core_services_.push_back(std::make_unique<bridge::WindowService>());
    core_services_.push_back(std::make_unique<bridge::WebviewService>());
    core_services_.push_back(std::make_unique<bridge::AppService>());
    core_services_.push_back(std::make_unique<bridge::ResourcesService>(resources));
    core_services_.push_back(std::make_unique<bridge::ImageService>(resources));
    auto menus = std::make_unique<bridge::MenuService>(resources, channel_queue_, [](const bridge::App& app) {
      return lib::standard_application_menu(app.config().product_name.value_or(app.config().package.name));
    });
    menus_ = menus.get();
    auto trays = std::make_unique<bridge::TrayService>(resources, channel_queue_, *menus);
    trays_ = trays.get();
    core_services_.push_back(std::move(menus));
    core_services_.push_back(std::move(trays));
    core_services_.push_back(std::make_unique<bridge::ChannelService>(channel_queue_));
    for (auto& service : core_services_) bridge_->add_service(*service);
    for (auto& service : services_) {
      bridge_->add_service(*service);
      if (auto* intake = dynamic_cast<services::DeepLinkService*>(service.get())) deep_link_ = intake;
      if (auto* shortcuts = dynamic_cast<services::GlobalShortcutService*>(service.get())) global_shortcut_ = shortcuts;
    }
    const std::string product = config_.product_name.value_or(config_.package.name);
    recovery_ = std::make_unique<lib::PageRecovery>(
        *platform_, lib::PageRecovery::Hooks{product,
                                             main != nullptr ? main->url.href() : std::string{},
                                             [this](const std::string& label) { forget_page(label); },
                                             {}});
    for (auto& service : services_) {
      if (auto initialised = service->init(app_); !initialised) {
        return Error{"PluginInitialization(\"" + service->name() + "\", \"" + initialised.error().message + "\")"};
      }
    }
    return {};
  }

  int run_loop(const std::function<void(platform::Platform&)>& after_loop) {
    platform::PlatformHandlers handlers;
    handlers.run_event = [this](const platform::RunEvent& event) { on_run_event(event); };
    handlers.window_event = [this](platform::Window& window, const platform::WindowEvent& event) {
      lib::emit_window_lifecycle_event(events_, assets_, window, event);
      return lib::handle_window_event(window, event);
    };
    handlers.menu_event = [this](const std::string& id) {
      lib::handle_tray_menu_event(app_, id);
      menus_->handle_menu_event(app_, id);
    };
    handlers.tray_event = [this](const std::string& id, const platform::TrayEvent& event) {
      trays_->handle_tray_event(id, event);
    };
    handlers.app_event = [this](const platform::AppEvent& event) { on_app_event(event); };
    handlers.network_changed = [this](bool available) { recovery_->on_network_changed(available); };
    int status = platform_->run(std::move(handlers));
    if (after_loop) after_loop(*platform_);
    platform_->release_all();
    workers_.shutdown();
    return status;
  }

  platform::Platform& platform() { return *platform_; }
  bridge::App& app() { return app_; }
  bridge::Bridge& bridge() { return *bridge_; }

 private:
  void on_run_event(const platform::RunEvent& event) {
    using platform::RunEventKind;
    switch (event.kind) {
      case RunEventKind::ready:
        if (!on_ready()) return;
        break;
      case RunEventKind::reopen:
        if (!event.has_visible_windows) lib::focus_main_window(app_);
        break;
      case RunEventKind::exit:
        for (auto& service : services_) service->on_exit(app_);
        break;
      case RunEventKind::exit_requested: break;  // never vetoed
    }
  }

  // Every kind other than open_urls is delivered as a user activity, so a newly added kind would
  // take that branch as well. Without the deep-link service the event is dropped.
  void on_app_event(const platform::AppEvent& event) {
    auto* intake = deep_link();
    if (intake == nullptr) return;
    if (event.kind == platform::AppEventKind::open_urls) {
      intake->deliver_open_urls(app_, event.urls);
    } else {
      intake->deliver_user_activity(app_, event.activity_type, event.webpage_url);
    }
  }

  services::DeepLinkService* deep_link() const { return deep_link_; }

  // Main thread: the documents of `label` died with their web content process; what the
  // bridge kept for them goes: listeners (as placeholders that keep events for the
  // reloaded page), parked channel data and the objects their page made.
  void forget_page(const std::string& label) {
    events_.forget_page_listeners(label);
    (void)channel_queue_->drop_for(label);  // how many is nobody's business
    for (auto& resource : resources_->take_owned_by(label)) resource->on_close(app_);
  }

  // Creates the configured windows and runs the setup routine. A failure writes its
  // report and ends the loop at once.
  bool on_ready() {
    notifications_->start();
    for (const auto& window : config_.windows) {
      if (!window.create_at_startup) continue;
      platform::WebViewSpec webview = bridge_->webview_spec(window.label, window.label, window.url.href());
      if (window.label == lib::kMainWindowLabel) {
        webview.page_event_handler = [this](std::weak_ptr<platform::WebView> view, const platform::PageEvent& event) {
          if (auto target = view.lock()) recovery_->on_page_event(target, event);
        };
      }
      web_permissions_->configure(webview, window.label, window.url.href());
      webview.notification_handler = [this](std::weak_ptr<platform::WebView>,
                                            std::shared_ptr<platform::PageNotification> notification) {
        notifications_->show(std::move(notification));
      };
      auto created = platform_->create_window(window_spec(window), std::move(webview));
      if (!created) return fail_on_ready("Failed to setup app: " + created.error().message);
    }
    // The embedded asset table is empty: nothing to prepare.
    if (!config_.default_window_icon) {
      return fail_on_ready(
          "no default window icon: declare icons/icon.png as TENQUILL_DEFAULT_WINDOW_ICON in resources/CMakeLists.txt");
    }
    auto* intake = deep_link();
    if (intake == nullptr) return fail_on_ready("Failed to setup app: the deep-link service is missing");
    if (global_shortcut_ == nullptr)
      return fail_on_ready("Failed to setup app: the global shortcut service is missing");
    if (auto setup = lib::run_setup(app_, lib::SetupServices{*intake, *global_shortcut_}); !setup) {
      return fail_on_ready("Failed to setup app: error encountered during setup hook: " + setup.error().message);
    }
    return true;
  }

  // The remembered permission answers, in the web data folder the backends keep the
  // application's web data in; none (nothing remembered) where the folder is unknown.
  std::string permission_answers_path() const {
    auto folder = platform_->folders().base_directory(platform::BaseDirectory::app_data, config_.identifier);
    if (!folder) {
      support::log_error("permission answers are not kept: " + folder.error().message);
      return {};
    }
    return *folder + "/" + lib::kPermissionAnswersFile;
  }

  // Returns false so that each failing step of on_ready can report, abort the loop and return in
  // one statement.
  bool fail_on_ready(const std::string& message) {
    report(message);
    platform_->abort_loop(1);
    return false;
  }

  std::unique_ptr<platform::Platform> platform_;
  const config::AppConfig config_;
  support::WorkerPool workers_;
  bridge::EventBus events_;
  bridge::AssetScope assets_;
  bridge::App app_;
  std::vector<std::unique_ptr<bridge::Service>> services_;
  std::shared_ptr<bridge::ChannelDataQueue> channel_queue_;
  std::vector<std::unique_ptr<bridge::Service>> core_services_;
  config::Authorizer authorizer_;
  std::unique_ptr<bridge::Bridge> bridge_;
  std::shared_ptr<bridge::ResourceTable> resources_ = std::make_shared<bridge::ResourceTable>();
  std::unique_ptr<lib::PageRecovery> recovery_;
  std::unique_ptr<lib::NotificationRelay> notifications_;
  std::unique_ptr<lib::WebPermissions> web_permissions_;
  bridge::MenuService* menus_ = nullptr;  // in core_services_
  bridge::TrayService* trays_ = nullptr;  // in core_services_
  services::DeepLinkService* deep_link_ = nullptr;
  services::GlobalShortcutService* global_shortcut_ = nullptr;
};

}  // namespace

// The whole start-up path, which run() enters with empty seams. An unset seam selects the normal
// behaviour; a stack size of 0, for instance, means 8 MiB. The same channel queue goes to the
// global shortcut service and to the shell.
int run_for_testing(RunSeamsForTesting seams) {
  auto channel_queue = seams.channel_queue ? seams.channel_queue : std::make_shared<bridge::ChannelDataQueue>();
  auto services = assemble_services(channel_queue);
  if (seams.adjust_services) seams.adjust_services(services);

  ConfigurationJob job;
  job.build = seams.build_config ? seams.build_config : [] { return config::build_app_config(); };
  auto record = build_configuration_on_thread(
      job, seams.configuration_stack_size != 0 ? seams.configuration_stack_size : kConfigurationStackSize);
  // Tested before the record, which also holds an error in this case, but one with empty text that
  // would print a blank line. A thread that could not be started leaves the flag false and is
  // reported by the next check.
  if (job.failed) {
    report(kContextCreationFailed);
    return kStartupFailure;
  }
  if (!record) {
    report(record.error().message);
    return kStartupFailure;
  }

  auto platform = seams.make_platform ? seams.make_platform() : platform::make_platform();
  Shell shell(std::move(platform), std::move(record).value(), std::move(services), std::move(channel_queue));
  if (auto built = shell.build(); !built) {
    report("error while building the tenquill desktop shell: " + built.error().message);
    return kStartupFailure;
  }
  // Possible only after build(), since the bridge does not exist before it.
  if (seams.request_body_limit != 0) shell.bridge().set_body_limit_for_testing(seams.request_body_limit);
  if (seams.before_loop) seams.before_loop(shell.platform(), shell.app());
  return shell.run_loop(seams.after_loop);
}

int run() { return run_for_testing({}); }

}  // namespace tenquill
