#include "config/identity.hpp"

// The header of the identity library this file is built into.
#include "config/identity_values.hpp"

namespace tenquill::config {

const Identity& build_identity() {
  static constexpr Identity identity{
      TENQUILL_IDENTITY_DEVELOPER ? BuildKind::developer : BuildKind::release,
      TENQUILL_IDENTITY_PRODUCT_NAME,
      TENQUILL_IDENTITY_IDENTIFIER,
      TENQUILL_IDENTITY_PACKAGE_NAME,
      TENQUILL_IDENTITY_WINDOW_TITLE,
      TENQUILL_IDENTITY_START_URL,
  };
  return identity;
}

}  // namespace tenquill::config
