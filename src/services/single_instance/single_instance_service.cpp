#include "services/single_instance/single_instance_service.hpp"

#include "platform/posix/launch_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/posix/instance_socket.hpp"
#include "platform/posix/peer_credentials.hpp"
#include "services/single_instance/launch_message.hpp"
#include "support/log.hpp"
#include "support/process_info.hpp"

namespace tenquill::services {

using platform::accept_launch;
using platform::claim_own_socket_folder;
using platform::hand_over_launch;
using platform::HandOver;
using platform::instance_socket_path;
using platform::launch_lock_path;
using platform::LaunchLock;
using platform::listen_for_launches;
using platform::own_socket_folders;
using platform::read_launch;
using platform::SocketHandle;

namespace {

constexpr const char* kNotifyFailed = "single instance: notifying the running instance failed, launching normally: ";
constexpr const char* kListenFailed = "single instance: listening for other launches failed, launching normally: ";
constexpr const char* kNotifiedFailed = "single instance: being notified of a launch failed: ";

// After an accept failure that does not go away by itself (out of descriptors), wait
// this long before the next attempt instead of spinning.
constexpr int kAcceptRetryMilliseconds = 100;

// The removal of a file that may already be gone; no failure matters to the caller.
void remove_socket_file(const std::string& path) { (void)::unlink(path.c_str()); }

// Which file a path names, so that the exit hook removes the file this process bound
// and not one a later launch put there after ours had been deleted.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

support::Result<std::pair<SocketHandle, SocketHandle>> make_wake_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) {
    int code = errno;
    return support::Error::from_errno(std::string("cannot create the wake pipe: ") + std::strerror(code), code);
  }
  SocketHandle read_end(fds[0]);
  SocketHandle write_end(fds[1]);
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
      int code = errno;
      return support::Error::from_errno(std::string("cannot create the wake pipe: ") + std::strerror(code), code);
    }
  }
  return std::make_pair(std::move(read_end), std::move(write_end));
}

// The running shell has this launch; nothing of it may appear. Destructors and exit
// handlers are skipped on purpose: they belong to a start-up that never was.
void end_this_launch() {
  std::fflush(nullptr);
  std::_Exit(0);
}

// A place for the socket that this launch does not use, and why.
void log_passing_over(const std::string& place, const std::string& why) {
  support::log_debug("single instance: passing over " + place + ": " + why);
}

}  // namespace

// What the accept loop shares with the service. The loop holds its own reference, so
// the descriptors stay open until both are done with them.
struct SingleInstanceService::Listener {
  SocketHandle socket;
  SocketHandle wake_read;
  SocketHandle wake_write;
  std::atomic<bool> stopping{false};
  std::optional<FileIdentity> bound_file;  // set once, before the loop starts

  std::mutex handler_mutex;  // guards handler and app; held while the handler runs
  SecondLaunchHandler handler;
  bridge::App* app = nullptr;

  // The accept loop, on its own worker thread until the loop is told to stop.
  void serve() {
    while (wait_for_connection()) serve_one();
  }

  // Any thread. Ends the loop at its next turn.
  void stop() {
    stopping.store(true);
    char byte = 1;
    (void)!::write(wake_write.get(), &byte, 1);  // a full pipe has already woken the loop
  }

  // Blocks until the listening socket has a connection or the loop is told to stop;
  // false when it should stop.
  bool wait_for_connection() {
    while (!stopping.load()) {
      pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) {
        support::log_debug(std::string(kNotifiedFailed) + std::strerror(errno));
        pause_after_failure();
        continue;
      }
      if (fds[1].revents != 0) return false;
      if (fds[0].revents != 0) return true;
    }
    return false;
  }

  void pause_after_failure() {
    pollfd wake = {wake_read.get(), POLLIN, 0};
    (void)::poll(&wake, 1, kAcceptRetryMilliseconds);  // an early wake-up is the stop request
  }

  // One later launch, from accept to close. The connection closes when this returns,
  // after the handler: nothing is sent back.
  void serve_one() {
    auto connection = accept_launch(socket.get());
    if (!connection) {
      int code = connection.error().os_error;
      if (code == EAGAIN || code == EWOULDBLOCK || code == ECONNABORTED) return;  // the peer gave up
      support::log_debug(kNotifiedFailed + connection.error().message);
      pause_after_failure();
      return;
    }
    // The socket's mode already keeps other users out; this also holds where the
    // system ignores socket file permissions. Their connection is closed unread.
    auto peer = platform::peer_user_id(connection->get());
    if (!peer) {
      support::log_debug(kNotifiedFailed + peer.error().message);
      return;
    }
    if (*peer != ::geteuid()) {
      support::log_debug(std::string(kNotifiedFailed) + "refused a connection from user id " + std::to_string(*peer));
      return;
    }
    auto bytes = read_launch(connection->get());
    if (!bytes) {
      support::log_debug(kNotifiedFailed + bytes.error().message);
      return;
    }
    auto received = parse_launch_message(*bytes);
    LaunchMessage& message = received.message;
    // The arguments may carry secrets (sign-in links): only positions are logged.
    for (std::size_t position : received.left_out) {
      support::log_debug("single instance: left out argument " + std::to_string(position) + " of " +
                         std::to_string(received.sent_arguments) +
                         " of a launch: it is not UTF-8 text without control characters");
    }
    if (received.unread_arguments != 0) {
      support::log_debug("single instance: left out the " + std::to_string(received.unread_arguments) +
                         " arguments of a launch past its first " + std::to_string(kMaxLaunchArguments));
    }
    std::lock_guard lock(handler_mutex);
    if (stopping.load() || !handler) return;
    std::size_t count = message.arguments.size();
    // Before the handler, whose request to bring the window forward is to use it.
    if (!message.activation_token.empty()) app->platform().accept_activation_token(message.activation_token);
    handler(*app, std::move(message.arguments), std::move(message.working_directory));
    // The arguments may carry secrets (sign-in links): only their number is logged.
    support::log_debug("single instance: handed a launch to the shell (arguments: " + std::to_string(count) + ")");
  }
};

SingleInstanceService::SingleInstanceService(SecondLaunchHandler handler)
    : SingleInstanceService(std::move(handler), std::nullopt, end_this_launch) {}

SingleInstanceService::SingleInstanceService(SecondLaunchHandler handler, std::optional<Paths> paths,
                                             EndProcess end_process)
    : Service("single-instance"),
      handler_(std::move(handler)),
      paths_override_(std::move(paths)),
      end_process_(std::move(end_process)) {}

std::unique_ptr<SingleInstanceService> SingleInstanceService::for_testing(SecondLaunchHandler handler,
                                                                          std::string shared_path,
                                                                          EndProcess end_process,
                                                                          std::optional<std::string> own_folder) {
  return std::unique_ptr<SingleInstanceService>(new SingleInstanceService(
      std::move(handler), Paths{std::move(shared_path), std::move(own_folder)}, std::move(end_process)));
}

SingleInstanceService::~SingleInstanceService() {
  if (!listener_) return;
  listener_->stop();
  // The application handle the handler uses dies with the shell: wait for a call in
  // progress, and make sure no later one starts.
  std::lock_guard lock(listener_->handler_mutex);
  listener_->handler = nullptr;
  listener_->app = nullptr;
}

std::optional<std::string> SingleInstanceService::own_socket_path(const std::string& identifier) const {
  std::vector<std::string> folders;
  if (paths_override_) {
    if (!paths_override_->own_folder) return std::nullopt;
    folders.push_back(*paths_override_->own_folder);
  } else {
    // Read here, not from the window host's folders: launches of every build and
    // backend of this identifier must arrive at the same place.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    folders =
        own_socket_folders(identifier, runtime ? std::optional<std::string_view>(runtime) : std::nullopt, ::geteuid());
  }
  for (const auto& folder : folders) {
    auto claimed = claim_own_socket_folder(folder);
    if (claimed) return std::move(claimed).value();
    log_passing_over(folder, claimed.error().message);
  }
  return std::nullopt;
}

support::Status SingleInstanceService::init(bridge::App& app) {
  const std::string& identifier = app.config().identifier;
  std::string shared = paths_override_ ? paths_override_->shared : instance_socket_path(identifier);
  std::optional<std::string> own = own_socket_path(identifier);
  std::string message = build_launch_message(support::working_directory_utf8(), support::process_arguments(),
                                             app.platform().launch_activation_token());
  // Held from the connect to the listen, so that of two launches started together one
  // becomes the running instance and the other hands over to it. The shared path's
  // lock is the one earlier builds take too; this user's own is taken after it, and
  // serves alone where the shared one belongs to someone else.
  auto shared_lock = LaunchLock::acquire(launch_lock_path(shared));
  if (!shared_lock)
    support::log_debug("single instance: going on without the launch lock: " + shared_lock.error().message);
  std::optional<LaunchLock> own_lock;
  if (own) {
    auto lock = LaunchLock::acquire(launch_lock_path(*own));
    if (lock) {
      own_lock.emplace(std::move(lock).value());
    } else {
      support::log_debug("single instance: going on without the own launch lock: " + lock.error().message);
    }
  }

  // The shared path first: a running shell of an earlier build listens only there.
  // Then the own place, where the running instance is when the shared path was not
  // usable as it started, whatever the shared path holds now.
  std::vector<std::string> places{shared};
  if (own) places.push_back(*own);
  std::vector<std::string> usable;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto handed = hand_over_launch(places[i], message);
    if (handed && *handed == HandOver::delivered) {
      hand_over(app, places[i]);
      return {};
    }
    if (handed) {
      usable.push_back(places[i]);
    } else if (i + 1 < places.size() || !usable.empty()) {
      log_passing_over(places[i], handed.error().message);
    } else {
      support::log_debug(kNotifyFailed + handed.error().message);
    }
  }
  if (usable.empty()) {
    run_unguarded();
    return {};
  }
  become_running_instance(app, usable);
  return {};
}

void SingleInstanceService::hand_over(bridge::App& app, const std::string& path) {
  socket_path_ = path;
  // The running shell's window answers this launch; nothing of this one will appear.
  app.platform().end_launch_feedback();
  end_process_();
  handler_ = nullptr;
  guard_ = Guard::handed_over;
}

void SingleInstanceService::become_running_instance(bridge::App& app, const std::vector<std::string>& places) {
  auto wake = make_wake_pipe();
  if (!wake) {
    support::log_error(kListenFailed + wake.error().message);
    run_unguarded();
    return;
  }
  std::optional<SocketHandle> listening;
  for (std::size_t i = 0; i < places.size() && !listening; ++i) {
    // Nobody listens: whatever file is there was left by a shell that did not exit
    // cleanly. Removing it can fail (a folder); then binding reports it.
    remove_socket_file(places[i]);
    auto bound = listen_for_launches(places[i]);
    if (bound) {
      listening.emplace(std::move(bound).value());
      socket_path_ = places[i];
    } else if (i + 1 < places.size()) {
      log_passing_over(places[i], bound.error().message);
    } else {
      support::log_error(kListenFailed + bound.error().message);
    }
  }
  if (!listening) {
    run_unguarded();
    return;
  }
  auto listener = std::make_shared<Listener>();
  listener->socket = std::move(*listening);
  listener->bound_file = identity_of(socket_path_);
  listener->wake_read = std::move(wake->first);
  listener->wake_write = std::move(wake->second);
  listener->handler = std::move(handler_);
  listener->app = &app;
  listener_ = listener;
  guard_ = Guard::running_instance;
  support::log_debug("single instance: listening at " + socket_path_);
  app.workers().spawn_long_running([listener] { listener->serve(); });
}

void SingleInstanceService::run_unguarded() {
  socket_path_.clear();
  handler_ = nullptr;
  guard_ = Guard::unguarded;
}

void SingleInstanceService::on_exit(bridge::App& /*app*/) {
  // Only the running instance owns the file; an unguarded shell leaves alone whatever
  // is at the path.
  if (!listener_) return;
  listener_->stop();
  auto now = identity_of(socket_path_);
  if (!listener_->bound_file || !now || *now == *listener_->bound_file) remove_socket_file(socket_path_);
}

}  // namespace tenquill::services
