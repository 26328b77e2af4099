// Glob patterns matched against a whole text, as the permission set uses them for
// window and web-view labels and the opener for URL scopes. "*" matches any run of
// characters ("/" and the empty run included), "?" one character, "[...]" one
// character of a class (ranges, negation with "[!...]" or "[^...]"), and a backslash
// makes the next character literal. "/" and leading dots have no special meaning.
// Matching is case-sensitive and works on Unicode code points of UTF-8 text; a byte
// that is not part of valid UTF-8 counts as one character of its own.
//
// A compiled pattern is immutable: `matches` may run on any number of threads at
// once, and it never allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tenquill::support {

class GlobPattern {
 public:
  // Fails for an unterminated class ("unterminated character class in glob pattern"),
  // a range whose ends are reversed ("invalid character range in glob pattern") and a
  // trailing backslash ("trailing backslash in glob pattern").
  [[nodiscard]] static Result<GlobPattern> compile(std::string_view pattern);

  // Whether the whole of `text` matches the pattern.
  [[nodiscard]] bool matches(std::string_view text) const;

  const std::string& source() const { return source_; }

 private:
  enum class Kind : std::uint8_t { literal, any_one, any_run, char_class };
  struct Token {
    Kind kind;
    bool negated = false;     // for char_class
    char32_t code_point = 0;  // for literal
    std::uint32_t first = 0;  // for char_class: index of its first range
    std::uint32_t count = 0;  // for char_class: number of ranges
  };
  struct Range {
    char32_t low;
    char32_t high;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::string source_;
  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

}  // namespace tenquill::support
