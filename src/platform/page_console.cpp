#include "platform/page_console.hpp"

#include "support/json.hpp"

namespace tenquill::platform {

namespace {

using support::Json;

// `text` cut to `limit` bytes (never inside a UTF-8 sequence), with every control
// character but a tab written as \xNN and a line break as "\n", so the page can neither
// start a line of its own nor send the terminal an escape sequence.
std::string printable(std::string_view text, std::size_t limit) {
  bool cut = false;
  if (text.size() > limit) {
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  std::string out;
  out.reserve(text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  if (cut) out += "...";
  return out;
}

std::optional<std::string> string_member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<long long> position_member(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  long long value = found->get<long long>();
  return value >= 0 ? std::optional<long long>(value) : std::nullopt;
}

}  // namespace

std::optional<std::string> page_console_line(std::string_view posted) {
  if (posted.size() > kMaxConsolePost) return std::nullopt;
  auto parsed = support::parse_json(posted);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& message = *parsed;
  auto kind = string_member(message, "kind");
  auto text = string_member(message, "text");
  if (!kind || !text) return std::nullopt;

  std::string line;
  if (*kind == "console") {
    auto level = string_member(message, "level");
    if (!level || (*level != "log" && *level != "info" && *level != "warn" && *level != "error" && *level != "debug")) {
      return std::nullopt;
    }
    line = "[page console." + *level + "] ";
  } else if (*kind == "error") {
    line = "[page uncaught error] ";
  } else if (*kind == "rejection") {
    line = "[page unhandled rejection] ";
  } else {
    return std::nullopt;
  }
  line += printable(*text, kMaxConsoleText);

  auto source = string_member(message, "source");
  auto at_line = position_member(message, "line");
  if (source && !source->empty() && at_line) {
    line += " (" + printable(*source, kMaxConsoleSource) + ":" + std::to_string(*at_line);
    if (auto column = position_member(message, "column")) line += ":" + std::to_string(*column);
    line += ")";
  } else {
    line += " (unknown location)";
  }
  return line;
}

}  // namespace tenquill::platform
