// Rendering of the page-script templates in resources/scripts/. A value placeholder
// `__TEMPLATE_name__` becomes a script expression that evaluates to the value; a raw
// placeholder `__RAW_name__` becomes the given script text verbatim.
#pragma once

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
// The escaping of a text into a single-quoted script literal's body.
std::string escape_single_quoted(std::string_view text);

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

}  // namespace tenquill::bridge
