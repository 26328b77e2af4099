// Builds a scheme request from arbitrary bytes (the path on the first line, then one
// "name:value" header per line up to an empty line, then the body) and checks the
// parser's rules: it fails only with its own texts or the JSON reader's; a parsed call
// carries exactly the header values it was sent, the path percent-decoded to UTF-8,
// the body as bytes or as JSON by content type, and every header unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/request.hpp"
#include "support/utf8.hpp"

namespace {

using tenquill::bridge::find_header;
using tenquill::bridge::parse_u32_decimal;
using tenquill::bridge::percent_decode_lossy;
using tenquill::support::Json;

void require(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_known_failure(std::string_view message) {
  static constexpr std::string_view kExact[] = {
      "unknown content type",
      "missing Tenquill-Invoke-Key header",
      "Tenquill invoke key header value must be a string",
      "missing Origin header",
      "Origin header value must be a string",
      "Origin header is not a valid URL",
      "missing Tenquill-Callback header",
      "Tenquill callback header value must be a string",
      "Tenquill callback header value must be a numeric string",
      "missing Tenquill-Error header",
      "Tenquill error header value must be a string",
      "Tenquill error header value must be a numeric string",
  };
  for (auto known : kExact) {
    if (message == known) return true;
  }
  if (starts_with(message, "content type ") && ends_with(message, " is not implemented")) return true;
  return starts_with(message, "invalid JSON") || message == "JSON nested deeper than 512 levels" ||
         message == "JSON text holds a NUL byte";
}

// `body` receives the bytes after the blank line, which the request carries as its body.
tenquill::platform::SchemeRequest request_from(std::string_view bytes, std::vector<std::uint8_t>& body) {
  tenquill::platform::SchemeRequest request;
  request.method = "POST";
  auto line = [&bytes]() -> std::string_view {
    std::size_t end = bytes.find('\n');
    std::string_view taken = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    return taken;
  };
  request.path = std::string(line());
  request.url = "ipc://localhost" + request.path;
  while (!bytes.empty()) {
    std::string_view header = line();
    if (header.empty()) break;
    std::size_t colon = header.find(':');
    request.headers.emplace_back(std::string(header.substr(0, colon)),
                                 colon == std::string_view::npos ? "" : std::string(header.substr(colon + 1)));
  }
  body.assign(bytes.begin(), bytes.end());
  request.body = body;
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> body;
  const auto request = request_from(std::string_view(reinterpret_cast<const char*>(data), size), body);
  auto parsed = tenquill::bridge::parse_scheme_request(request);
  if (!parsed) {
    require(is_known_failure(parsed.error().message));
    return 0;
  }

  std::string_view path = request.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  require(parsed->command == percent_decode_lossy(path));
  require(tenquill::support::is_valid_utf8(parsed->command));

  require(parsed->invoke_key == *find_header(request.headers, tenquill::bridge::kInvokeKeyHeader));
  require(parsed->callback == *parse_u32_decimal(*find_header(request.headers, tenquill::bridge::kCallbackHeader)));
  require(parsed->error == *parse_u32_decimal(*find_header(request.headers, tenquill::bridge::kErrorHeader)));
  auto again = tenquill::support::Url::parse(parsed->url.href());
  require(again.ok() && again->href() == parsed->url.href());
  require(parsed->headers == request.headers);

  if (const auto* bytes = std::get_if<tenquill::bridge::Bytes>(&parsed->body)) {
    require(*bytes == body);
  } else {
    if (body.empty()) require(std::get<Json>(parsed->body) == Json::object());
  }
  return 0;
}
