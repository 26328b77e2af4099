// Interim parser for absolute hierarchical URLs of the forms the shell builds in.
#include "support/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace tenquill::support {

class UrlParser {
 public:
  static Result<Url> parse(std::string_view input) {
    Url url;
    std::size_t colon = input.find(':');
    if (colon == std::string_view::npos || colon == 0) return Error{"invalid URL"};
    url.scheme_ = std::string(input.substr(0, colon));
    std::transform(url.scheme_.begin(), url.scheme_.end(), url.scheme_.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = input.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return Error{"invalid URL"};
    rest.remove_prefix(2);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    std::string_view host = authority;
    if (std::size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos && authority.back() != ']') {
      host = authority.substr(0, port_colon);
      std::string_view digits = authority.substr(port_colon + 1);
      if (!digits.empty()) {
        std::uint16_t port = 0;
        auto [ptr, code] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (code != std::errc{} || ptr != digits.data() + digits.size()) return Error{"invalid URL"};
        if (!(port == 443 && url.scheme_ == "https") && !(port == 80 && url.scheme_ == "http")) url.port_ = port;
      }
    }
    if (host.empty()) return Error{"invalid URL"};
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    url.host_ = lowered;
    std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
      url.fragment_ = std::string(rest.substr(fragment + 1));
      rest = rest.substr(0, fragment);
    }
    std::size_t query = rest.find('?');
    if (query != std::string_view::npos) {
      url.query_ = std::string(rest.substr(query + 1));
      rest = rest.substr(0, query);
    }
    url.path_ = rest.empty() ? "/" : std::string(rest);
    url.href_ = url.scheme_ + "://" + url.host() + url.path_ + url.search() + url.hash();
    return url;
  }
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  if (base != nullptr) return Error{"relative URLs are not supported yet"};
  return UrlParser::parse(input);
}

bool Url::is_special() const {
  return scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp" ||
         scheme_ == "file";
}
std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
std::string Url::hostname() const { return host_.value_or(""); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string{}; }
std::string Url::host() const { return port_ ? hostname() + ":" + port() : hostname(); }
std::string Url::pathname() const { return path_; }
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : std::string{}; }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : std::string{}; }
std::string Url::origin() const { return is_special() && scheme_ != "file" ? scheme_ + "://" + host() : "null"; }

std::optional<std::string> relative_reference(const Url& base, const Url& url) {
  if (base.scheme() != url.scheme() || base.host() != url.host() || base.has_opaque_path()) return std::nullopt;
  return url.pathname() + url.search() + url.hash();
}

}  // namespace tenquill::support
