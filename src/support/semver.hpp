// Semantic versions: major.minor.patch with optional pre-release and build parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::support {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"; empty when absent
  std::string build;        // without the leading "+"; empty when absent

  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace tenquill::support
