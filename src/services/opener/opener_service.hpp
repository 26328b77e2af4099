// The external opener: URLs in the user's browser or mail client, files revealed in
// the file manager.
#pragma once

#include "bridge/service.hpp"

namespace tenquill::services {

enum class LinkInterception { off, on };

class OpenerService final : public bridge::Service {
 public:
  explicit OpenerService(LinkInterception interception) : Service("opener"), interception_(interception) {}
  LinkInterception interception() const { return interception_; }

 private:
  LinkInterception interception_;
};

}  // namespace tenquill::services
