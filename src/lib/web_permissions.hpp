// The hosted application's web permissions: what the engine may grant a page, the
// answers the user gave and the shell remembers, and the dialog that asks for them.
//
// Only the hosted origin's top document is ever granted anything. It may show
// notifications from the start (the user installed the application) and read the
// clipboard after a gesture, as in a browser; the camera, the microphone and screen
// capture are the user's to allow, asked once in the shell's dialog and remembered in
// the web data folder (removing the file revokes them). Every other kind, and every
// request of another origin or of a frame inside the page, is denied without a dialog.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/web_permissions.hpp"
#include "support/result.hpp"

namespace tenquill::lib {

// The answers file in the web data folder, and the most of it that is read.
inline constexpr const char* kPermissionAnswersFile = "permissions.json";
inline constexpr std::size_t kMaxPermissionAnswersBytes = 64 * 1024;

// Requests that wait for one dialog, and dialogs open at once; requests beyond them are
// denied, so a page cannot pile up dialogs or waiting requests.
inline constexpr std::size_t kMaxRequestsPerPrompt = 16;
inline constexpr std::size_t kMaxOpenPrompts = 4;

// Whether the user decides on `kind` (camera, microphone, screen).
bool asked_of_user(platform::WebPermission kind);

// The user's answers, by origin and kind.
class RememberedAnswers {
 public:
  std::optional<platform::PermissionDecision> find(const std::string& origin, platform::WebPermission kind) const;
  void remember(const std::string& origin, platform::WebPermission kind, platform::PermissionDecision decision);
  bool empty() const { return answers_.empty(); }

  // {"version":1,"origins":{"<origin>":{"camera":"allow","microphone":"deny"}}}
  std::string to_text() const;
  // Entries that are not answers of a kind the user decides on are left out; a text
  // that is no such object reads as no answers at all.
  static RememberedAnswers from_text(std::string_view text);

  // Reads the file at `path`: no answers when there is none. Fails, naming the path,
  // for a symbolic link, anything but a regular file, a file over the limit, or a
  // read error.
  static support::Result<RememberedAnswers> load(const std::string& path);
  // Writes the whole file in one step (see platform::write_whole_file), making its
  // folder when missing: a link planted at `path` is replaced, never written through.
  [[nodiscard]] support::Status save(const std::string& path) const;

 private:
  std::map<std::string, std::map<platform::WebPermission, platform::PermissionDecision>> answers_;
};

enum class PolicyOutcome { allow, deny, ask };

// The decision on `request` for a page whose hosted origin is `hosted_origin`.
PolicyOutcome decide_web_permission(const platform::WebPermissionRequest& request, const std::string& hosted_origin,
                                    const RememberedAnswers& answers);

// The kinds of `request` that a dialog has to ask about: those the user decides on and
// has not allowed yet.
std::vector<platform::WebPermission> kinds_to_ask(const platform::WebPermissionRequest& request,
                                                  const RememberedAnswers& answers);

// What `navigator.permissions.query({name})` answers for `origin`: what a request would
// get, "prompt" where the dialog would ask.
platform::PermissionState web_permission_state(std::string_view name, const std::string& origin,
                                               const std::string& hosted_origin, const RememberedAnswers& answers);

// The decisions of one shell, with its answers file and the dialogs in flight. Main
// thread only.
class WebPermissions {
 public:
  WebPermissions(platform::Platform& platform, std::string app_name, std::string answers_path);

  // Sets the permission handlers of a web view of the hosted application at
  // `hosted_url`, in the window `window_label`.
  void configure(platform::WebViewSpec& spec, const std::string& window_label, const std::string& hosted_url);

  void handle_request(const std::string& window_label, const std::string& hosted_origin,
                      platform::WebPermissionRequest request, platform::PermissionResponder responder);
  platform::PermissionState query(std::string_view name, const std::string& origin, const std::string& hosted_origin);

 private:
  struct Prompt {
    std::uint64_t id = 0;
    std::string origin;
    std::vector<platform::WebPermission> kinds;
    std::vector<platform::PermissionResponder> waiting;
  };

  const RememberedAnswers& answers();
  void answered(std::uint64_t prompt_id, platform::PermissionDecision decision);

  platform::Platform& platform_;
  const std::string app_name_;
  const std::string answers_path_;
  std::optional<RememberedAnswers> answers_;  // read on first use
  std::vector<Prompt> prompts_;
  std::uint64_t next_prompt_id_ = 1;
  std::shared_ptr<WebPermissions*> self_;  // the dialogs' link back; reset when this goes
};

}  // namespace tenquill::lib
