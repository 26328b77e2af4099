#include "lib/web_permissions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/login_item_files.hpp"
#include "platform/user_folders.hpp"
#include "support/file_paths.hpp"
#include "support/json.hpp"
#include "support/log.hpp"

namespace tenquill::lib {

using platform::PermissionDecision;
using platform::PermissionState;
using platform::RequestingFrame;
using platform::WebPermission;
using support::Error;
using support::Result;

namespace {

constexpr int kAnswersVersion = 1;
constexpr WebPermission kUserDecides[] = {WebPermission::camera, WebPermission::microphone, WebPermission::screen};

std::optional<WebPermission> user_kind_named(std::string_view name) {
  for (WebPermission kind : kUserDecides) {
    if (platform::web_permission_name(kind) == name) return kind;
  }
  return std::nullopt;
}

bool granted_without_asking(WebPermission kind) {
  return kind == WebPermission::notifications || kind == WebPermission::clipboard_read;
}

bool from_hosted_top(const platform::WebPermissionRequest& request, const std::string& hosted_origin) {
  // An opaque origin ("null") is nobody's, the hosted one's neither.
  return request.frame == RequestingFrame::main_frame && request.origin == hosted_origin && hosted_origin != "null";
}

Error file_error(const std::string& path, const std::string& what, int code = 0) {
  return Error::from_errno("the permission answers " + path + " " + what, code);
}

}  // namespace

bool asked_of_user(WebPermission kind) {
  return std::find(std::begin(kUserDecides), std::end(kUserDecides), kind) != std::end(kUserDecides);
}

std::optional<PermissionDecision> RememberedAnswers::find(const std::string& origin, WebPermission kind) const {
  auto entry = answers_.find(origin);
  if (entry == answers_.end()) return std::nullopt;
  auto answer = entry->second.find(kind);
  if (answer == entry->second.end()) return std::nullopt;
  return answer->second;
}

void RememberedAnswers::remember(const std::string& origin, WebPermission kind, PermissionDecision decision) {
  if (asked_of_user(kind)) answers_[origin][kind] = decision;
}

std::string RememberedAnswers::to_text() const {
  support::Json origins = support::Json::object();
  for (const auto& [origin, kinds] : answers_) {
    support::Json entry = support::Json::object();
    for (const auto& [kind, decision] : kinds) {
      entry[std::string(platform::web_permission_name(kind))] =
          decision == PermissionDecision::allow ? "allow" : "deny";
    }
    origins[origin] = std::move(entry);
  }
  support::Json document = support::Json::object();
  document["version"] = kAnswersVersion;
  document["origins"] = std::move(origins);
  return support::to_json_text(document) + "\n";
}

RememberedAnswers RememberedAnswers::from_text(std::string_view text) {
  RememberedAnswers answers;
  auto document = support::parse_json(text);
  if (!document || !document->is_object()) return answers;
  auto version = document->find("version");
  if (version == document->end() || *version != kAnswersVersion) return answers;
  auto origins = document->find("origins");
  if (origins == document->end() || !origins->is_object()) return answers;
  for (const auto& [origin, kinds] : origins->items()) {
    if (!kinds.is_object()) continue;
    for (const auto& [name, value] : kinds.items()) {
      auto kind = user_kind_named(name);
      if (!kind || !value.is_string()) continue;
      const auto& word = value.get_ref<const std::string&>();
      if (word == "allow") answers.remember(origin, *kind, PermissionDecision::allow);
      if (word == "deny") answers.remember(origin, *kind, PermissionDecision::deny);
    }
  }
  return answers;
}

Result<RememberedAnswers> RememberedAnswers::load(const std::string& path) {
  // O_NOFOLLOW: a link planted in its place is refused, not read through; O_NONBLOCK:
  // a FIFO there does not hang the shell before fstat tells what it is.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return RememberedAnswers{};
    if (errno == ELOOP) return file_error(path, "is a symbolic link", ELOOP);
    return file_error(path, "cannot be read: " + support::os_error_text(errno), errno);
  }
  struct stat status {};
  std::string text;
  Result<RememberedAnswers> outcome = RememberedAnswers{};
  if (::fstat(fd, &status) != 0) {
    outcome = file_error(path, "cannot be read: " + support::os_error_text(errno), errno);
  } else if (!S_ISREG(status.st_mode)) {
    outcome = file_error(path, "is not a regular file");
  } else if (static_cast<std::size_t>(status.st_size) > kMaxPermissionAnswersBytes) {
    outcome = file_error(path, "is larger than " + std::to_string(kMaxPermissionAnswersBytes) + " bytes");
  } else {
    char buffer[4096];
    for (;;) {
      ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        outcome = file_error(path, "cannot be read: " + support::os_error_text(errno), errno);
        break;
      }
      if (count == 0) break;
      text.append(buffer, static_cast<std::size_t>(count));
      // It may grow while it is read.
      if (text.size() > kMaxPermissionAnswersBytes) {
        outcome = file_error(path, "is larger than " + std::to_string(kMaxPermissionAnswersBytes) + " bytes");
        break;
      }
    }
    if (outcome) outcome = from_text(text);
  }
  ::close(fd);
  return outcome;
}

support::Status RememberedAnswers::save(const std::string& path) const {
  if (path.empty()) return Error{"the web data folder is unknown"};
  std::string folder = support::parent_path(path);
  if (!folder.empty() && !support::path_exists(folder)) TENQUILL_TRY(platform::make_private_folders(folder));
  return platform::write_whole_file(path, to_text());
}

std::vector<WebPermission> kinds_to_ask(const platform::WebPermissionRequest& request,
                                        const RememberedAnswers& answers) {
  std::vector<WebPermission> kinds;
  for (WebPermission kind : request.kinds) {
    if (!asked_of_user(kind) || std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) continue;
    if (answers.find(request.origin, kind) != PermissionDecision::allow) kinds.push_back(kind);
  }
  return kinds;
}

PolicyOutcome decide_web_permission(const platform::WebPermissionRequest& request, const std::string& hosted_origin,
                                    const RememberedAnswers& answers) {
  if (request.kinds.empty() || !from_hosted_top(request, hosted_origin)) return PolicyOutcome::deny;
  for (WebPermission kind : request.kinds) {
    if (!granted_without_asking(kind) && !asked_of_user(kind)) return PolicyOutcome::deny;
    if (asked_of_user(kind) && answers.find(request.origin, kind) == PermissionDecision::deny)
      return PolicyOutcome::deny;
  }
  return kinds_to_ask(request, answers).empty() ? PolicyOutcome::allow : PolicyOutcome::ask;
}

PermissionState web_permission_state(std::string_view name, const std::string& origin, const std::string& hosted_origin,
                                     const RememberedAnswers& answers) {
  WebPermission kind = WebPermission::other;
  if (name == "notifications" || name == "push") {
    kind = WebPermission::notifications;
  } else if (name == "clipboard-read") {
    kind = WebPermission::clipboard_read;
  } else if (name == "display-capture") {
    kind = WebPermission::screen;
  } else if (auto named = user_kind_named(name); named && *named != WebPermission::screen) {
    kind = *named;
  }
  platform::WebPermissionRequest request{{kind}, origin, RequestingFrame::main_frame};
  switch (decide_web_permission(request, hosted_origin, answers)) {
    case PolicyOutcome::allow: return PermissionState::granted;
    case PolicyOutcome::ask: return PermissionState::prompt;
    case PolicyOutcome::deny: break;
  }
  return PermissionState::denied;
}

WebPermissions::WebPermissions(platform::Platform& platform, std::string app_name, std::string answers_path)
    : platform_(platform),
      app_name_(std::move(app_name)),
      answers_path_(std::move(answers_path)),
      self_(std::make_shared<WebPermissions*>(this)) {}

const RememberedAnswers& WebPermissions::answers() {
  if (!answers_) {
    auto loaded = RememberedAnswers::load(answers_path_);
    if (!loaded) support::log_error(loaded.error().message + "; the camera, microphone and screen are asked again");
    answers_ = loaded ? std::move(loaded).value() : RememberedAnswers{};
  }
  return *answers_;
}

void WebPermissions::configure(platform::WebViewSpec& spec, const std::string& window_label,
                               const std::string& hosted_url) {
  std::string hosted_origin = platform::WebView::page_origin(hosted_url);
  std::weak_ptr<WebPermissions*> link = self_;
  spec.permission_handler = [link, window_label, hosted_origin](std::weak_ptr<platform::WebView>,
                                                                platform::WebPermissionRequest request,
                                                                platform::PermissionResponder responder) {
    if (auto self = link.lock()) {
      (*self)->handle_request(window_label, hosted_origin, std::move(request), std::move(responder));
    } else {
      responder.answer(PermissionDecision::deny);
    }
  };
  spec.permission_state = [link, hosted_origin](const std::string& name, const std::string& origin) {
    auto self = link.lock();
    return self ? (*self)->query(name, origin, hosted_origin) : PermissionState::denied;
  };
  spec.notification_origins.clear();
  if (hosted_origin != "null") spec.notification_origins.push_back(hosted_origin);
}

platform::PermissionState WebPermissions::query(std::string_view name, const std::string& origin,
                                                const std::string& hosted_origin) {
  return web_permission_state(name, origin, hosted_origin, answers());
}

void WebPermissions::handle_request(const std::string& window_label, const std::string& hosted_origin,
                                    platform::WebPermissionRequest request, platform::PermissionResponder responder) {
  TENQUILL_ASSERT_MAIN_THREAD(platform_.main_loop());
  switch (decide_web_permission(request, hosted_origin, answers())) {
    case PolicyOutcome::allow: responder.answer(PermissionDecision::allow); return;
    case PolicyOutcome::deny: responder.answer(PermissionDecision::deny); return;
    case PolicyOutcome::ask: break;
  }
  std::vector<WebPermission> kinds = kinds_to_ask(request, answers());
  // A dialog already asking for all of these answers this request too.
  for (Prompt& prompt : prompts_) {
    bool covers = prompt.origin == request.origin && std::all_of(kinds.begin(), kinds.end(), [&](WebPermission kind) {
                    return std::find(prompt.kinds.begin(), prompt.kinds.end(), kind) != prompt.kinds.end();
                  });
    if (!covers) continue;
    if (prompt.waiting.size() >= kMaxRequestsPerPrompt) {
      responder.answer(PermissionDecision::deny);
    } else {
      prompt.waiting.push_back(std::move(responder));
    }
    return;
  }
  if (prompts_.size() >= kMaxOpenPrompts) {
    responder.answer(PermissionDecision::deny);
    return;
  }
  Prompt prompt{next_prompt_id_++, request.origin, kinds, {}};
  prompt.waiting.push_back(std::move(responder));
  std::uint64_t id = prompt.id;
  platform::PermissionPrompt shown{app_name_, request.origin, kinds};
  prompts_.push_back(std::move(prompt));
  std::weak_ptr<WebPermissions*> link = self_;
  platform_.permission_prompts().ask(window_label, shown, [link, id](PermissionDecision decision) {
    if (auto self = link.lock()) (*self)->answered(id, decision);
  });
}

void WebPermissions::answered(std::uint64_t prompt_id, PermissionDecision decision) {
  TENQUILL_ASSERT_MAIN_THREAD(platform_.main_loop());
  auto found = std::find_if(prompts_.begin(), prompts_.end(), [&](const Prompt& p) { return p.id == prompt_id; });
  if (found == prompts_.end()) return;
  Prompt prompt = std::move(*found);
  prompts_.erase(found);
  (void)answers();
  for (WebPermission kind : prompt.kinds) answers_->remember(prompt.origin, kind, decision);
  if (auto saved = answers_->save(answers_path_); !saved) {
    support::log_error("the permission answers could not be saved to " + answers_path_ + ": " + saved.error().message);
  }
  for (const auto& responder : prompt.waiting) responder.answer(decision);
}

}  // namespace tenquill::lib
