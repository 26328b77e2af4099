#include "platform/freedesktop/xdg_autostart_entry.hpp"

#include "platform/user_folders.hpp"
#include "support/utf8.hpp"

namespace tenquill::platform::freedesktop {

namespace {

// Characters that make an argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters escaped by a backslash inside quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

support::Error unwritable(std::string_view text) {
  return support::Error{"the text `" + std::string(text) + "` cannot be written in a desktop entry"};
}

support::Status check_writable(std::string_view text) {
  if (!support::is_valid_utf8(text)) return unwritable(text);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return unwritable(text);
  }
  return {};
}

// The escapes of a string value, applied to the finished value.
std::string escape_string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

support::Result<std::string> quote_exec_argument(std::string_view argument) {
  if (auto writable = check_writable(argument); !writable) return std::move(writable).take_error();
  bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needs_quotes && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

support::Result<std::string> desktop_entry_exec_value(const std::vector<std::string>& command_line) {
  std::string value;
  for (const auto& argument : command_line) {
    auto quoted = quote_exec_argument(argument);
    if (!quoted) return quoted;
    if (!value.empty()) value += ' ';
    value += *quoted;
  }
  return escape_string_value(value);
}

support::Result<std::string> xdg_autostart_entry(std::string_view name, const std::vector<std::string>& command_line) {
  if (auto writable = check_writable(name); !writable) return std::move(writable).take_error();
  auto exec = desktop_entry_exec_value(command_line);
  if (!exec) return exec;
  return "[Desktop Entry]\nType=Application\nName=" + escape_string_value(name) + "\nExec=" + *exec + "\n";
}

support::Result<std::string> XdgAutostartLoginItems::folder() const { return autostart_directory(); }

support::Result<std::string> XdgAutostartLoginItems::content(const LoginItem& item) const {
  return xdg_autostart_entry(item.name, item.command_line);
}

support::Status XdgAutostartLoginItems::make_folder(const std::string& folder) const {
  return make_private_folders(folder);
}

}  // namespace tenquill::platform::freedesktop
