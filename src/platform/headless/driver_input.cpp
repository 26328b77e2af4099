#include "platform/headless/driver_input.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/headless/headless_driver.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace tenquill::platform::headless {
namespace {

using support::Json;

Json state_json(const HeadlessWindowRecord& record) {
  const WindowState& s = record.state;
  Json scripts = Json::array();
  for (const auto& script : record.scripts) {
    scripts.push_back(
        {{"mainFrameOnly", script.scope == FrameScope::main_frame_only}, {"length", script.source.size()}});
  }
  return Json{{"title", s.title},
              {"visible", s.visible},
              {"minimized", s.minimized},
              {"maximized", s.maximized},
              {"focused", s.focused},
              {"destroyed", record.destroyed},
              {"url", record.url},
              {"pageLoads", record.page_loads},
              {"dataStore", record.data_store},
              {"inspectorOpen", record.inspector_open},
              {"activations", record.activations},
              {"width", record.spec.width},
              {"height", record.spec.height},
              {"minWidth", record.spec.min_width ? Json(*record.spec.min_width) : Json(nullptr)},
              {"minHeight", record.spec.min_height ? Json(*record.spec.min_height) : Json(nullptr)},
              {"scripts", scripts},
              {"evaluated", record.evaluated}};
}

class DriverInput {
 public:
  DriverInput(HeadlessPlatform& platform, int fd) : platform_(platform), driver_(platform), fd_(fd) {}

  // Serves configuration lines until "start", on the calling (main) thread.
  void serve_until_start() {
    std::string line;
    // A peer that hangs up before "start" also ends this loop, so start-up goes on without it.
    while (read_line(line)) {
      if (line == "start") {
        reply(Json{{"ok", true}});
        return;
      }
      reply(configure(line));
    }
  }

  // Serves commands for the rest of the process's life, on a thread of its own.
  void serve_commands() {
    std::string line;
    while (read_line(line)) {
      reply(command(line));
      // An exit is asked for only once its answer is out: the process may end at once.
      if (exit_after_reply_) platform_.request_exit(*std::exchange(exit_after_reply_, std::nullopt));
    }
    ::close(fd_);
  }

 private:
  // Returns one line without its newline and keeps the rest: after "sync\nwin" arrives, the call
  // gives "sync" and leaves "win" in buffer_. A last piece with no newline is never returned.
  bool read_line(std::string& line) {
    line.clear();
    while (true) {
      // The buffer is searched before reading, because read could block while a complete line is
      // already waiting.
      if (std::size_t newline = buffer_.find('\n'); newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return true;
      }
      char chunk[4096];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void reply(const Json& answer) {
    std::string text = support::to_json_text(answer) + "\n";
    std::size_t sent = 0;
    // A stream socket may take only part of the text, so the loop continues from the first unsent
    // byte.
    while (sent < text.size()) {
      ssize_t wrote = ::write(fd_, text.data() + sent, text.size() - sent);
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  // Keeps inner spaces, so "refuse-menus not allowed" gives "not allowed". With no text the result
  // is empty, yet the refusal is still set.
  static std::string rest_of(std::istringstream& words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
  }

  // Main thread, before the loop runs.
  Json configure(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "refuse-windows") {
      platform_.refuse_window_creation = rest_of(words);
    } else if (verb == "refuse-menus") {
      platform_.refuse_menu_items = rest_of(words);
    } else if (verb == "refuse-trays") {
      platform_.refuse_tray_icons = rest_of(words);
    } else if (verb == "refuse-hot-keys") {
      // As when another program holds every key asked for.
      platform_.services().hot_keys.refuse_with = HotKeyAnswer{HotKeyRefusal::taken, {}};
    } else {
      return Json{{"error", "unknown configuration command: " + verb}};
    }
    return Json{{"ok", true}};
  }

  Json command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "sync") return Json{{"ok", driver_.sync()}};
    if (verb == "ready") return Json{{"ok", platform_.wait_until_ready(std::chrono::seconds(30))}};
    if (verb == "window") {
      std::string label;
      words >> label;
      auto record = driver_.window(label);
      return record ? state_json(*record) : Json(nullptr);
    }
    if (verb == "tray") {
      std::string id;
      words >> id;
      auto record = driver_.tray(id);
      if (!record) return Json(nullptr);
      Json items = Json::array();
      if (record->spec.menu) {
        for (const auto& item : record->spec.menu->items) items.push_back({{"id", item.id}, {"text", item.text}});
      }
      return Json{{"tooltip", record->spec.tooltip.value_or("")},
                  {"items", items},
                  {"iconHeightPoints", record->icon_height_points}};
    }
    if (verb == "close") {
      std::string label;
      words >> label;
      return Json{{"cancelled", driver_.press_close_button(label) == CloseAction::cancel}};
    }
    if (verb == "dock") return Json{{"hadVisibleWindows", driver_.click_dock_icon()}};
    if (verb == "menu") {
      std::string id;
      words >> id;
      driver_.activate_menu_item(id);
      return Json{{"ok", true}};
    }
    if (verb == "tray-click") {
      std::string id;
      std::string button;
      words >> id >> button;
      return Json{{"menuOpened", driver_.click_tray(id, button == "left")}};
    }
    if (verb == "open-urls") {
      std::vector<std::string> urls;
      for (std::string url; words >> url;) urls.push_back(url);
      driver_.open_urls(urls);
      return Json{{"ok", true}};
    }
    if (verb == "hot-key") {
      // "hot-key KeyM 8704 pressed": the key's code name and the modifier bits.
      std::string name;
      Modifiers modifiers = 0;
      std::string state;
      words >> name >> modifiers >> state;
      std::optional<KeyCode> key;
      for (std::size_t i = 0; i < kKeyCodeCount && !key; ++i) {
        if (key_code_name(static_cast<KeyCode>(i)) == name) key = static_cast<KeyCode>(i);
      }
      if (!key) return Json{{"error", "unknown key: " + name}};
      bool delivered = driver_.press_hot_key(KeyChord{*key, modifiers},
                                             state == "released" ? HotKeyState::released : HotKeyState::pressed);
      return Json{{"delivered", delivered}};
    }
    if (verb == "destroy" || verb == "minimize") {
      std::string label;
      words >> label;
      verb == "destroy" ? driver_.destroy_window(label) : driver_.minimize(label);
      return Json{{"ok", true}};
    }
    if (verb == "other-app") {
      driver_.activate_other_application();
      return Json{{"ok", true}};
    }
    if (verb == "exit") {
      int status = 0;
      words >> status;
      exit_after_reply_ = status;
      return Json{{"ok", true}};
    }
    return Json{{"error", "unknown command: " + verb}};
  }

  HeadlessPlatform& platform_;
  HeadlessDriver driver_;
  int fd_;
  std::string buffer_;
  std::optional<int> exit_after_reply_;  // the status of an exit that was just answered
};

}  // namespace

void attach_driver_input_from_environment(HeadlessPlatform& platform) {
  const char* path = std::getenv("TENQUILL_HEADLESS_DRIVER");
  if (path == nullptr || *path == '\0') return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison leaves room for the terminator: with the 108 bytes Linux gives sun_path, 107
  // characters is the longest path accepted.
  if (std::strlen(path) >= sizeof address.sun_path) {
    support::log_error("driver socket path is too long");
    return;
  }
  std::strcpy(address.sun_path, path);
  // Close-on-exec keeps programs started by this process from holding the connection open after it
  // ends.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    support::log_error(std::string("cannot connect to the driver socket: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  // Shared ownership lets the detached thread keep the object alive after this function returns.
  auto input = std::make_shared<DriverInput>(platform, fd);
  input->serve_until_start();
  // The thread lives as long as the process; the platform outlives every command it
  // serves because the process ends when the loop does.
  std::thread([input] { input->serve_commands(); }).detach();
}

}  // namespace tenquill::platform::headless
