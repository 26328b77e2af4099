// URL scheme handlers: which application the desktop sends links of a scheme to, and
// how a running application receives such links.
//
// macOS learns an application's schemes from its bundle's declaration and hands a link
// to the running application as an open-URLs event; nothing is registered at run
// time. A freedesktop desktop finds the handler of `x-scheme-handler/<scheme>` through
// desktop entries and the default-application lists (mimeapps.list), and starts the
// handler's program with the link: for a running single-instance application that is
// a second launch.
#pragma once

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::platform {

// How a link opened elsewhere reaches the application while it runs.
enum class LinkArrival { open_urls_event, second_launch };

// The program that handles a scheme, as a registration names it.
struct SchemeHandlerProgram {
  std::string identifier;  // the application identifier; names the registration
  std::string name;        // the application's name, as the desktop shows it
  std::string program;     // the absolute path of the program started with the link
};

// Any thread; calls may overlap. `scheme` is a valid URL scheme in lower case.
class UrlSchemeHandlers {
 public:
  virtual ~UrlSchemeHandlers() = default;
  virtual LinkArrival link_arrival() const = 0;
  // Whether schemes are registered at run time at all; where they are not (the
  // package declares them), the calls below fail with the reason.
  virtual bool registers_at_run_time() const = 0;

  // Makes `handler` the scheme's handler when the scheme has none yet; a scheme with
  // a handler (another application, an installed package, the user's choice) is left
  // alone. Returns whether it registered.
  virtual support::Result<bool> register_if_unhandled(std::string_view scheme, const SchemeHandlerProgram& handler) = 0;
  // Makes `handler` the scheme's handler, in place of any other.
  virtual support::Status register_handler(std::string_view scheme, const SchemeHandlerProgram& handler) = 0;
  // Withdraws what `register_handler` set up for `identifier`; none is success.
  virtual support::Status unregister_handler(std::string_view scheme, std::string_view identifier) = 0;
  // Whether the scheme's handler starts `handler.program`.
  virtual support::Result<bool> is_registered(std::string_view scheme, const SchemeHandlerProgram& handler) const = 0;
};

// macOS's form: links come as open-URLs events and the bundle declares the schemes, so
// every registration call fails, saying so.
class DeclaredSchemeHandlers final : public UrlSchemeHandlers {
 public:
  LinkArrival link_arrival() const override { return LinkArrival::open_urls_event; }
  bool registers_at_run_time() const override { return false; }
  support::Result<bool> register_if_unhandled(std::string_view, const SchemeHandlerProgram&) override {
    return declared();
  }
  support::Status register_handler(std::string_view, const SchemeHandlerProgram&) override { return declared(); }
  support::Status unregister_handler(std::string_view, std::string_view) override { return declared(); }
  support::Result<bool> is_registered(std::string_view, const SchemeHandlerProgram&) const override {
    return declared();
  }

 private:
  static support::Error declared() { return support::Error{"URL schemes are declared by the application bundle"}; }
};

}  // namespace tenquill::platform
