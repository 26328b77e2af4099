// URL patterns as the URL Pattern standard defines them: a pattern per URL component
// (protocol, username, password, hostname, port, pathname, search, hash), written as
// fixed text, named groups (":id"), wildcards ("*"), regular-expression groups
// ("(\\d+)") and modifiers ("?", "+", "*"), given either component by component or as
// one constructor string such as "https://app.example.com/*". A pattern is compiled
// once into one regular expression per component; the permission set uses it to
// decide whether a caller URL belongs to a remote capability.
//
// Regular-expression groups run on std::regex with the ECMAScript grammar, which lacks
// parts of the "u" and "v" flags: patterns using Unicode property escapes (\p{...}),
// \u{...}, lookbehind or named groups inside a regular-expression group are refused
// as invalid; class set operations of the "v" flag ([a--b], [a&&b]) compile but do not
// mean the same; an optional or repeated group may take an empty iteration, where
// ECMAScript leaves its value undefined; classes see UTF-8 bytes, so they agree with
// the standard only for ASCII. A component with such a group is matched by std::regex
// only up to 2048 bytes of input; a longer component does not match (std::regex
// recurses per character and would exhaust the stack). Components made of fixed text,
// named groups and wildcards without modifiers, as nearly all patterns are, do not use
// std::regex at all: a small matcher gives the same results for input of any length.
//
// A compiled `UrlPattern` is immutable: `test` and `exec` are const, keep no mutable
// state and may run on any number of threads at once.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "support/url.hpp"

namespace tenquill::support {

// A pattern (or an input) given component by component. A missing component is
// filled in from `base_url` when that is given, else it becomes "*" in a pattern.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// The constructor-string parser: "https://app.example.com" becomes an init holding
// the components the string names, as pattern text (protocol "https", hostname
// "app.example.com", and the components the standard fills in, such as an empty
// port); components it does not name stay absent. `base_url`, when given, is stored in
// the init for `create` to fill absent components from. Fails only when the text
// before the first ":" is not a valid protocol pattern.
[[nodiscard]] Result<UrlPatternInit> parse_url_pattern_constructor_string(
    std::string_view input, std::optional<std::string_view> base_url = std::nullopt);

// The match of one component: the input it was matched against and its groups in
// pattern order. A group of an optional part that did not take part has no value.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;

  friend bool operator==(const UrlPatternComponentResult&, const UrlPatternComponentResult&) = default;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;

  friend bool operator==(const UrlPatternResult&, const UrlPatternResult&) = default;
};

class UrlPattern {
 public:
  // Compiles a pattern. Fails with the text of the first error (a syntax error in a
  // component pattern, a component that cannot be canonicalized, or a regular
  // expression std::regex refuses).
  [[nodiscard]] static Result<UrlPattern> create(const UrlPatternInit& init, const UrlPatternOptions& options = {});
  [[nodiscard]] static Result<UrlPattern> create(std::string_view constructor_string,
                                                 std::optional<std::string_view> base_url = std::nullopt,
                                                 const UrlPatternOptions& options = {});

  // Whether every component of `url` matches.
  [[nodiscard]] bool test(const Url& url) const;
  // Same for a URL text, parsed against `base_url` when given; a text that does not
  // parse (or a base that does not) matches nothing.
  [[nodiscard]] bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  // Same for an input given component by component; components it leaves out are
  // matched as empty (or taken from its `base_url`).
  [[nodiscard]] bool test(const UrlPatternInit& input) const;

  // Like `test`, with the component inputs and the named groups of the match.
  [[nodiscard]] std::optional<UrlPatternResult> exec(const Url& url) const;
  [[nodiscard]] std::optional<UrlPatternResult> exec(std::string_view input,
                                                     std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // `exec` with every component matched by its regular expression, never by the faster
  // matcher of plain components; lets tests check that both agree.
  [[nodiscard]] std::optional<UrlPatternResult> exec_with_regex_for_testing(const Url& url) const;

  // Whether any component uses a regular-expression group.
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // A compiled component; its form belongs to the implementation.
  struct Component;

 private:
  UrlPattern() = default;

  enum ComponentIndex : std::size_t { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };
  static constexpr std::size_t kComponentCount = 8;

  std::optional<UrlPatternResult> match(const std::array<std::string_view, kComponentCount>& inputs,
                                        bool regex_only = false) const;

  // Shared and immutable, so that copies of a pattern stay cheap.
  std::array<std::shared_ptr<const Component>, kComponentCount> components_;
  bool has_regexp_groups_ = false;
};

}  // namespace tenquill::support
