// URLs as the URL Standard defines them: the basic URL parser (optionally against a
// base), serialization, the component accessors of the URL API, host parsing (domains
// through UTS #46, IPv4 in all its number forms, IPv6, opaque hosts) and the
// percent-encode sets. The shell uses it to decide who counts as a local caller of the
// bridge and to normalise every deep link, so it follows the Standard exactly: every
// input the Standard rejects is rejected here, with the same failure.
//
// `Url` is an immutable value type; parsing is the only way to make a real one (a
// default-constructed `Url` is an empty placeholder whose href is ""). Input is
// UTF-8; a byte sequence that is not valid UTF-8 is read as U+FFFD, the way text
// reaches the Standard's parser as scalar values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::support {

class Url {
 public:
  // Parses `input`, against `base` when given. Fails with "Invalid URL" for every input
  // the Standard rejects.
  [[nodiscard]] static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  // Same, with the base given as text; fails when the base itself does not parse.
  [[nodiscard]] static Result<Url> parse(std::string_view input, std::string_view base);
  // The short way `parse` takes, without a base, for a serialized http or https origin
  // with a plain lower-case host or a dotted-quad address and an optional port (what an
  // Origin header carries): the same URL the full parser gives, or none for any other
  // input, which `parse` then hands to the full parser.
  [[nodiscard]] static std::optional<Url> parse_serialized_origin(std::string_view input);
  // The full parser alone, without that short way: what it is checked against.
  [[nodiscard]] static Result<Url> parse_full(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }
  std::string protocol() const;  // scheme followed by ":"
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::string host() const;  // hostname, then ":" and the port when there is one
  std::string hostname() const { return host_.value_or(std::string{}); }
  std::string port() const;  // empty when absent or the scheme's default
  const std::string& pathname() const { return path_; }
  std::string search() const;  // "?" and the query, or empty when the query is absent or empty
  std::string hash() const;    // "#" and the fragment, or empty when it is absent or empty
  std::string origin() const;  // ASCII serialization; "null" for opaque origins

  const std::string& scheme() const { return scheme_; }
  // The serialized host, absent for URLs without one (an empty host is present).
  const std::optional<std::string>& host_value() const { return host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;  // serialized: an opaque path, or "/" before each segment
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool opaque_path_ = false;

  friend class UrlParser;
};

// The relative reference from `base` to `url`, when one exists. It exists when both
// have the same scheme, the same host (both absent, or equal serializations) and the
// same port, `base` has no opaque path (it can serve as a base) and `url` has none
// either (no reference resolves to an opaque path). The text is built so that
// `Url::parse(text, &base)` gives `url` again:
//   - when the credentials differ or `url`'s path is empty, a network-path reference:
//     "//", the credentials and "@" when there are any, the host and ":port", the path;
//   - otherwise the path relative to the base's directory (every segment of the base's
//     path but the last): one "../" per directory segment not shared with `url`, then
//     `url`'s remaining segments joined by "/"; "./" is put in front when that text is
//     empty, starts with "/", or its first segment holds a ":" (it would read as a
//     scheme);
//   - then "?" and the query when `url` has one, "#" and the fragment when it has one.
// For file URLs (drive letters are never climbed above and are carried over from the
// base) the reference is checked by parsing it; when it does not give `url` the
// absolute path ("/" and the segments) with the query and fragment is tried, and when
// that does not either there is no reference.
[[nodiscard]] std::optional<std::string> relative_reference(const Url& base, const Url& url);

// The percent-encode sets of the Standard.
enum class PercentEncodeSet { c0_control, fragment, query, special_query, path, userinfo, component };

// UTF-8 percent-encodes every byte of `text` that is in `set` (bytes above 0x7E always are).
std::string percent_encode(std::string_view text, PercentEncodeSet set);

// Bytes of `text` with every "%" followed by two hex digits decoded.
std::string percent_decode(std::string_view text);

// The host parser: the serialized host of `input`, a domain (lower-cased, to ASCII
// through UTS #46), an IPv4 or IPv6 address, or, with `is_opaque`, an opaque host.
// Fails with "Invalid host" for every input the Standard rejects.
[[nodiscard]] Result<std::string> parse_host(std::string_view input, bool is_opaque);

// The Standard's domain to ASCII (not strict): an ASCII domain without "xn--" labels is
// lower-cased; anything else goes through UTS #46 ToASCII. Fails with "Invalid domain".
[[nodiscard]] Result<std::string> domain_to_ascii(std::string_view domain);

// `text` with every byte that does not belong to valid UTF-8 replaced by U+FFFD, the
// way the parser reads its input.
std::string to_valid_utf8(std::string_view text);

bool is_special_scheme(std::string_view scheme);
// 21 for ftp, 80 for http and ws, 443 for https and wss; absent for any other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The path the URL API's pathname setter gives a URL whose path is empty: `input`
// read as path segments ("." and ".." resolved, "\" a separator when `special`),
// percent-encoded with the path set, "?" and "#" included, and serialized.
std::string canonicalize_path(std::string_view input, bool special);

}  // namespace tenquill::support
