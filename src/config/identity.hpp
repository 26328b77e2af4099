// Who this build of the shell is: the names the desktop knows it by, which also name
// the socket, folders and entries it keeps. Fixed when the shell is configured (the
// identity file at the top of the source tree). A developer build has an identity of
// its own, so that it runs beside a release shell without handing launches over to it
// or sharing its web data, autostart entry or scheme-handler entry.
//
// The values come from whichever identity library the executable links: the one the
// build was configured for, or, for tests that need both side by side, the developer
// one (see src/config/CMakeLists.txt). Any thread.
#pragma once

#include <string_view>

namespace tenquill::config {

enum class BuildKind { release, developer };

struct Identity {
  BuildKind kind = BuildKind::release;
  std::string_view product_name;  // "tenquill"
  std::string_view identifier;    // "app.tenquill.desktop"; a developer build adds ".dev"
  std::string_view package_name;  // names the autostart entry; a developer build adds "-dev"
  std::string_view window_title;  // a developer build: product name + " (dev)"
  // A developer build's first address, within the hosted origin; empty: the hosted
  // address itself.
  std::string_view developer_start_url;
};

const Identity& build_identity();

}  // namespace tenquill::config
