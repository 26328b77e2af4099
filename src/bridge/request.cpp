#include "bridge/request.hpp"

#include <algorithm>
#include <charconv>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace tenquill::bridge {
namespace {

using support::Error;
using support::Json;
using support::Result;

// Written out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A header value a client can send as text: visible ASCII, space or tab.
bool is_visible_ascii(std::string_view value) {
  // Bytes from 0x80 up, and so any UTF-8 beyond ASCII, fail here, as does 0x7F. An empty value
  // passes, since all_of holds for an empty range.
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte < 0x7F);
  });
}

// The characters HTTP allows in a token, the form of header names and of both halves of a media
// type.
bool is_token_char(char c) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return is_ascii_alnum(c) || kSpecials.find(c) != std::string_view::npos;
}

// The empty test is needed because all_of is true for no characters; without it \"/json\" would
// count as a media type.
bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The essence ("type/subtype", lower case) of a media type, or none when invalid.
std::optional<std::string> media_type_essence(std::string_view value) {
  // Parameters are dropped unread: \"Application/JSON; charset=utf-8\" ends as
  // \"application/json\". Without a semicolon find gives npos and substr takes the whole value.
  std::string_view essence = trim(value.substr(0, value.find(';')));
  std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // A slash is not a token character, so a second one, as in \"a/b/c\", makes the value invalid.
  if (!is_token(essence.substr(0, slash)) || !is_token(essence.substr(slash + 1))) return std::nullopt;
  std::string lowered(essence);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), support::ascii_lower);
  return lowered;
}

Result<std::uint32_t> callback_header(const Headers& headers, std::string_view name, std::string_view role) {
  auto value = find_header(headers, name);
  if (!value) return Error{"missing " + std::string(name) + " header"};
  // The number parser would refuse such a value too; this check only gives it a more exact error
  // text.
  if (!is_visible_ascii(*value)) return Error{"Tenquill " + std::string(role) + " header value must be a string"};
  auto number = parse_u32_decimal(*value);
  if (!number) return Error{"Tenquill " + std::string(role) + " header value must be a numeric string"};
  return *number;
}

Result<std::uint32_t> u32_field(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return Error{std::string("missing field `") + key + "`"};
  // The type test comes first, so get runs only on an unsigned number. Negative numbers and
  // fractions fail it, and 4294967296 fails the range test.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > 0xFFFFFFFFu) {
    return Error{std::string("invalid value for field `") + key + "`: expected an unsigned 32-bit integer"};
  }
  return static_cast<std::uint32_t>(found->get<std::uint64_t>());
}

Result<std::string> string_field(const Json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end()) return Error{std::string("missing field `") + key + "`"};
  if (!found->is_string()) return Error{std::string("invalid type for field `") + key + "`: expected a string"};
  return found->get<std::string>();
}

}  // namespace

// The first match wins when a name is repeated. The view points into `headers` and must not
// outlive them or be used after they change.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (support::equals_ignoring_ascii_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // \"+7\" and \"007\" both give 7; \"+\", \"++7\" and \"-1\" stop here.
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: for 4294967296 from_chars reports a range error, and the
  // result is none.
  if (code != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string percent_decode_lossy(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it is, so \"100%\" stays \"100%\".
    // A plus sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      // For \"%41\" this is 4 * 16 + 1 = 65, the letter A. Skipping the digits means decoded
      // output is not decoded again: \"%2541\" gives \"%41\".
      bytes.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // UTF-8 is checked only once all bytes are there, because one character can span several
  // escapes, as in \"%C3%A9\".
  return support::utf8_lossy(bytes);
}

Result<SchemeHead> parse_scheme_head(const platform::SchemeRequest& request) {
  return take_scheme_head(request.path, request.headers);
}

Result<SchemeHead> take_scheme_head(std::string_view path, Headers headers) {
  SchemeHead head;
  BridgeRequest& parsed = head.request;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  parsed.command = percent_decode_lossy(path);

  std::string content_type = "application/octet-stream";
  if (auto header = find_header(headers, "Content-Type"); header && is_visible_ascii(*header)) {
    auto essence = media_type_essence(*header);
    if (!essence) return Error{"unknown content type"};
    content_type = *essence;
  }

  auto key = find_header(headers, kInvokeKeyHeader);
  if (!key) return Error{"missing " + std::string(kInvokeKeyHeader) + " header"};
  if (!is_visible_ascii(*key)) return Error{"Tenquill invoke key header value must be a string"};
  parsed.invoke_key = std::string(*key);

  auto origin = find_header(headers, "Origin");
  if (!origin) return Error{"missing Origin header"};
  if (!is_visible_ascii(*origin)) return Error{"Origin header value must be a string"};
  auto url = support::Url::parse(*origin);
  if (!url) return Error{"Origin header is not a valid URL"};
  parsed.url = std::move(url).value();

  auto callback = callback_header(headers, kCallbackHeader, "callback");
  if (!callback) return std::move(callback).take_error();
  parsed.callback = *callback;
  auto error = callback_header(headers, kErrorHeader, "error");
  if (!error) return std::move(error).take_error();
  parsed.error = *error;

  if (content_type == "application/octet-stream") {
    head.body_kind = BodyKind::bytes;
  } else if (content_type == "application/json") {
    head.body_kind = BodyKind::json;
  } else {
    return Error{"content type " + content_type + " is not implemented"};
  }
  parsed.headers = std::move(headers);
  return head;
}

Result<RequestBody> parse_scheme_body(BodyKind kind, Bytes body) {
  if (kind == BodyKind::bytes) return RequestBody(std::move(body));
  // A call without arguments may send no body, and empty text is not valid JSON. For the bytes
  // kind an empty body stays empty bytes.
  if (body.empty()) return RequestBody(Json::object());
  // The view borrows the bytes of `body`, which lives until the function returns.
  auto json = support::parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!json) return std::move(json).take_error();
  return RequestBody(std::move(json).value());
}

std::string_view forwarded_member(std::string_view command) {
  if (command == "plugin:event|emit" || command == "plugin:event|emit_to") return "payload";
  return {};
}

namespace {

// A JSON object body split in two: the tree of every member but `key`, and the text of
// `key` (the last one, when it is written twice, as the reader keeps the last); none when
// the body is not an object the reader takes, and then it is read whole.
std::optional<std::pair<Json, std::optional<std::string_view>>> split_member(std::string_view text,
                                                                             std::string_view key) {
  auto members = support::scan_json_members(text);
  if (!members) return std::nullopt;
  Json tree = Json::object();
  std::optional<std::string_view> kept;
  for (const auto& member : *members) {
    std::string name;
    if (member.key.find('\\') == std::string_view::npos) {
      name.assign(member.key.substr(1, member.key.size() - 2));
    } else {
      auto decoded = support::parse_json(member.key);
      if (!decoded) return std::nullopt;
      name = decoded->get<std::string>();
    }
    if (name == key) {
      kept = member.value;
      continue;
    }
    auto value = support::parse_json(member.value, support::kMaxJsonDepth - 1);
    if (!value) return std::nullopt;
    tree[name] = std::move(value).value();
  }
  return std::make_pair(std::move(tree), kept);
}

}  // namespace

support::Status read_scheme_body(BodyKind kind, Bytes body, BridgeRequest& request) {
  std::string_view member = forwarded_member(request.command);
  if (kind == BodyKind::json && !member.empty() && !body.empty()) {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    if (auto split = split_member(text, member)) {
      if (split->second) {
        request.text_member = TextMember{std::string(member), std::make_shared<const std::string>(*split->second)};
      }
      request.body = std::move(split->first);
      return {};
    }
  }
  auto parsed = parse_scheme_body(kind, std::move(body));
  if (!parsed) return std::move(parsed).take_error();
  request.body = std::move(parsed).value();
  return {};
}

std::string body_too_large_text(std::size_t limit) {
  return "the request body is larger than " + std::to_string(limit) + " bytes";
}

Result<BridgeRequest> parse_scheme_request(platform::SchemeRequest request, std::size_t body_limit) {
  auto head = take_scheme_head(request.path, std::move(request.headers));
  if (!head) return std::move(head).take_error();
  auto bytes = request.body.read(body_limit);
  if (!bytes) return Error{body_too_large_text(body_limit)};
  if (auto read = read_scheme_body(head->body_kind, std::move(*bytes), head->request); !read) {
    return std::move(read).take_error();
  }
  return std::move(head->request);
}

namespace {

// Reads the literal `expected` at the front of `text`.
bool take(std::string_view& text, std::string_view expected) {
  // On a mismatch the view is left unchanged. substr stops at the end of the text, so a text that
  // is too short simply compares unequal.
  if (text.substr(0, expected.size()) != expected) return false;
  text.remove_prefix(expected.size());
  return true;
}

// A JSON string of printable ASCII without escapes, as commands and keys are written.
std::optional<std::string_view> take_plain_string(std::string_view& text) {
  // The opening quote stays consumed if a later check fails, so after none the caller must give up
  // on this view.
  if (!take(text, "\"")) return std::nullopt;
  std::size_t end = 0;
  while (end < text.size() && text[end] != '"') {
    auto byte = static_cast<unsigned char>(text[end]);
    // With no backslash allowed there is nothing to unescape, and the result can be a view into
    // the message instead of a new string.
    if (byte < 0x20 || byte > 0x7E || byte == '\\') return std::nullopt;
    ++end;
  }
  if (end == text.size()) return std::nullopt;
  std::string_view value = text.substr(0, end);
  text.remove_prefix(end + 1);
  return value;
}

// A JSON number that is an unsigned 32-bit integer written plainly (no sign, leading
// zero, fraction or exponent).
std::optional<std::uint32_t> take_plain_u32(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // \"0\" is taken, but \"07\" is not, as JSON forbids the leading zero. From \"12.5\" this takes
  // 12 and leaves \".5\", which then fails the caller's next literal.
  if (end == 0 || (end > 1 && text.front() == '0')) return std::nullopt;
  auto value = parse_u32_decimal(text.substr(0, end));
  if (value) text.remove_prefix(end);
  return value;
}

// The page's bridge writes each call it posts in one shape:
//   {"cmd":S,"callback":N,"error":N,"__TENQUILL_INVOKE_KEY__":S,"payload":P}
// A message of exactly that shape, its strings plain and its payload valid JSON no
// deeper than the envelope leaves room for, is read here without building the envelope
// as a JSON tree, which is most of the cost of a small call. Anything else goes to the
// general reader, which reads the same request from such a text and gives every error.
std::optional<BridgeRequest> read_usual_shape(std::string_view text, std::string_view page_url) {
  // The literals fix the order of the fields and allow no space between them.
  if (!take(text, "{\"cmd\":")) return std::nullopt;
  auto cmd = take_plain_string(text);
  if (!cmd || !take(text, ",\"callback\":")) return std::nullopt;
  auto callback = take_plain_u32(text);
  if (!callback || !take(text, ",\"error\":")) return std::nullopt;
  auto error = take_plain_u32(text);
  if (!error || !take(text, ",\"") || !take(text, kInvokeKeyField) || !take(text, "\":")) return std::nullopt;
  auto key = take_plain_string(text);
  // The last character must be the brace that closes the envelope, so even a trailing space sends
  // the message to the general reader.
  if (!key || !take(text, ",\"payload\":") || text.empty() || text.back() != '}') return std::nullopt;
  // The closing brace is cut off and the rest must be a single JSON value. If \"options\" followed
  // the payload, the rest would be like 1,\"options\":{} and fail, so no field is silently
  // dropped. The payload sits one level inside the envelope, hence the depth limit of one less.
  auto payload = support::parse_json(text.substr(0, text.size() - 1), support::kMaxJsonDepth - 1);
  if (!payload) return std::nullopt;
  auto url = support::Url::parse(page_url);
  // Giving up here lets the general reader produce the error text for a bad URL.
  if (!url) return std::nullopt;
  // The command and key are still views into the caller's text and are copied now. The headers
  // stay empty, as this shape has none.
  BridgeRequest parsed;
  parsed.command = std::string(*cmd);
  parsed.callback = *callback;
  parsed.error = *error;
  parsed.body = std::move(payload).value();
  parsed.invoke_key = std::string(*key);
  parsed.url = std::move(url).value();
  return parsed;
}

}  // namespace

Result<BridgeRequest> parse_channel_message(std::string_view text, std::string_view page_url) {
  // The strict reader works on its own copy of the view, so after a failure `text` is still whole
  // for the general one.
  if (auto usual = read_usual_shape(text, page_url)) return std::move(*usual);
  auto parsed_json = support::parse_json(text);
  if (!parsed_json) return std::move(parsed_json).take_error();
  const Json& message = *parsed_json;
  if (!message.is_object()) return Error{"invalid type: expected a message object"};

  BridgeRequest parsed;
  auto cmd = string_field(message, "cmd");
  if (!cmd) return std::move(cmd).take_error();
  parsed.command = std::move(cmd).value();
  auto callback = u32_field(message, "callback");
  if (!callback) return std::move(callback).take_error();
  parsed.callback = *callback;
  auto error = u32_field(message, "error");
  if (!error) return std::move(error).take_error();
  parsed.error = *error;
  auto payload = message.find("payload");
  // A missing payload becomes JSON null, unlike an empty JSON body on the scheme transport, which
  // becomes an empty object.
  parsed.body = payload == message.end() ? Json(nullptr) : *payload;

  // A null `options`, or a null `headers` inside it, counts as absent; any other type that is not
  // an object is an error.
  if (auto options = message.find("options"); options != message.end() && !options->is_null()) {
    if (!options->is_object()) return Error{"invalid type for field `options`: expected an object"};
    if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
      if (!headers->is_object()) return Error{"invalid type for field `headers`: expected a map"};
      for (const auto& [name, value] : headers->items()) {
        // A value that is not a string is turned into text only for the error message: 5 is shown
        // as `5` and still refused below.
        std::string text_value = value.is_string() ? value.get<std::string>() : support::to_json_text(value);
        if (!is_token(name) || !value.is_string() || !is_visible_ascii(text_value)) {
          return Error{"invalid header `" + name + "` `" + text_value + "`"};
        }
        parsed.headers.emplace_back(name, text_value);
      }
    }
    if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_boolean()) {
      return Error{"invalid type for field `customProtocolIpcBlocked`: expected a boolean"};
    }
  }
  // The temporary string supplies the terminated text string_field needs and lives until that call
  // has returned.
  auto key = string_field(message, std::string(kInvokeKeyField).c_str());
  if (!key) return std::move(key).take_error();
  parsed.invoke_key = std::move(key).value();

  // The caller's URL comes from the argument alone; a `url` member in the message would be
  // ignored.
  auto url = support::Url::parse(page_url);
  if (!url) return Error{"the page URL is not a valid URL"};
  parsed.url = std::move(url).value();
  return parsed;
}

}  // namespace tenquill::bridge
