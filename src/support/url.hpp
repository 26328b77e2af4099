// URLs as the URL Standard defines them: parsing (optionally against a base),
// serialization, and the component accessors of the URL API.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tenquill::support {

class Url {
 public:
  // Parses `input`, against `base` when given. Fails for every input the Standard rejects.
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  const std::string& href() const { return href_; }
  std::string protocol() const;  // scheme followed by ":"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname, then ":" and the port when there is one
  std::string hostname() const;
  std::string port() const;      // empty when absent or the scheme's default
  std::string pathname() const;
  std::string search() const;    // "?" and the query, or empty
  std::string hash() const;      // "#" and the fragment, or empty
  std::string origin() const;    // ASCII serialization; "null" for opaque origins

  const std::string& scheme() const { return scheme_; }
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
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool opaque_path_ = false;

  friend class UrlParser;
};

// The relative reference from `base` to `url`, when one exists: both share scheme,
// host and port and `base` can serve as a base (it has no opaque path).
std::optional<std::string> relative_reference(const Url& base, const Url& url);

}  // namespace tenquill::support
