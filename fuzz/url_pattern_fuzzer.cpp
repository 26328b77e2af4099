// Compiles arbitrary bytes as a URL pattern constructor string and checks what must
// hold for every pattern: its normalized component patterns compile again to
// themselves, and the matcher of plain components agrees with the regular expressions
// on sample URLs. The bytes are also matched, as a URL, against fixed patterns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "support/url_pattern.hpp"

namespace {

using tenquill::support::Url;
using tenquill::support::UrlPattern;
using tenquill::support::UrlPatternInit;

void require(bool condition) {
  if (!condition) std::abort();
}

const Url* sample_urls() {
  static const Url kUrls[] = {
      Url::parse("https://app.tenquill.app/").value(),
      Url::parse("https://user:pw@a.b.example:8080/x/y/z?q=1&r#frag").value(),
      Url::parse("tenquill://auth/callback?code=abc&state=xyz").value(),
      Url::parse("http://[::1]/a.b/c").value(),
      Url::parse("data:text/plain,hi").value(),
  };
  return kUrls;
}

// The pattern again, from its normalized component patterns. Init processing drops one
// trailing ":" of the protocol and one leading "?" and "#" of the query and fragment, so
// each gets one to drop.
std::optional<UrlPattern> rebuild(const UrlPattern& pattern) {
  UrlPatternInit again;
  again.protocol = pattern.protocol() + ":";
  again.username = pattern.username();
  again.password = pattern.password();
  again.hostname = pattern.hostname();
  again.port = pattern.port();
  again.pathname = pattern.pathname();
  again.search = "?" + pattern.search();
  again.hash = "#" + pattern.hash();
  auto rebuilt = UrlPattern::create(again);
  if (rebuilt) return std::move(rebuilt).value();
  // Fixed text is canonicalized piece by piece, so the joined text of a component may
  // not canonicalize as a whole ("~dtp{}?13" gives "~dtp0.0.0.13", not a host). That is
  // how patterns are defined; a normalized pattern that no longer parses is a fault.
  require(rebuilt.error().message.rfind("Invalid pattern", 0) != 0);
  return std::nullopt;
}

bool same_components(const UrlPattern& a, const UrlPattern& b) {
  return a.protocol() == b.protocol() && a.username() == b.username() && a.password() == b.password() &&
         a.hostname() == b.hostname() && a.port() == b.port() && a.pathname() == b.pathname() &&
         a.search() == b.search() && a.hash() == b.hash();
}

// Whether a normalized component pattern repeats a group or wildcard ("**", ":a+",
// "(x)*", "{...}+"). The standard compiles these to nested quantifiers, which
// backtracking matchers (std::regex and script engines alike) explore exponentially on
// a mismatch; such patterns are compiled and round-tripped but not matched here.
bool repeats_a_group(std::string_view component) {
  bool after_group = false;  // right after a wildcard, ")", "}" or inside a name
  bool in_name = false;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '$' || static_cast<unsigned char>(c) > 0x7F;
    if (c == '\\') {
      ++i;
      after_group = in_name = false;
      continue;
    }
    if ((c == '*' || c == '+') && (after_group || in_name)) return true;
    in_name = (in_name && name_char) || c == ':';
    after_group = c == '*' || c == ')' || c == '}';
  }
  return false;
}

bool repeats_a_group(const UrlPattern& pattern) {
  for (const std::string* component :
       {&pattern.protocol(), &pattern.username(), &pattern.password(), &pattern.hostname(), &pattern.port(),
        &pattern.pathname(), &pattern.search(), &pattern.hash()}) {
    if (repeats_a_group(*component)) return true;
  }
  return false;
}

void check_pattern(const UrlPattern& pattern, bool compare_with_regex) {
  // A pattern's own texts can still change once (a port that canonicalizes to the
  // scheme's default is dropped only when compiled again), but never after that.
  const auto once = rebuild(pattern);
  if (once) {
    const auto twice = rebuild(*once);
    require(twice.has_value() && same_components(*once, *twice));
  }
  if (repeats_a_group(pattern)) return;
  for (int i = 0; i < 5; ++i) {
    const Url& url = sample_urls()[i];
    const auto result = pattern.exec(url);
    if (compare_with_regex) require(result == pattern.exec_with_regex_for_testing(url));
    require(result.has_value() == pattern.test(url));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 256) return 0;  // long patterns only slow the search down
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Many repeated wildcards ("****...") compile to deeply nested quantifiers that
  // backtracking regular expressions take exponential time over, even to compile the
  // protocol check; such patterns are a known cost of the standard, not a finding.
  std::size_t repeats = 0;
  for (char c : input) repeats += c == '*' || c == '+';
  if (repeats > 8) return 0;
  auto pattern = UrlPattern::create(input, "https://base.example/dir/page");
  // std::regex backtracks exponentially over many wildcards, so those patterns are not
  // matched by it (the matcher of plain components keeps such patterns polynomial).
  std::size_t groups = 0;
  for (char c : input) groups += c == '*' || c == ':' || c == '(';
  if (pattern) check_pattern(*pattern, groups <= 6);

  static const UrlPattern kPatterns[] = {
      UrlPattern::create("https://app.tenquill.app/*").value(),
      UrlPattern::create("https://:sub.example.com/users/:id/*").value(),
      UrlPattern::create("*://*/*").value(),
  };
  auto url = Url::parse(input);
  // Beyond 2048 bytes a component is not handed to std::regex (it never matches there),
  // so the two matchers are only compared below that.
  if (url && url->href().size() <= 2048) {
    for (const UrlPattern& fixed : kPatterns) require(fixed.exec(*url) == fixed.exec_with_regex_for_testing(*url));
  }
  return 0;
}
