#include "platform/posix/instance_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/posix/peer_credentials.hpp"

namespace tenquill::platform {
namespace {

using support::Error;
using support::Result;

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;  // a vanished listener is an error, not SIGPIPE
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE is set on the socket instead
#endif

Error os_error(std::string context, int code) {
  return Error::from_errno(std::move(context) + ": " + std::strerror(code), code);
}

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return Error::from_errno("the socket path is too long: " + path, ENAMETOOLONG);
  }
  if (path.empty() || path.find('\0') != std::string::npos) {
    return Error::from_errno("the socket path is not usable", EINVAL);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// The identifier with every "." and "-" made "_".
std::string socket_name(std::string_view identifier) {
  std::string name;
  for (char c : identifier) name.push_back(c == '.' || c == '-' ? '_' : c);
  return name;
}

[[maybe_unused]] bool set_close_on_exec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool set_blocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// A stream socket that is not inherited by processes the shell starts.
Result<SocketHandle> new_stream_socket() {
#if defined(SOCK_CLOEXEC)
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error("cannot create a socket", errno);
  SocketHandle socket(fd);
#else
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return os_error("cannot create a socket", errno);
  SocketHandle socket(fd);
  if (!set_close_on_exec(fd)) return os_error("cannot create a socket", errno);
#endif
#if defined(SO_NOSIGPIPE)
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) return os_error("cannot create a socket", errno);
#endif
  return socket;
}

support::Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::send(fd, bytes.data(), bytes.size(), kSendFlags);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot send the launch message", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

}  // namespace

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int SocketHandle::release() { return std::exchange(fd_, -1); }

void SocketHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string instance_socket_path(std::string_view identifier) { return "/tmp/" + socket_name(identifier) + "_si.sock"; }

std::vector<std::string> own_socket_folders(std::string_view identifier,
                                            std::optional<std::string_view> runtime_directory, uid_t user) {
  std::string name = socket_name(identifier);
  std::vector<std::string> folders;
  if (runtime_directory && !runtime_directory->empty() && runtime_directory->front() == '/') {
    std::string folder(*runtime_directory);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folders.push_back((folder == "/" ? "" : folder) + "/" + name);
  }
  folders.push_back("/tmp/" + name + "-" + std::to_string(user));
  return folders;
}

Result<std::string> claim_own_socket_folder(const std::string& folder) {
  std::string socket_path = folder + "/" + std::string(kOwnSocketName);
  if (auto address = socket_address(socket_path); !address) return std::move(address).take_error();
  std::size_t slash = folder.find_last_of('/');
  std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  // The parent may be a link (/tmp is one on some systems); what it leads to counts.
  struct stat outer {};
  if (::stat(parent.c_str(), &outer) != 0) return os_error("cannot inspect " + parent, errno);
  if (!S_ISDIR(outer.st_mode)) return Error{parent + " is not a folder"};
  if (outer.st_uid != ::geteuid() && outer.st_uid != 0) {
    return Error{parent + " belongs to user id " + std::to_string(outer.st_uid) + ", not to this user"};
  }
  if ((outer.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (outer.st_mode & S_ISVTX) == 0) {
    return Error{parent + " is open to other users"};
  }
  if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) return os_error("cannot create " + folder, errno);
  struct stat inner {};
  if (::lstat(folder.c_str(), &inner) != 0) return os_error("cannot inspect " + folder, errno);
  if (!S_ISDIR(inner.st_mode)) return Error{folder + " is not a folder"};
  if (inner.st_uid != ::geteuid()) {
    return Error{folder + " belongs to user id " + std::to_string(inner.st_uid) + ", not to this user"};
  }
  // Nobody else can replace this user's entry in such a parent, so the change lands on
  // the folder just inspected.
  if ((inner.st_mode & 07777) != S_IRWXU && ::chmod(folder.c_str(), S_IRWXU) != 0) {
    return os_error("cannot restrict " + folder + " to its owner", errno);
  }
  return socket_path;
}

Result<HandOver> hand_over_launch(const std::string& path, std::string_view message) {
  auto address = socket_address(path);
  if (!address) return std::move(address).take_error();
  // connect() follows symbolic links, and the folder is writable by everyone: only a
  // socket this user owns is tried. Anything else of this user's there (a file, a link)
  // has nobody listening behind it; another user's file is not ours to use or clear.
  // The folder is sticky, so nobody else can put anything in the place of this user's
  // socket before the connection is made.
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) {
    int code = errno;
    if (code == ENOENT) return HandOver::no_running_instance;
    return os_error("cannot inspect " + path, code);
  }
  if (file.st_uid != ::geteuid()) {
    return Error{"the file at " + path + " is owned by user id " + std::to_string(file.st_uid) + ", not by this user"};
  }
  if (!S_ISSOCK(file.st_mode)) return HandOver::no_running_instance;
  auto socket = new_stream_socket();
  if (!socket) return std::move(socket).take_error();
  int fd = socket->get();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    int code = errno;
    if (code == ENOENT || code == ECONNREFUSED) return HandOver::no_running_instance;
    return os_error("cannot connect to " + path, code);
  }
  // Anyone can create a file at this path; only a listener of our own user may learn
  // the arguments.
  auto owner = platform::peer_user_id(fd);
  if (!owner) return std::move(owner).take_error();
  if (*owner != ::geteuid()) {
    return Error{"the socket at " + path + " is held by user id " + std::to_string(*owner) + ", not by this user"};
  }
  if (auto sent = write_all(fd, message); !sent) return std::move(sent).take_error();
  if (::close(socket->release()) != 0 && errno != EINTR) return os_error("cannot send the launch message", errno);
  return HandOver::delivered;
}

Result<SocketHandle> listen_for_launches(const std::string& path) {
  auto address = socket_address(path);
  if (!address) return std::move(address).take_error();
  auto socket = new_stream_socket();
  if (!socket) return std::move(socket).take_error();
  int fd = socket->get();
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return os_error("cannot bind " + path, errno);
  }
  // The file is ours from here on (the folder is sticky, so nobody else can replace
  // it), and until listen() every connection is refused, so narrowing it now leaves
  // no moment in which another user could hand us a connection.
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    Error error = os_error("cannot restrict " + path + " to its owner", errno);
    ::unlink(path.c_str());
    return error;
  }
  if (!set_blocking(fd, false)) return os_error("cannot listen on " + path, errno);
  if (::listen(fd, -1) != 0) {
    Error error = os_error("cannot listen on " + path, errno);
    ::unlink(path.c_str());
    return error;
  }
  return std::move(socket).value();
}

Result<SocketHandle> accept_launch(int listening_fd) {
  while (true) {
#if defined(__linux__)
    int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
#else
    int fd = ::accept(listening_fd, nullptr, nullptr);
#endif
    if (fd < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot accept a connection", errno);
    }
    SocketHandle connection(fd);
#if !defined(__linux__)
    if (!set_close_on_exec(fd)) return os_error("cannot accept a connection", errno);
#endif
    // Accepted sockets inherit O_NONBLOCK on some systems; reading wants to block.
    if (!set_blocking(fd, true)) return os_error("cannot accept a connection", errno);
    return connection;
  }
}

Result<std::string> read_launch(int connection_fd, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::string bytes;
  char chunk[16 * 1024];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error::from_errno("the launch message did not arrive in time", ETIMEDOUT);
    pollfd ready{connection_fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0) {
      if (errno == EINTR) continue;
      return os_error("cannot read the launch message", errno);
    }
    if (polled == 0) continue;  // the deadline, seen at the top
    ssize_t got = ::read(connection_fd, chunk, sizeof chunk);
    if (got == 0) return bytes;
    if (got > 0) {
      if (static_cast<std::size_t>(got) > kMaxLaunchMessage - bytes.size()) {
        return Error::from_errno("the launch message is larger than " + std::to_string(kMaxLaunchMessage) + " bytes",
                                 EMSGSIZE);
      }
      bytes.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return os_error("cannot read the launch message", errno);
  }
}

}  // namespace tenquill::platform
