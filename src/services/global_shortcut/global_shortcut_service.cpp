#include "services/global_shortcut/global_shortcut_service.hpp"

#include <cassert>
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "bridge/invocation.hpp"
#include "support/log.hpp"

namespace tenquill::services {

using support::Status;

namespace {

// Parses every accelerator in order; the first failure is the call's.
support::Result<std::vector<ParsedShortcut>> parse_all(const std::vector<std::string>& accelerators,
                                                       platform::PrimaryModifier primary) {
  std::vector<ParsedShortcut> shortcuts;
  shortcuts.reserve(accelerators.size());
  for (const auto& accelerator : accelerators) {
    auto parsed = parse_accelerator(accelerator, primary);
    if (!parsed) return std::move(parsed).take_error();
    shortcuts.push_back(*parsed);
  }
  return shortcuts;
}

const char* state_text(platform::HotKeyState state) {
  return state == platform::HotKeyState::pressed ? "Pressed" : "Released";
}

}  // namespace

GlobalShortcutService::GlobalShortcutService(std::shared_ptr<bridge::ChannelDataQueue> channel_queue,
                                             std::vector<ParsedShortcut> presets, ShortcutHandler service_handler)
    : Service("global-shortcut"),
      channel_queue_(std::move(channel_queue)),
      presets_(std::move(presets)),
      service_handler_(std::move(service_handler)) {}

GlobalShortcutService::~GlobalShortcutService() = default;

// One page "register" call while its answers come in. They are taken in the call's
// order: the first refusal rejects the call, the shortcuts before it stay registered,
// and those after it are let go again as their grants come.
struct GlobalShortcutService::PageRegistration {
  std::vector<ParsedShortcut> shortcuts;
  std::vector<std::optional<Status>> answers;
  std::size_t next = 0;   // the first shortcut whose answer is not yet taken
  bool finished = false;  // the call is answered
  bridge::Responder responder;
  GlobalShortcutService* service = nullptr;  // outlives every answer: its manager drops those that come later

  // Main thread.
  void answer(std::size_t index, Status outcome) {
    if (finished) {
      if (outcome) service->let_go(shortcuts[index]);
      return;
    }
    answers[index] = std::move(outcome);
    for (; next < shortcuts.size() && answers[next]; ++next) {
      if (*answers[next]) continue;
      finished = true;
      responder.reject_message(answers[next]->error().message);
      for (std::size_t later = next + 1; later < shortcuts.size(); ++later) {
        if (answers[later] && *answers[later]) service->let_go(shortcuts[later]);
      }
      return;
    }
    if (next == shortcuts.size()) {
      finished = true;
      responder.resolve(nullptr);
    }
  }
};

Status GlobalShortcutService::init(bridge::App& app) {
  app_ = &app;
  primary_ = app.platform().facts().primary_modifier;
  manager_ =
      std::make_unique<HotKeyManager>(app.platform().main_loop(), app.platform().hot_keys(),
                                      [this](std::uint32_t id, platform::HotKeyState state) { deliver(id, state); });
  for (const auto& preset : presets_) {
    auto registered = manager_->wait_for(
        [&](HotKeyManager::Registered done) { request_one(preset, nullptr, ShortcutOwner::shell, std::move(done)); });
    if (!registered) return registered;
  }
  return {};
}

void GlobalShortcutService::deliver(std::uint32_t id, platform::HotKeyState state) {
  registry_.dispatch(*app_, ShortcutEvent{id, state}, &service_handler_);
}

void GlobalShortcutService::request_one(const ParsedShortcut& shortcut, std::shared_ptr<const ShortcutHandler> handler,
                                        ShortcutOwner owner, HotKeyManager::Registered registered,
                                        std::string description) {
  assert(manager_ && "the service is initialised before it is used");
  if (owner == ShortcutOwner::page && registry_.owner_of(shortcut.id) == ShortcutOwner::shell) {
    return registered(support::Error{reserved_shortcut_text(shortcut)});
  }
  if (owner == ShortcutOwner::page) waiting_[shortcut.id] = shortcut;
  // The system's grant and the registry's entry on the main thread together, so that no
  // press can fall between the two.
  manager_->request_shortcut(
      shortcut,
      [this, shortcut, handler = std::move(handler), owner, registered = std::move(registered)](Status outcome) {
        if (owner == ShortcutOwner::page) waiting_.erase(shortcut.id);
        if (outcome) registry_.insert(shortcut, handler, owner);
        registered(std::move(outcome));
      },
      std::move(description));
}

void GlobalShortcutService::request_with_handler(const ParsedShortcut& shortcut, ShortcutHandler handler,
                                                 HotKeyManager::Registered registered, std::string description) {
  request_one(shortcut, std::make_shared<const ShortcutHandler>(std::move(handler)), ShortcutOwner::shell,
              std::move(registered), std::move(description));
}

Status GlobalShortcutService::register_with_handler(const ParsedShortcut& shortcut, ShortcutHandler handler) {
  return manager_->wait_for(
      [&](HotKeyManager::Registered registered) { request_with_handler(shortcut, handler, std::move(registered)); });
}

void GlobalShortcutService::let_go(const ParsedShortcut& shortcut) {
  registry_.remove({shortcut});
  if (auto unregistered = manager_->unregister_shortcuts({shortcut}); !unregistered) {
    support::log_error("global shortcut " + shortcut.canonical_text() + ": " + unregistered.error().message);
  }
}

void GlobalShortcutService::take_back_waiting(const std::vector<ParsedShortcut>& shortcuts) {
  std::vector<ParsedShortcut> waiting;
  for (const auto& shortcut : shortcuts) {
    if (waiting_.count(shortcut.id) != 0) waiting.push_back(shortcut);
  }
  // Not held yet, so nothing can fail: each is answered as refused, and its call rejects.
  if (!waiting.empty()) support::drop_result(manager_->unregister_shortcuts(waiting));
}

std::string reserved_shortcut_text(const ParsedShortcut& shortcut) {
  return "HotKey reserved by the shell: " + shortcut.canonical_text();
}

bool GlobalShortcutService::is_registered(const ParsedShortcut& shortcut) const {
  return registry_.contains(shortcut.id);
}

const bridge::CommandTable<GlobalShortcutService>& GlobalShortcutService::commands() {
  using bridge::CommandResult;
  using bridge::Invocation;
  static const bridge::CommandTable<GlobalShortcutService> table = {
      {"register", [](GlobalShortcutService& s, bridge::App&, Invocation& call) { return s.register_command(call); }},
      {"unregister",
       [](GlobalShortcutService& s, bridge::App&, Invocation& call) { return s.unregister_command(call); }},
      {"is_registered",
       [](GlobalShortcutService& s, bridge::App&, Invocation& call) { return s.is_registered_command(call); }},
      {"unregister_all",
       [](GlobalShortcutService& s, bridge::App&, Invocation&) { return s.unregister_all_command(); }},
  };
  return table;
}

bool GlobalShortcutService::handle_command(bridge::App& app, bridge::Invocation& call) {
  return commands().dispatch(*this, app, call);
}

bridge::CommandResult GlobalShortcutService::is_registered_command(const bridge::Invocation& call) const {
  auto accelerator = bridge::read_argument<std::string>(call, "shortcut", true);
  if (!accelerator) return std::move(accelerator).take_error();
  TENQUILL_TRY_ASSIGN(auto shortcut, parse_accelerator(accelerator->value_or(std::string{}), primary_));
  return support::Json(is_registered(shortcut));
}

bridge::CommandResult GlobalShortcutService::register_command(const bridge::Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto accelerators, bridge::read_argument<std::vector<std::string>>(call, "shortcuts", true));
  TENQUILL_TRY_ASSIGN(auto handler_value, bridge::argument_value(call, "handler", true));
  auto channel = bridge::decode_channel(*handler_value, call, channel_queue_);
  if (!channel) return support::Error{bridge::invalid_args_text("handler", call.command, channel.error().message)};
  TENQUILL_TRY_ASSIGN(auto shortcuts, parse_all(*accelerators, primary_));

  // One handler for the call's shortcuts: it only queues a message on the channel.
  auto handler = std::make_shared<const ShortcutHandler>(
      [channel = std::move(channel).value()](const bridge::App&, const ParsedShortcut& shortcut,
                                             const ShortcutEvent& event) {
        support::Json message = support::Json::object();
        message["shortcut"] = shortcut.canonical_text();
        message["id"] = shortcut.id;
        message["state"] = state_text(event.state);
        channel->send(message);  // a page that went away is not the shortcut's failure
      });
  if (shortcuts.empty()) return support::Json(nullptr);
  // The call is answered by the registration, once the system answered for every
  // shortcut or refused one.
  auto registration =
      std::make_shared<PageRegistration>(PageRegistration{std::move(shortcuts), {}, 0, false, call.responder, this});
  registration->answers.resize(registration->shortcuts.size());
  // All are asked for before any answer is awaited, so that a desktop that asks the user
  // asks once; where the system answers at once, nothing is asked after a refusal.
  for (std::size_t i = 0; i < registration->shortcuts.size() && !registration->finished; ++i) {
    request_one(registration->shortcuts[i], handler, ShortcutOwner::page,
                [registration, i](Status outcome) { registration->answer(i, std::move(outcome)); });
  }
  return bridge::answered_by_command();
}

bridge::CommandResult GlobalShortcutService::unregister_command(const bridge::Invocation& call) {
  TENQUILL_TRY_ASSIGN(auto accelerators, bridge::read_argument<std::vector<std::string>>(call, "shortcuts", true));
  TENQUILL_TRY_ASSIGN(auto shortcuts, parse_all(*accelerators, primary_));
  TENQUILL_TRY(manager_->on_main([&]() -> Status {
    // The shell's own shortcuts are not the page's to let go: they stay, as a shortcut
    // the page never registered would.
    std::erase_if(shortcuts, [&](const ParsedShortcut& s) { return registry_.owner_of(s.id) == ShortcutOwner::shell; });
    take_back_waiting(shortcuts);
    if (auto unregistered = manager_->unregister_shortcuts(shortcuts); !unregistered) return unregistered;
    registry_.remove(shortcuts);
    return {};
  }));
  return support::Json(nullptr);
}

bridge::CommandResult GlobalShortcutService::unregister_all_command() {
  // The whole operation on the main thread: the registry's mutex is held across the
  // system's unregistration there, where no press can be waiting for it. The shell's
  // own shortcuts stay.
  TENQUILL_TRY(manager_->on_main([&] {
    std::vector<ParsedShortcut> waiting;
    for (const auto& [id, shortcut] : waiting_) waiting.push_back(shortcut);
    take_back_waiting(waiting);
    return registry_.take_all_of(ShortcutOwner::page, [&](const std::vector<ParsedShortcut>& taken) {
      return manager_->unregister_shortcuts(taken);
    });
  }));
  return support::Json(nullptr);
}

}  // namespace tenquill::services
