// The headless backend's OS services: a hot-key table that can be told to refuse,
// and a workspace and launcher that record every call instead of acting. Login items,
// the opener and the folders are those of a real desktop, in both forms, over the
// recording launcher; the platform serves the form its desktop setting names.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_layouts.hpp"
#include "platform/freedesktop/xdg_autostart_entry.hpp"
#include "platform/headless/headless_platform.hpp"
#include "platform/macos/launch_agent.hpp"
#include "platform/open_tools.hpp"
#include "platform/os_services.hpp"

namespace tenquill::platform::headless {

// Main thread only, like the system's hot keys. Registrations are answered at once
// unless told to wait, as on a desktop that asks the user.
class HeadlessHotKeys final : public HotKeys {
 public:
  // While `answer_later` is set, a registration waits for `answer_waiting`, as on a
  // desktop that asks the user first (whose authority it then reports).
  HotKeyAuthority authority() const override { return answer_later ? HotKeyAuthority::user : HotKeyAuthority::system; }
  // At once: refused as `refuse_with` says while it is set, taken when another entry of
  // the table has the same keys, granted otherwise.
  void request_hot_key(const HotKeyRequest& request, Answer answer) override;
  // Also takes back a waiting registration, which is answered as refused.
  support::Status unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override { handler_ = std::move(handler); }
  support::Status start_media_key_tap(MediaHandler handler) override;
  void stop_media_key_tap() override {
    media_handler_ = nullptr;
    selected_media_keys_.clear();
  }
  // Recorded: the tap here sees every media key and hands the others on.
  support::Status select_media_keys(const std::vector<KeyChord>& chords) override;

  // Driver side. A refusal applies to every later registration while set.
  bool answer_later = false;
  // Answers the registration of `id` that waits; a grant enters the table. False when
  // none waits.
  bool answer_waiting(std::uint32_t id, const HotKeyAnswer& answer);
  std::vector<std::uint32_t> waiting() const;
  // The requests as they came, descriptions and all, answered or not.
  const std::vector<HotKeyRequest>& requests() const { return requests_; }
  std::optional<HotKeyAnswer> refuse_with;
  std::optional<std::string> refuse_unregister;  // the system's reason
  std::optional<std::string> refuse_media_tap;   // the tap's error text
  // Delivers a press or release the way the system does: only for registered keys.
  bool press(const KeyChord& chord, HotKeyState state);
  // Hands a media key to the tap; none while no tap is on.
  std::optional<TapDecision> press_media_key(const KeyChord& chord, HotKeyState state);
  bool media_tap_on() const { return static_cast<bool>(media_handler_); }
  int media_tap_starts() const { return media_tap_starts_; }
  const std::map<std::uint32_t, KeyChord>& table() const { return table_; }
  // The media shortcuts the tap was last told of; empty while it is off.
  const std::vector<KeyChord>& selected_media_keys() const { return selected_media_keys_; }
  // While set, selecting a media key fails with this text, as when another program holds it.
  std::optional<std::string> refuse_media_selection;

 private:
  std::map<std::uint32_t, KeyChord> table_;                            // by identifier
  std::map<std::uint32_t, std::pair<HotKeyRequest, Answer>> waiting_;  // by identifier, while answering later
  std::vector<HotKeyRequest> requests_;
  Handler handler_;
  MediaHandler media_handler_;
  int media_tap_starts_ = 0;
  std::vector<KeyChord> selected_media_keys_;
};

// Any thread.
class HeadlessWorkspace final : public Workspace {
 public:
  support::Status reveal_items(const std::vector<std::string>& paths) override;
  std::vector<std::vector<std::string>> calls() const;

 private:
  mutable std::mutex mutex_;  // guards calls_
  std::vector<std::vector<std::string>> calls_;
};

// Any thread.
class HeadlessLauncher final : public Launcher {
 public:
  support::Status spawn_detached(const std::vector<std::string>& argv) override;
  support::Result<int> spawn_and_wait(const std::vector<std::string>& argv) override;

  struct Call {
    std::vector<std::string> argv;
    bool waited = false;
  };
  std::vector<Call> calls() const;
  void set_exit_status(int status);
  // While set, every start fails with this text, as when the program cannot be found;
  // nothing is recorded for a start that failed.
  void set_start_failure(std::optional<support::Error> failure);

 private:
  mutable std::mutex mutex_;  // guards calls_, exit_status_, start_failure_
  std::vector<Call> calls_;
  int exit_status_ = 0;
  std::optional<support::Error> start_failure_;
};

// A freedesktop desktop's scheme handlers as a table in memory: a registration names
// its program, and a second launch brings the links. Any thread.
class HeadlessSchemeHandlers final : public UrlSchemeHandlers {
 public:
  LinkArrival link_arrival() const override { return LinkArrival::second_launch; }
  bool registers_at_run_time() const override { return true; }
  support::Result<bool> register_if_unhandled(std::string_view scheme, const SchemeHandlerProgram& handler) override;
  support::Status register_handler(std::string_view scheme, const SchemeHandlerProgram& handler) override;
  support::Status unregister_handler(std::string_view scheme, std::string_view identifier) override;
  support::Result<bool> is_registered(std::string_view scheme, const SchemeHandlerProgram& handler) const override;

  // Driver side: the scheme's handler, as another application or the user set it;
  // none unsets it.
  void set_handler(const std::string& scheme, std::optional<SchemeHandlerProgram> handler);
  std::optional<SchemeHandlerProgram> handler(const std::string& scheme) const;

 private:
  mutable std::mutex mutex_;  // guards handlers_
  std::map<std::string, SchemeHandlerProgram, std::less<>> handlers_;
};

// A desktop notification as the headless desktop shows it.
struct HeadlessNotificationRecord {
  NotificationId id = 0;
  DesktopNotification notification;
  bool open = true;
};

// The desktop's notification area: records what is shown and lets the test click or
// dismiss it. Main thread only, like every DesktopNotifications.
class HeadlessNotifications final : public DesktopNotifications {
 public:
  void attach(MainLoop& loop) { loop_ = &loop; }
  void set_handlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  void show(NotificationId id, const DesktopNotification& notification) override;
  void close(NotificationId id) override;

  // A desktop without a notification service: shows end as undelivered, and the first
  // writes one line to the log.
  bool service_missing = false;
  const std::vector<HeadlessNotificationRecord>& records() const { return records_; }
  // The user clicks or dismisses an open notification; false for one that is not open.
  bool click(NotificationId id);
  bool dismiss(NotificationId id);

 private:
  HeadlessNotificationRecord* open_record(NotificationId id);
  void post(std::function<void()> task);

  MainLoop* loop_ = nullptr;
  Handlers handlers_;
  std::vector<HeadlessNotificationRecord> records_;
  bool told_missing_ = false;
};

// A permission dialog waiting for the test's answer.
struct HeadlessPromptRecord {
  std::string parent_label;
  PermissionPrompt prompt;
};

// The shell's permission dialogs: each waits until the test answers it. Main thread.
class HeadlessPermissionPrompts final : public PermissionPrompts {
 public:
  void ask(const std::string& parent_label, const PermissionPrompt& prompt, Answer answer) override;
  // The dialogs not yet answered, oldest first, and how many were ever shown.
  std::vector<HeadlessPromptRecord> open() const;
  std::size_t shown() const { return shown_; }
  // Answers the oldest open dialog; false when none is open.
  bool answer_oldest(PermissionDecision decision);

 private:
  std::vector<std::pair<HeadlessPromptRecord, Answer>> open_;
  std::size_t shown_ = 0;
};

struct HeadlessPlatform::Services {
  HeadlessNotifications notifications;
  HeadlessPermissionPrompts prompts;
  HeadlessHotKeys hot_keys;
  HeadlessWorkspace workspace;
  HeadlessLauncher launcher;
  LaunchAgentLoginItems launch_agents;
  freedesktop::XdgAutostartLoginItems autostart_entries;
  ToolOpener macos_opener{launcher, macos_open_command_line};
  ToolOpener xdg_opener{launcher, xdg_open_command_line};
  DeclaredSchemeHandlers declared_schemes;
  HeadlessSchemeHandlers scheme_handlers;
  LaidOutFolders macos_folders{current_folder_environment(FolderLayout::macos)};
  LaidOutFolders xdg_folders{current_folder_environment(FolderLayout::xdg)};
};

}  // namespace tenquill::platform::headless
