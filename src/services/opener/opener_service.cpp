#include "services/opener/opener_service.hpp"

#include <algorithm>

#include "bridge/command_target.hpp"
#include "bridge/request.hpp"
#include "bridge/script_template.hpp"
#include "support/ascii.hpp"
#include "support/file_paths.hpp"
#include "support/url.hpp"

namespace tenquill::services {

using support::Error;
using support::Result;
using support::Status;

namespace {

// An application name that the tool would read as one of its own options.
bool looks_like_option(const std::string& text) { return !text.empty() && text.front() == '-'; }

// Mail parameters that make the mail client attach a file of the user's.
bool names_an_attachment(std::string_view query) {
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view parameter = query.substr(0, end);
    std::string name = bridge::percent_decode_lossy(parameter.substr(0, parameter.find('=')));
    if (support::equals_ignoring_ascii_case(name, "attach") ||
        support::equals_ignoring_ascii_case(name, "attachment")) {
      return true;
    }
    query.remove_prefix(end == std::string_view::npos ? query.size() : end + 1);
  }
  return false;
}

// The tool is handed one plain URL: no control character or space anywhere, the text
// exactly as the URL parser writes it (nothing it would drop, encode or rewrite), and
// for mail no parameter that attaches a file. The scope's glob sees none of this.
bool is_plain_url(const std::string& text) {
  if (std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      })) {
    return false;
  }
  auto url = support::Url::parse(text);
  if (!url || url->href() != text) return false;
  return !(url->scheme() == "mailto" && url->query() && names_an_attachment(*url->query()));
}

// Without an application (or with "inAppBrowser") the default one, not waited for.
Status open_target(platform::UrlOpener& opener, const std::string& target, const std::optional<std::string>& with) {
  if (!with || *with == kInAppBrowser) return opener.open(target);
  return opener.open_with(target, *with);
}

}  // namespace

Status reveal_items_in_folders(platform::Workspace& workspace, const std::vector<std::string>& paths) {
  std::vector<std::string> canonical;
  canonical.reserve(paths.size());
  for (const auto& path : paths) {
    auto resolved = support::canonical_path(path);
    if (!resolved) return std::move(resolved).take_error();
    canonical.push_back(std::move(resolved).value());
  }
  if (canonical.empty()) return {};
  return workspace.reveal_items(canonical);
}

OpenerService::OpenerService(LinkInterception interception, std::shared_ptr<const OpenerScopeSource> scope)
    : Service("opener"), interception_(interception), scope_(std::move(scope)) {}

support::Status OpenerService::init(bridge::App& app) {
  if (!scope_) {
    if (!app.config().permissions) return support::Error{"the permission set is missing"};
    scope_ = std::make_shared<PermissionSetOpenerScope>(app.config().permissions);
  }
  return {};
}

Status OpenerService::open(bridge::App& app, const bridge::Invocation& call, OpenerScopeEntry::Kind kind) const {
  const char* key = kind == OpenerScopeEntry::Kind::url ? "url" : "path";
  auto target = bridge::read_argument<std::string>(call, key, true);
  if (!target) return std::move(target).take_error();
  auto with = bridge::read_argument<std::string>(call, "with", false);
  if (!with) return std::move(with).take_error();
  OpenRequest request{kind, std::move(**target), std::move(*with)};

  auto command = scope_->command_scope(call);
  if (!command) return std::move(command).take_error();
  auto global = scope_->global_scope();
  if (!global) return std::move(global).take_error();
  // The tools take a leading "-" as an option of their own, which would let a crafted
  // argument change what the command does. A target never starts with one: a URL is
  // opened only in its parser's own form, which starts with its scheme, and the scope
  // admits absolute paths only. An application name is checked here, and refused like
  // any other request.
  if (!scope_admits({&*command, global->get()}, request) || (request.with && looks_like_option(*request.with)) ||
      (kind == OpenerScopeEntry::Kind::url && !is_plain_url(request.target))) {
    return Error{refusal_text(request)};
  }
  return open_target(app.platform().url_opener(), request.target, request.with);
}

const bridge::CommandTable<OpenerService>& OpenerService::commands() {
  using bridge::CommandResult;
  using bridge::Invocation;
  using bridge::RunsOn;
  static const bridge::CommandTable<OpenerService> table = {
      {"open_url",
       [](OpenerService& s, bridge::App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY(s.open(app, call, OpenerScopeEntry::Kind::url));
         return support::Json(nullptr);
       },
       RunsOn::workers},
      {"open_path",
       [](OpenerService& s, bridge::App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY(s.open(app, call, OpenerScopeEntry::Kind::path));
         return support::Json(nullptr);
       },
       RunsOn::workers},
      {"reveal_item_in_dir",
       [](OpenerService&, bridge::App& app, Invocation& call) -> CommandResult {
         TENQUILL_TRY_ASSIGN(auto paths, bridge::read_argument<std::vector<std::string>>(call, "paths", true));
         TENQUILL_TRY(reveal_items_in_folders(app.platform().workspace(), *paths));
         return support::Json(nullptr);
       },
       RunsOn::workers},
  };
  return table;
}

bool OpenerService::handle_command(bridge::App& app, bridge::Invocation& call) {
  return commands().dispatch(*this, app, call);
}

std::vector<platform::UserScript> OpenerService::page_scripts(const bridge::App& /*app*/) const {
  if (interception_ == LinkInterception::off) return {};
  return {platform::UserScript{std::string(bridge::page_script("link_interception")),
                               platform::FrameScope::main_frame_only}};
}

}  // namespace tenquill::services
