#include "platform/posix/peer_credentials.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tenquill::platform {

support::Result<uid_t> peer_user_id(int socket_fd) {
#if defined(__APPLE__)
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(socket_fd, &uid, &gid) != 0) {
    int code = errno;
    return support::Error::from_errno(std::string("cannot read the peer's credentials: ") + std::strerror(code), code);
  }
  return uid;
#else
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    int code = errno;
    return support::Error::from_errno(std::string("cannot read the peer's credentials: ") + std::strerror(code), code);
  }
  return credentials.uid;
#endif
}

}  // namespace tenquill::platform
