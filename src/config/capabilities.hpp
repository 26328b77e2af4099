// The capabilities compiled into the shell: which permissions of the catalogue the
// page gets, in which windows and web views, and from which origins. The
// configuration record names the ones in use, in order, by identifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/permission_catalogue.hpp"
#include "support/url.hpp"

namespace tenquill::config {

struct Capability {
  std::string identifier;
  std::string description;
  // Local when empty; otherwise remote, with one URL pattern (a URL Pattern
  // constructor string) per entry.
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;       // glob patterns matched against window labels
  std::vector<std::string> webviews;      // glob patterns matched against web-view labels
  std::vector<TargetPlatform> platforms;  // empty: every platform
  std::vector<std::string> permissions;   // permission or set identifiers

  bool is_local() const { return remote_urls.empty(); }
  bool applies_to(TargetPlatform platform) const;
};

// The hosted application's origin as the remote pattern names it: scheme and host,
// no path and no trailing "/" ("https://app.tenquill.app"). A port that is not the
// scheme's default stays (a loopback development address "http://127.0.0.1:47615").
std::string hosted_origin_pattern(const support::Url& hosted);

// Every capability the shell defines, for the hosted application at `hosted`.
std::vector<Capability> shell_capabilities(const support::Url& hosted);

}  // namespace tenquill::config
