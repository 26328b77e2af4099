// Feeds arbitrary text to the message-channel parser, with one of a few page URLs
// chosen by the first byte, and checks its rules: it fails only with its own texts or
// the JSON reader's; a parsed call holds exactly the fields of the message; and the
// message written back from a parsed call parses to the same call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "bridge/request.hpp"
#include "support/json.hpp"

namespace {

using tenquill::bridge::BridgeRequest;
using tenquill::bridge::kInvokeKeyField;
using tenquill::support::Json;

constexpr std::string_view kPageUrls[] = {
    "https://app.tenquill.app/",
    "tenquill-shell://localhost/index.html",
    "https://other.example/frame?x=1#top",
    "about:blank",
    "not a url",
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_known_failure(std::string_view message) {
  return message == "invalid type: expected a message object" || message == "the page URL is not a valid URL" ||
         starts_with(message, "missing field `") || starts_with(message, "invalid value for field `") ||
         starts_with(message, "invalid type for field `") || starts_with(message, "invalid header `") ||
         starts_with(message, "invalid JSON") || message == "JSON nested deeper than 512 levels" ||
         message == "JSON text holds a NUL byte";
}

std::string message_of(const BridgeRequest& request) {
  Json headers = Json::object();
  for (const auto& [name, value] : request.headers) headers[name] = value;
  Json message = {{"cmd", request.command},
                  {"callback", request.callback},
                  {"error", request.error},
                  {"payload", std::get<Json>(request.body)},
                  {"options", {{"headers", headers}}},
                  {std::string(kInvokeKeyField), request.invoke_key}};
  return tenquill::support::to_json_text(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view page_url = kPageUrls[data[0] % std::size(kPageUrls)];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto parsed = tenquill::bridge::parse_channel_message(text, page_url);
  if (!parsed) {
    require(is_known_failure(parsed.error().message));
    return 0;
  }
  auto json = tenquill::support::parse_json(text);
  require(json.ok() && json->is_object());
  require(parsed->command == (*json)["cmd"].get<std::string>());
  require(parsed->callback == (*json)["callback"].get<std::uint64_t>());
  require(parsed->error == (*json)["error"].get<std::uint64_t>());
  require(parsed->invoke_key == (*json)[std::string(kInvokeKeyField)].get<std::string>());
  const Json& body = std::get<Json>(parsed->body);
  require(json->contains("payload") ? body == (*json)["payload"] : body.is_null());
  require(parsed->url.href() == tenquill::support::Url::parse(page_url)->href());

  // The reader takes only UTF-8 strings, so what is written back comes back whole.
  auto rebuilt = tenquill::bridge::parse_channel_message(message_of(*parsed), page_url);
  require(rebuilt.ok());
  require(rebuilt->command == parsed->command && rebuilt->callback == parsed->callback &&
          rebuilt->error == parsed->error && rebuilt->invoke_key == parsed->invoke_key &&
          rebuilt->headers == parsed->headers && std::get<Json>(rebuilt->body) == body);
  return 0;
}
