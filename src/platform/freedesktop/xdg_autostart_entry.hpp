// The freedesktop autostart entry: a desktop entry file in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart) that the session starts when the user logs in.
//
// The Exec line follows the Desktop Entry Specification: an argument holding a reserved
// character is enclosed in double quotes with `"`, `` ` ``, `$` and `\` escaped by a
// backslash inside them; every `%` is doubled, since a single one starts a field code;
// then the value as a whole gets the escapes of a string value (`\\`, `\n`, `\t`,
// `\r`), which a reader undoes before it splits the arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/login_item_files.hpp"
#include "support/result.hpp"

namespace tenquill::platform::freedesktop {

// One argument as it is written in an Exec line, before the string-value escapes.
// Fails with "the text `{}` cannot be written in a desktop entry" for invalid UTF-8 and
// control characters other than tab, line feed and carriage return.
[[nodiscard]] support::Result<std::string> quote_exec_argument(std::string_view argument);

// The value of the Exec key for the command line, string-value escapes applied.
[[nodiscard]] support::Result<std::string> desktop_entry_exec_value(const std::vector<std::string>& command_line);

// The whole entry: the [Desktop Entry] group with Type=Application, the name, and Exec.
// Lines end with a line feed.
[[nodiscard]] support::Result<std::string> xdg_autostart_entry(std::string_view name,
                                                               const std::vector<std::string>& command_line);

// Login items as autostart entries in $XDG_CONFIG_HOME/autostart. Missing base
// folders are made with 0700, every missing level of them.
class XdgAutostartLoginItems final : public LoginItemFiles {
 protected:
  support::Result<std::string> folder() const override;
  std::string_view file_extension() const override { return ".desktop"; }
  support::Result<std::string> content(const LoginItem& item) const override;
  support::Status make_folder(const std::string& folder) const override;
};

}  // namespace tenquill::platform::freedesktop
