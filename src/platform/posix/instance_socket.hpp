// The Unix-domain socket through which launches of the shell find each other: its
// fixed path, the later launch's side (connect, check who listens, send, close) and
// the running instance's side (listen, accept, read to the end). Policy — what each
// failure means for start-up — lives with the guard; this unit only reports.
//
// Everything here is safe from any thread; a `SocketHandle` belongs to one thread at a
// time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::platform {

// Owns one file descriptor and closes it.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle() { reset(); }
  SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// "/tmp/" + the identifier with every "." and "-" turned into "_" + "_si.sock". The
// folder is fixed, not the user's temporary folder, so that every launch of the same
// application computes the same path.
std::string instance_socket_path(std::string_view identifier);

// This user's own place for the socket, used where the shared path cannot be: another
// user's file sits there, a listener of another user, or something of this user's that
// cannot be cleared. The running instance binds the shared path whenever it can (a
// shell of an earlier build listens nowhere else) and this one otherwise, and every
// launch looks at both, so they all agree on where the running instance is.
//
// The candidate folders, in order: the identifier as in the shared path (every "." and
// "-" made "_") inside `runtime_directory` ($XDG_RUNTIME_DIR) when that is an absolute
// path, then "/tmp/" + that name + "-" + the user id. The first that can be claimed is
// the one; the socket in it is kOwnSocketName.
inline constexpr std::string_view kOwnSocketName = "si.sock";
std::vector<std::string> own_socket_folders(std::string_view identifier,
                                            std::optional<std::string_view> runtime_directory, uid_t user);

// Makes `folder` with mode 0700, or takes the one that is there when it is a folder
// (not a link) of this user's, narrowing it to 0700. The folder it sits in must be a
// folder of this user's or of root, and not writable by others unless it is sticky, so
// that nobody else can put anything in its place. Returns the socket path inside.
// Errors: "cannot create {folder}: {reason}", "cannot inspect {path}: {reason}", "{path}
// is not a folder", "{path} belongs to user id {uid}, not to this user" (the folder, or
// a parent of anyone but this user and root), "{parent} is open to other users",
// "cannot restrict {folder} to its owner: {reason}", the path-length error.
support::Result<std::string> claim_own_socket_folder(const std::string& folder);

enum class HandOver {
  delivered,            // a listener of this user took the whole message
  no_running_instance,  // nothing listens: no file, a file of this user's that is no
                        // socket (a link included), or nobody behind the socket (ECONNREFUSED)
};

// The later launch's side: connects only to a socket this user owns at `path`, never
// through a symbolic link, makes sure the listener runs as this process's own user
// (the arguments may carry secrets, and the folder is writable by everyone), writes
// `message` and closes the connection. Errors, with the errno where the system gave
// one: "cannot inspect {path}: {reason}", "the file at {path} is owned by user id
// {uid}, not by this user", "cannot connect to {path}: {reason}", "cannot send the
// launch message: {reason}", "the socket at {path} is held by user id {uid}, not by
// this user", the peer-credential error, "the socket path is too long: {path}", "the
// socket path is not usable".
support::Result<HandOver> hand_over_launch(const std::string& path, std::string_view message);

// The running instance's side: binds a new socket at `path` with mode 0600 and
// listens with the largest backlog the system allows. The listening socket does not
// block, so that its owner can wait on it together with other descriptors. Errors:
// "cannot bind {path}: {reason}", "cannot restrict {path} to its owner: {reason}",
// "cannot listen on {path}: {reason}", the path-length error.
support::Result<SocketHandle> listen_for_launches(const std::string& path);

// Accepts the next pending connection as a blocking socket. Errors carry the errno;
// EAGAIN means the connection went away before it was taken.
support::Result<SocketHandle> accept_launch(int listening_fd);

// Reads until the peer closes, as long as the message stays within kMaxLaunchMessage
// bytes (above the most a command line can carry) and arrives whole within
// `deadline`, so that a peer that trickles bytes cannot hold the guard. Errors: "cannot
// read the launch message: {reason}", "the launch message did not arrive in time",
// "the launch message is larger than {} bytes".
inline constexpr std::size_t kMaxLaunchMessage = std::size_t{8} << 20;
inline constexpr std::chrono::milliseconds kLaunchReadDeadline{5000};
support::Result<std::string> read_launch(int connection_fd, std::chrono::milliseconds deadline = kLaunchReadDeadline);

}  // namespace tenquill::platform
