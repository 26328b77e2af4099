#include "services/autostart/launch_at_login_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user_folders.hpp"
#include "services/autostart/launch_agent.hpp"
#include "services/autostart/xdg_autostart_entry.hpp"
#include "support/file_paths.hpp"
#include "support/process_info.hpp"

namespace tenquill::services {

using support::Error;
using support::Result;
using support::Status;

namespace {

constexpr const char* kServiceName = "autostart";

Error os_failure(int code) { return Error::from_errno(support::os_error_text(code), code); }

Result<LoginEntryLocation> entry_location(platform::DesktopConventions conventions, const std::string& name) {
  const bool launch_agent = conventions == platform::DesktopConventions::macos;
  auto folder = launch_agent ? platform::launch_agent_directory() : platform::autostart_directory();
  if (!folder) return std::move(folder).take_error();
  std::string file = *folder + "/" + name + (launch_agent ? ".plist" : ".desktop");
  return LoginEntryLocation{std::move(folder).value(), std::move(file)};
}

Status write_all(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  return {};
}

// Writes the whole file beside its place and moves it there in one step, so that a
// write that fails part-way (a full disk) leaves no truncated entry that would read
// as enabled, and an entry already there stays whole.
Status write_file(const std::string& path, const std::string& content) {
  const std::string partial = path + ".partial";
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return os_failure(errno);
  Status status = write_all(fd, content);
  // A failed close can be the first report of a failed write (a full disk over NFS).
  if (::close(fd) != 0 && errno != EINTR && status) status = os_failure(errno);
  if (status && ::rename(partial.c_str(), path.c_str()) != 0) status = os_failure(errno);
  if (!status) ::unlink(partial.c_str());  // best effort: the failure reported is the write's
  return status;
}

void answer(const bridge::Invocation& call, const Status& status) {
  status ? call.responder.resolve(nullptr) : call.responder.reject_message(status.error().message);
}

}  // namespace

LaunchAtLoginService::LaunchAtLoginService(LauncherKind kind, std::vector<std::string> extra_arguments,
                                           ExecutablePath executable_path)
    : Service(kServiceName),
      kind_(kind),
      extra_arguments_(std::move(extra_arguments)),
      executable_path_(executable_path ? std::move(executable_path) : ExecutablePath(support::executable_path)) {}

Status LaunchAtLoginService::init(bridge::App& app) {
  if (kind_ != LauncherKind::launch_agent) {
    return Error{"login items made by scripting are not available: only the launch agent is"};
  }
  auto executable = executable_path_();
  if (!executable) return Error{"cannot find the running executable: " + executable.error().message};
  auto canonical = support::canonical_path(*executable);
  if (!canonical) return Error{"cannot resolve the running executable `" + *executable + "`: " + canonical.error().message};
  application_path_ = std::move(canonical).value();
  application_name_ = app.config().package.name;
  conventions_ = app.platform().desktop_conventions();
  // A home folder that cannot be found fails the commands, not start-up.
  location_ = entry_location(conventions_, application_name_);
  return {};
}

Result<std::string> LaunchAtLoginService::entry_content() const {
  std::vector<std::string> command_line{application_path_};
  command_line.insert(command_line.end(), extra_arguments_.begin(), extra_arguments_.end());
  if (conventions_ == platform::DesktopConventions::macos) return launch_agent_plist(application_name_, command_line);
  return xdg_autostart_entry(application_name_, command_line);
}

Status LaunchAtLoginService::create_folder(const std::string& folder) const {
  if (conventions_ == platform::DesktopConventions::macos) {
    // Only the last level: ~/Library is the system's to make.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
    return {};
  }
  // XDG base folders that are missing are made with 0700, every missing level of them.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string level = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (!support::path_exists(level) && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
      return os_failure(errno);
    }
    if (slash == std::string::npos) return {};
  }
}

Status LaunchAtLoginService::enable() const {
  if (!location_) return location_.error();
  if (!support::path_exists(application_path_)) return Error{"app path doesn't exist: " + application_path_};
  if (!support::is_absolute_path(application_path_)) return Error{"app path is not absolute: " + application_path_};
  if (!support::path_exists(location_->folder)) {
    if (auto created = create_folder(location_->folder); !created) return created;
  }
  auto content = entry_content();
  if (!content) return std::move(content).take_error();
  return write_file(location_->file, *content);
}

Status LaunchAtLoginService::disable() const {
  if (!location_) return location_.error();
  // Absent is success; unlinking straight away leaves no gap between test and delete.
  if (::unlink(location_->file.c_str()) != 0 && errno != ENOENT) return os_failure(errno);
  return {};
}

Result<bool> LaunchAtLoginService::is_enabled() const {
  if (!location_) return location_.error();
  return support::path_exists(location_->file);
}

bool LaunchAtLoginService::handle_command(bridge::App& app, bridge::Invocation& call) {
  if (call.command == "enable") {
    bridge::run_on_workers(app, call, [this](bridge::Invocation& job) { answer(job, enable()); });
  } else if (call.command == "disable") {
    bridge::run_on_workers(app, call, [this](bridge::Invocation& job) { answer(job, disable()); });
  } else if (call.command == "is_enabled") {
    bridge::run_on_workers(app, call, [this](bridge::Invocation& job) {
      auto enabled = is_enabled();
      enabled ? job.responder.resolve(*enabled) : job.responder.reject_message(enabled.error().message);
    });
  } else {
    return false;
  }
  return true;
}

}  // namespace tenquill::services
