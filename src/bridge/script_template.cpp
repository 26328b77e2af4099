#include "bridge/script_template.hpp"

#include <cstdlib>

#include "support/embedded_resources.hpp"
#include "support/log.hpp"

namespace tenquill::bridge {

std::string escape_single_quoted(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '\'') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return escaped;
}

std::string script_value_expression(const support::Json& value) {
  return "JSON.parse('" + escape_single_quoted(support::to_json_text(value)) + "')";
}

support::Result<std::string> render_script(std::string_view script_template,
                                           const std::vector<std::pair<std::string, TemplateArgument>>& arguments) {
  static constexpr std::string_view kValue = "__TEMPLATE_";
  static constexpr std::string_view kRaw = "__RAW_";
  std::string out;
  out.reserve(script_template.size() + 256);
  std::size_t position = 0;
  while (position < script_template.size()) {
    std::size_t value_at = script_template.find(kValue, position);
    std::size_t raw_at = script_template.find(kRaw, position);
    std::size_t at = std::min(value_at, raw_at);
    if (at == std::string_view::npos) {
      out.append(script_template.substr(position));
      break;
    }
    bool is_raw = at == raw_at;
    std::size_t name_start = at + (is_raw ? kRaw.size() : kValue.size());
    std::size_t name_end = script_template.find("__", name_start);
    if (name_end == std::string_view::npos) return support::Error{"unterminated template placeholder"};
    std::string_view name = script_template.substr(name_start, name_end - name_start);
    const TemplateArgument* argument = nullptr;
    for (const auto& [key, given] : arguments) {
      if (key == name) argument = &given;
    }
    if (argument == nullptr) return support::Error{"no value for template placeholder " + std::string(name)};
    out.append(script_template.substr(position, at - position));
    if (is_raw) {
      const auto* raw = std::get_if<RawScript>(argument);
      if (raw == nullptr) return support::Error{"placeholder " + std::string(name) + " takes raw script"};
      out.append(raw->text);
    } else {
      const auto* value = std::get_if<support::Json>(argument);
      if (value == nullptr) return support::Error{"placeholder " + std::string(name) + " takes a value"};
      out.append(script_value_expression(*value));
    }
    position = name_end + 2;
  }
  return out;
}

std::string_view page_script(std::string_view name) {
  auto script = support::embedded_script(name);
  if (!script) {
    // Scripts are embedded by the build; a missing one is a build fault, not a user's.
    support::log_error("page script missing from the build: " + std::string(name));
    std::abort();
  }
  return *script;
}

}  // namespace tenquill::bridge
