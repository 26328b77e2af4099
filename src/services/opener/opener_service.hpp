// The external opener: hands URLs and files to the user's other applications. Web
// links go to the default browser, "mailto:" to the mail client, and files can be shown
// selected in the file manager. Every URL or path is checked against the opener's scope
// first (see opener_scope.hpp); opening goes to the platform's URL opener and reveals
// to its workspace.
//
// Commands ("open_url", "open_path", "reveal_item_in_dir" under the service name
// "opener") run on the worker pool and may overlap; the service keeps no state of its
// own and holds no lock. With link interception on, the main window's pages get the
// script that turns clicks on outgoing links into "plugin:opener|open_url" calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.hpp"
#include "bridge/service.hpp"
#include "platform/os_services.hpp"
#include "services/opener/opener_scope.hpp"

namespace tenquill::services {

enum class LinkInterception { off, on };

// The literal `with` value that asks for the default application.
inline constexpr std::string_view kInAppBrowser = "inAppBrowser";

// Canonicalises every path in order; the first failure is returned with its text and
// nothing is revealed. Otherwise one workspace call with every canonical path (none
// for an empty list).
support::Status reveal_items_in_folders(platform::Workspace& workspace, const std::vector<std::string>& paths);

class OpenerService final : public bridge::Service {
 public:
  // Without a scope, the service reads the permission set's when it is initialised.
  explicit OpenerService(LinkInterception interception, std::shared_ptr<const OpenerScopeSource> scope = nullptr);
  support::Status init(bridge::App& app) override;

  bool handle_command(bridge::App& app, bridge::Invocation& call) override;
  std::vector<platform::UserScript> page_scripts(const bridge::App& app) const override;

  LinkInterception interception() const { return interception_; }

 private:
  static const bridge::CommandTable<OpenerService>& commands();
  // Reads the arguments, checks the scope and opens; the error is the page's text.
  support::Status open(bridge::App& app, const bridge::Invocation& call, OpenerScopeEntry::Kind kind) const;

  const LinkInterception interception_;
  std::shared_ptr<const OpenerScopeSource> scope_;  // set before any command runs
};

}  // namespace tenquill::services
