// Rendering of the page-script templates in resources/scripts/. A value placeholder
// `__TEMPLATE_name__` becomes a script expression that evaluates to the value; a raw
// placeholder `__RAW_name__` becomes the given script text verbatim.
//
// Statements the shell evaluates in a page again and again (replies, events, channel
// messages) come from statement templates: one statement per file after its leading
// comment lines, split once and filled in with raw placeholders only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

// A value as a script expression: `JSON.parse('…')` over its JSON text, with every
// backslash and single quote escaped. The one place values are written into script.
std::string script_value_expression(const support::Json& value);
// The same for JSON text already written: `JSON.parse('…')`.
std::string json_parse_expression(std::string_view json_text);
// The escaping of a text into a single-quoted script literal's body.
std::string escape_single_quoted(std::string_view text);
// Whether JSON text goes into a statement as `JSON.parse('…')` rather than as itself:
// when it is longer than `max_literal` (the engine compiles a large object literal far
// more slowly than it parses the same text), and when it names `__proto__`, which an
// object literal takes for the object's prototype and the reader for a member.
bool json_needs_parse_form(std::string_view json_text, std::size_t max_literal);
// Bytes as an array literal of their values, "[1,2,255]".
std::string byte_array_literal(const std::vector<std::uint8_t>& bytes);

struct RawScript {
  std::string text;
};

using TemplateArgument = std::variant<support::Json, RawScript>;

// Fails when the template names a placeholder that has no argument, or an argument
// has the wrong kind for its placeholder.
support::Result<std::string> render_script(std::string_view script_template,
                                           const std::vector<std::pair<std::string, TemplateArgument>>& arguments);

// An embedded page script by name; an assertion-level failure when it is missing.
std::string_view page_script(std::string_view name);

// A statement template: the embedded script `name` without its leading `//` lines
// and trailing white space. Immutable once made, so any thread may render it.
class StatementTemplate {
 public:
  explicit StatementTemplate(std::string_view name);

  // A placeholder's name and the script text that replaces it.
  using Fill = std::pair<std::string_view, std::string_view>;
  // Every placeholder must have its fill: a missing one is a programming error,
  // fatal at once.
  std::string render(std::initializer_list<Fill> fills) const;

 private:
  struct Part {
    std::string_view text;         // the template's text up to the placeholder
    std::string_view placeholder;  // its name; empty for the last part
  };
  std::string_view name_;
  std::vector<Part> parts_;
  std::size_t fixed_size_ = 0;
};

}  // namespace tenquill::bridge
