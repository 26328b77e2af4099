// URL scheme handlers on freedesktop desktops. A registration is a desktop entry of
// its own in $XDG_DATA_HOME/applications, "<identifier>-<scheme>-handler.desktop",
// hidden from menus, whose Exec line starts the program with the link (%u) and whose
// MimeType is x-scheme-handler/<scheme>; `xdg-mime default` then makes it the default
// in the user's mimeapps.list. The entry has a name of its own so that it never shadows
// an installed package's entry of the same name. The scheme's current handler is the
// one GIO resolves from the default-application lists and desktop entries, as
// `xdg-open` does.
#pragma once

#include <string>

#include "platform/folder_system.hpp"
#include "platform/os_services.hpp"
#include "platform/url_scheme_handlers.hpp"

namespace tenquill::platform::freedesktop {

// The desktop entry id of the registration of `scheme` for `identifier`.
std::string scheme_handler_entry_id(std::string_view identifier, std::string_view scheme);

// The entry's text for `handler`; fails when the program cannot be written in an Exec line.
support::Result<std::string> scheme_handler_entry(std::string_view scheme, const SchemeHandlerProgram& handler);

// Any thread.
class XdgSchemeHandlers final : public UrlSchemeHandlers {
 public:
  XdgSchemeHandlers(Launcher& launcher, const FolderSystem& folders) : launcher_(launcher), folders_(folders) {}

  LinkArrival link_arrival() const override { return LinkArrival::second_launch; }
  bool registers_at_run_time() const override { return true; }
  support::Result<bool> register_if_unhandled(std::string_view scheme, const SchemeHandlerProgram& handler) override;
  // Errors: the file system's text, or "`xdg-mime default …` exited with status {}".
  support::Status register_handler(std::string_view scheme, const SchemeHandlerProgram& handler) override;
  // Removes the entry; a default in mimeapps.list that names it is then passed over.
  support::Status unregister_handler(std::string_view scheme, std::string_view identifier) override;
  support::Result<bool> is_registered(std::string_view scheme, const SchemeHandlerProgram& handler) const override;

 private:
  support::Result<std::string> applications_folder() const;

  Launcher& launcher_;
  const FolderSystem& folders_;
};

}  // namespace tenquill::platform::freedesktop
