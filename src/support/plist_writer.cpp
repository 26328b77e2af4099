#include "support/plist_writer.hpp"

#include "support/utf8.hpp"

namespace tenquill::support {

namespace {

constexpr std::string_view kIndent = "  ";

Error unwritable(std::string_view text) {
  return Error{"the text `" + std::string(text) + "` cannot be written in a property list"};
}

// Writes `value` at `indent`. Dictionaries take lines of their own; everything inside
// an array stays on the array's line.
Status write_value(const PlistValue& value, const std::string& indent, bool inline_only, std::string& out);

// Inline mode passes down to everything below, so a dictionary inside an array also stays on the
// array's line.
Status write_inline(const PlistValue& value, std::string& out) { return write_value(value, {}, true, out); }

Status write_value(const PlistValue& value, const std::string& indent, bool inline_only, std::string& out) {
  const std::string line_start = inline_only ? std::string{} : indent;
  const std::string line_end = inline_only ? std::string{} : std::string("\n");
  if (const auto* text = std::get_if<std::string>(&value.value)) {
    auto data = xml_character_data(*text);
    if (!data) return std::move(data).take_error();
    out += line_start + "<string>" + *data + "</string>" + line_end;
    return {};
  }
  if (const auto* flag = std::get_if<bool>(&value.value)) {
    out += line_start + (*flag ? "<true/>" : "<false/>") + line_end;
    return {};
  }
  if (const auto* items = std::get_if<PlistArray>(&value.value)) {
    out += line_start + "<array>";
    for (const auto& item : *items) {
      if (auto written = write_inline(item, out); !written) return written;
    }
    out += "</array>" + line_end;
    return {};
  }
  // The three other alternatives have returned by now, so this get cannot meet a different type.
  const auto& entries = std::get<PlistDict>(value.value);
  out += line_start + "<dict>" + line_end;
  for (const auto& [key, item] : entries) {
    auto data = xml_character_data(key);
    if (!data) return std::move(data).take_error();
    out += line_start + "<key>" + *data + "</key>" + line_end;
    // The indent is handed on unchanged: a dictionary nested in another one starts at the same
    // column as its key.
    if (auto written = write_value(item, indent, inline_only, out); !written) return written;
  }
  out += line_start + "</dict>" + line_end;
  return {};
}

}  // namespace

// UTF-8 is checked for the whole text first, which lets the loop copy multi-byte characters one
// byte at a time without looking at them again.
Result<std::string> xml_character_data(std::string_view text) {
  if (!is_valid_utf8(text)) return unwritable(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '\t':
      case '\n': out += c; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative there,
        // compare below 0x20 and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return unwritable(text);  // no XML 1.0 character
        out += c;
    }
  }
  return out;
}

Result<std::string> write_xml_plist(const PlistValue& root) {
  std::string out;
  out += kPlistXmlDeclaration;
  out += '\n';
  out += kPlistDoctype;
  out += '\n';
  out += "<plist version=\"1.0\">\n";
  if (auto written = write_value(root, std::string(kIndent), false, out); !written)
    return std::move(written).take_error();
  out += "</plist>";
  return out;
}

}  // namespace tenquill::support
