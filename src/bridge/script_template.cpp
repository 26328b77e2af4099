#include "bridge/script_template.hpp"

#include <cstdlib>

#include "support/embedded_resources.hpp"
#include "support/log.hpp"

namespace tenquill::bridge {

std::string escape_single_quoted(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + 8);
  // Copied a run at a time: a payload of megabytes has few characters to escape. Line
  // breaks are escaped too: JSON text may hold them as white space between its tokens,
  // and a single-quoted literal may not.
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c != '\\' && c != '\'' && c != '\n' && c != '\r') continue;
    escaped.append(text.substr(from, at - from));
    escaped.push_back('\\');
    escaped.push_back(c == '\n' ? 'n' : c == '\r' ? 'r' : c);
    from = at + 1;
  }
  escaped.append(text.substr(from));
  return escaped;
}

bool json_needs_parse_form(std::string_view json_text, std::size_t max_literal) {
  return json_text.size() > max_literal || json_text.find("__proto__") != std::string_view::npos;
}

std::string json_parse_expression(std::string_view json_text) {
  return "JSON.parse('" + escape_single_quoted(json_text) + "')";
}

std::string script_value_expression(const support::Json& value) {
  return json_parse_expression(support::to_json_text(value));
}

std::string byte_array_literal(const std::vector<std::uint8_t>& bytes) {
  // Written by hand: a JSON value of a thousand numbers costs twenty times more.
  std::string array;
  // Room for three digits and a comma per byte plus the brackets: three bytes reserve 14
  // characters, and [1,2,255] uses 9.
  array.reserve(bytes.size() * 4 + 2);
  array.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) array.push_back(',');
    array.append(std::to_string(bytes[i]));
  }
  array.push_back(']');
  return array;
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
    // npos is the largest value, so the minimum is the nearer placeholder, and npos when neither
    // prefix is left.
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
    // The loop runs on after a match, so the last of several arguments with the same name is used.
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
    // The scan goes on in the template, not in the output, so placeholder text inside an inserted
    // value is never expanded.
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

namespace {

constexpr std::string_view kRawPlaceholder = "__RAW_";

[[noreturn]] void template_fault(std::string_view name, const std::string& what) {
  support::log_error("statement template " + std::string(name) + ": " + what);
  std::abort();
}

}  // namespace

// The name and the parts are kept as views, so the name's characters and the embedded script must
// outlive this object.
StatementTemplate::StatementTemplate(std::string_view name) : name_(name) {
  std::string_view text = page_script(name);
  while (text.substr(0, 2) == "//") {
    std::size_t end = text.find('\n');
    // A comment line without a newline is the end of the script; the text becomes empty and the
    // loop stops.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  for (;;) {
    std::size_t at = text.find(kRawPlaceholder);
    if (at == std::string_view::npos) break;
    std::size_t name_start = at + kRawPlaceholder.size();
    std::size_t name_end = text.find("__", name_start);
    if (name_end == std::string_view::npos) template_fault(name, "unterminated placeholder");
    // For "f(__RAW_a__)" this stores "f(" with the name "a" and leaves ")" for the last part, so
    // fixed_size_ ends at 3.
    parts_.push_back(Part{text.substr(0, at), text.substr(name_start, name_end - name_start)});
    fixed_size_ += at;
    text.remove_prefix(name_end + 2);
  }
  parts_.push_back(Part{text, {}});
  fixed_size_ += text.size();
}

std::string StatementTemplate::render(std::initializer_list<Fill> fills) const {
  auto fill_of = [&](std::string_view placeholder) -> std::string_view {
    for (const auto& [key, text] : fills) {
      if (key == placeholder) return text;
    }
    // template_fault does not return, so the lambda needs no value here.
    template_fault(name_, "no fill for " + std::string(placeholder));
  };
  std::size_t size = fixed_size_;
  // The first pass adds up the fills so that the second appends without reallocating. A fill that
  // no placeholder names is ignored.
  for (const Part& part : parts_) {
    if (!part.placeholder.empty()) size += fill_of(part.placeholder).size();
  }
  std::string out;
  out.reserve(size);
  for (const Part& part : parts_) {
    out.append(part.text);
    if (!part.placeholder.empty()) out.append(fill_of(part.placeholder));
  }
  return out;
}

}  // namespace tenquill::bridge
