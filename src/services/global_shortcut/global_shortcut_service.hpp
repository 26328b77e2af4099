// System-wide keyboard shortcuts for the shell and the page. Created empty: no
// shortcuts and no service-wide handler.
#pragma once

#include "bridge/service.hpp"

namespace tenquill::services {

class GlobalShortcutService final : public bridge::Service {
 public:
  GlobalShortcutService() : Service("global-shortcut") {}
};

}  // namespace tenquill::services
