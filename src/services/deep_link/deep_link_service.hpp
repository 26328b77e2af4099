// Deep-link intake: URLs of the shell's own scheme delivered by the system. Its scheme
// list comes from the configuration's "deep-link" settings.
#pragma once

#include "bridge/service.hpp"

namespace tenquill::services {

class DeepLinkService final : public bridge::Service {
 public:
  DeepLinkService() : Service("deep-link") {}
};

}  // namespace tenquill::services
