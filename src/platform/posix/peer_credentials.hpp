// Who is on the other end of a connected Unix-domain socket: the peer's effective
// user id, as the kernel recorded it when the peer connected or started listening.
// Any thread.
#pragma once

#include <sys/types.h>

#include "support/result.hpp"

namespace tenquill::platform {

// Fails with "cannot read the peer's credentials: {reason}" and the errno.
support::Result<uid_t> peer_user_id(int socket_fd);

}  // namespace tenquill::platform
