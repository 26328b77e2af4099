// Pure parts of the bridge: request parsing on both transports, reply forms, template
// rendering, event targets and names.
#include <gtest/gtest.h>

#include "bridge/bridge.hpp"
#include "bridge/event_bus.hpp"
#include "bridge/invocation.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/request.hpp"
#include "bridge/responder.hpp"
#include "bridge/script_template.hpp"

using namespace tenquill;
using namespace tenquill::bridge;
using support::Json;

namespace {

// Copies the characters alone, with no terminating zero, so a size limit counts exactly the text's
// bytes.
platform::SchemeBody body_of(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// The accepted baseline that the tests alter one part at a time. The path holds %3A and %7C, which
// decode to `:` and `|`. Callback and error carry different numbers, so swapping the two would be
// noticed.
platform::SchemeRequest good_request() {
  platform::SchemeRequest request;
  request.method = "POST";
  request.path = "/plugin%3Aapp%7Cversion";
  request.headers = {{"Content-Type", "application/json"},
                     {"Tenquill-Invoke-Key", "0123456789abcdefghij"},
                     {"Origin", "https://app.tenquill.app"},
                     {"Tenquill-Callback", "12"},
                     {"Tenquill-Error", "13"}};
  request.body = body_of(R"({"a":1})");
  return request;
}

// Removes every header of that name, then appends the new value if there is one; std::nullopt
// therefore means a missing header. Names are compared with their exact case, so pass them as
// good_request() spells them.
void set_header(platform::SchemeRequest& request, const std::string& name, std::optional<std::string> value) {
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
  if (value) request.headers.emplace_back(name, *value);
}

}  // namespace

TEST(SchemeRequest, parses_a_well_formed_call) {
  auto parsed = parse_scheme_request(good_request());
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:app|version");
  EXPECT_EQ(parsed->callback, 12u);
  EXPECT_EQ(parsed->error, 13u);
  EXPECT_EQ(parsed->invoke_key, "0123456789abcdefghij");
  // The Origin header has no trailing slash, but the parsed URL writes the root path out, so the
  // expected text ends in one.
  EXPECT_EQ(parsed->url.href(), "https://app.tenquill.app/");
  EXPECT_EQ(std::get<Json>(parsed->body), Json({{"a", 1}}));
  // All five headers stay in the list, including those already read into fields of their own.
  EXPECT_EQ(parsed->headers.size(), 5u);
}

TEST(SchemeRequest, every_check_fails_with_its_own_text) {
  struct Case {
    const char* name;
    std::function<void(platform::SchemeRequest&)> change;
    const char* error;  // null: accepted
  };
  auto header = [](const char* name, std::optional<std::string> value) {
    return [=](platform::SchemeRequest& r) { set_header(r, name, value); };
  };
  auto body = [](std::string text) { return [=](platform::SchemeRequest& r) { r.body = body_of(text); }; };
  const Case cases[] = {
      {"invalid media type", header("Content-Type", "json"), "unknown content type"},
      {"unsupported media type", header("Content-Type", "text/html"), "content type text/html is not implemented"},
      {"missing key", header("Tenquill-Invoke-Key", std::nullopt), "missing Tenquill-Invoke-Key header"},
      {"key not text", header("Tenquill-Invoke-Key", "ab\x01"), "Tenquill invoke key header value must be a string"},
      {"missing origin", header("Origin", std::nullopt), "missing Origin header"},
      {"origin not text", header("Origin", "https://a\x7F"), "Origin header value must be a string"},
      {"origin not a URL", header("Origin", "not a url"), "Origin header is not a valid URL"},
      {"missing callback", header("Tenquill-Callback", std::nullopt), "missing Tenquill-Callback header"},
      {"callback not text", header("Tenquill-Callback", "1\x02"), "Tenquill callback header value must be a string"},
      {"negative callback", header("Tenquill-Callback", "-12"),
       "Tenquill callback header value must be a numeric string"},
      {"plus alone", header("Tenquill-Callback", "+"), "Tenquill callback header value must be a numeric string"},
      {"callback overflow", header("Tenquill-Callback", "4294967296"),
       "Tenquill callback header value must be a numeric string"},
      {"callback with letters", header("Tenquill-Callback", "12a"),
       "Tenquill callback header value must be a numeric string"},
      {"plus sign accepted", header("Tenquill-Callback", "+12"), nullptr},
      {"largest callback accepted", header("Tenquill-Callback", "4294967295"), nullptr},
      {"missing error", header("Tenquill-Error", std::nullopt), "missing Tenquill-Error header"},
      {"error not text", header("Tenquill-Error", "\x03"), "Tenquill error header value must be a string"},
      {"error not numeric", header("Tenquill-Error", " 1"), "Tenquill error header value must be a numeric string"},
      {"bad JSON body", body("{\"a\":"), "invalid JSON: the text ends early"},
      {"lower-case header names",
       [](platform::SchemeRequest& r) {
         for (auto& [name, value] : r.headers) {
           std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
         }
       },
       nullptr},
      {"json with parameters", header("Content-Type", "application/json; charset=utf-8"), nullptr},
  };
  for (const auto& c : cases) {
    auto request = good_request();
    c.change(request);
    auto parsed = parse_scheme_request(request);
    if (c.error == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().message;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.name;
      EXPECT_EQ(parsed.error().message, c.error) << c.name;
    }
  }
}

TEST(SchemeRequest, bodies_follow_the_content_type) {
  auto empty_json = good_request();
  // An empty body under a JSON content type reads as an empty object, not as a parse error or
  // null.
  empty_json.body = {};
  EXPECT_EQ(std::get<Json>(parse_scheme_request(empty_json)->body), Json::object());

  auto bytes = good_request();
  set_header(bytes, "Content-Type", "application/octet-stream");
  // Zero and 255 show that the bytes pass through untouched: neither would survive being handled
  // as terminated text or as UTF-8.
  bytes.body = std::vector<std::uint8_t>{0, 1, 255};
  EXPECT_EQ(std::get<Bytes>(parse_scheme_request(bytes)->body), (Bytes{0, 1, 255}));

  auto no_type = good_request();
  // Without a content type the body is kept as bytes, even though this one happens to hold JSON.
  set_header(no_type, "Content-Type", std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Bytes>(parse_scheme_request(no_type)->body));

  auto encoded = good_request();
  // Decoding happens once and then repairs the text: %25 becomes a plain `%`, %E2%82%AC becomes
  // the three bytes of the euro sign, and %FF, which is not valid UTF-8, becomes the replacement
  // character EF BF BD.
  encoded.path = "/plugin%3Aevent%7Clisten%25%E2%82%AC%FF";
  EXPECT_EQ(parse_scheme_request(encoded)->command, "plugin:event|listen%\xE2\x82\xAC\xEF\xBF\xBD");

  // {"a":1} is 7 bytes: taken at a limit of 7, refused at 6.
  EXPECT_TRUE(parse_scheme_request(good_request(), 7).ok());
  auto over = parse_scheme_request(good_request(), 6);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "the request body is larger than 6 bytes");
}

TEST(SchemeRequest, an_emitted_payload_is_kept_as_the_text_the_page_wrote_and_reads_as_the_same_value) {
  auto request_of = [](const char* path, std::string_view body) {
    auto request = good_request();
    request.path = path;
    request.body = body_of(body);
    return request;
  };
  auto call_of = [](BridgeRequest request) {
    return Invocation{"emit", std::move(request), {}, "main", "main", Responder([](Reply) {}), {}};
  };
  struct Case {
    const char* name;
    std::string body;
    const char* payload;  // the text kept; null: none kept
    const char* rest;     // the tree of the other members
  };
  const Case cases[] = {
      {"as written, white space and escapes included",
       "{\"event\":\"e\",\"payload\": {\"b\":[1,\n 2],\"a\":\"\\u00e9\"} }", "{\"b\":[1,\n 2],\"a\":\"\\u00e9\"}",
       R"({"event":"e"})"},
      {"the last of two, as the reader keeps it", R"({"payload":1,"event":"e","payload":[2]})", "[2]",
       R"({"event":"e"})"},
      {"a key written with escapes", R"({"event":"e","p\u0061yload":"x"})", "\"x\"", R"({"event":"e"})"},
      {"no payload", R"({"event":"e"})", nullptr, R"({"event":"e"})"},
      {"not an object: read whole", "[1,2]", nullptr, "[1,2]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_scheme_request(request_of("/plugin%3Aevent%7Cemit", c.body));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(std::get<Json>(parsed->body), Json::parse(c.rest));
    ASSERT_EQ(parsed->text_member.has_value(), c.payload != nullptr);
    auto call = call_of(std::move(parsed).value());
    auto text = argument_json_text(call, "payload");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(**text, c.payload != nullptr ? c.payload : "null");
    if (c.payload == nullptr) continue;
    auto value = argument_value(call, "payload", true);
    ASSERT_TRUE(value.ok()) << value.error().message;
    EXPECT_EQ(**value, Json::parse(c.payload));
  }

  // Other commands keep the whole body in the tree, and so does emit_to.
  auto other = parse_scheme_request(request_of("/plugin%3Aapp%7Cversion", R"({"payload":[1]})"));
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->text_member.has_value());
  EXPECT_EQ(std::get<Json>(other->body), Json::parse(R"({"payload":[1]})"));
  EXPECT_TRUE(parse_scheme_request(request_of("/plugin%3Aevent%7Cemit_to", R"({"payload":[1]})"))->text_member);

  // A body the reader refuses is refused with the reader's own text, as for any command.
  for (std::string body : {R"({"event":"e","payload":[1,]})", R"({"event":"e","payload":"\uD800"})",
                           R"({"event":1e999,"payload":1})", "{\"payload\":\"\xC0\xAF\"}", R"({"payload":1} x)"}) {
    SCOPED_TRACE(body);
    auto emitted = parse_scheme_request(request_of("/plugin%3Aevent%7Cemit", body));
    auto plain = parse_scheme_request(request_of("/plugin%3Aapp%7Cversion", body));
    ASSERT_FALSE(emitted.ok());
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(emitted.error().message, plain.error().message);
  }
}

TEST(ChannelMessage, parses_fields_and_refuses_bad_headers) {
  auto parsed = parse_channel_message(
      R"({"cmd":"plugin:app|version","callback":1,"error":2,"payload":{"x":[1,2]},)"
      R"("options":{"headers":{"X-Thing":"v"},"customProtocolIpcBlocked":true},"__TENQUILL_INVOKE_KEY__":"k"})",
      "https://app.tenquill.app/page");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  EXPECT_EQ(parsed->command, "plugin:app|version");
  EXPECT_EQ(parsed->callback, 1u);
  EXPECT_EQ(parsed->error, 2u);
  EXPECT_EQ(std::get<Json>(parsed->body), Json::parse(R"({"x":[1,2]})"));
  // Headers on this transport come from `options.headers` alone. The page address and the key are
  // not among them: the address is passed as a separate argument and the key is a field of the
  // message.
  EXPECT_EQ(parsed->headers, (Headers{{"X-Thing", "v"}}));
  EXPECT_EQ(parsed->invoke_key, "k");
  EXPECT_EQ(parsed->url.href(), "https://app.tenquill.app/page");

  struct Case {
    const char* text;
    const char* error;
  };
  // The numbers lie just outside 0 to 4294967295 on either side. In the last row the raw literal
  // holds a backslash and an `n`, which JSON decodes into a real line break; the expected text, an
  // ordinary literal, holds that line break too.
  const Case cases[] = {
      {R"({"callback":1,"error":2,"__TENQUILL_INVOKE_KEY__":"k"})", "missing field `cmd`"},
      {R"({"cmd":"c","callback":-1,"error":2,"__TENQUILL_INVOKE_KEY__":"k"})",
       "invalid value for field `callback`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":4294967296,"__TENQUILL_INVOKE_KEY__":"k"})",
       "invalid value for field `error`: expected an unsigned 32-bit integer"},
      {R"({"cmd":"c","callback":1,"error":2})", "missing field `__TENQUILL_INVOKE_KEY__`"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"bad name":"v"}},"__TENQUILL_INVOKE_KEY__":"k"})",
       "invalid header `bad name` `v`"},
      {R"({"cmd":"c","callback":1,"error":2,"options":{"headers":{"X":"a\nb"}},"__TENQUILL_INVOKE_KEY__":"k"})",
       "invalid header `X` `a\nb`"},
  };
  for (const auto& c : cases) {
    auto failed = parse_channel_message(c.text, "https://app.tenquill.app/");
    ASSERT_FALSE(failed.ok()) << c.text;
    EXPECT_EQ(failed.error().message, c.error) << c.text;
  }
  EXPECT_FALSE(parse_channel_message("not json", "https://app.tenquill.app/").ok());
}

TEST(ChannelMessage, the_bridge_s_own_shape_reads_as_any_other_order_of_the_same_fields) {
  // The page's bridge writes cmd, callback, error, key, payload in this order; such
  // texts are read without the general reader, which must not change what they say.
  auto call = [](std::string cmd, std::string callback, std::string payload) {
    return R"({"cmd":)" + cmd + R"(,"callback":)" + callback +
           R"(,"error":2,"__TENQUILL_INVOKE_KEY__":"k","payload":)" + payload + "}";
  };
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    std::string command;  // empty: refused with `error`
    std::uint32_t callback;
    std::string payload;  // the body as JSON text
    std::string error;
  };
  const Case cases[] = {
      {call(R"("plugin:app|version")", "1", "{}"), "plugin:app|version", 1, "{}", ""},
      {call(R"("plugin:event|emit")", "4294967295", R"({"event":"x","payload":[1,{"a":null}]})"), "plugin:event|emit",
       4294967295u, R"({"event":"x","payload":[1,{"a":null}]})", ""},
      {call(R"("a\"b\u00e9")", "7", "null"), "a\"b\xC3\xA9", 7, "null", ""},
      {call(R"("plugin:é")", "7", "1"), "plugin:\xC3\xA9", 7, "1", ""},
      // A field after the payload is read as the general reader reads it: the last wins.
      {call(R"("c")", "1", R"({},"cmd":"d")"), "d", 1, "{}", ""},
      {call(R"("c")", "1", nested(511)), "c", 1, nested(511), ""},
      {call(R"("c")", "1", nested(512)), "", 0, "", "JSON nested deeper than 512 levels"},
      {call(R"("c")", "4294967296", "{}"), "", 0, "",
       "invalid value for field `callback`: expected an unsigned 32-bit integer"},
      {call("1", "1", "{}"), "", 0, "", "invalid type for field `cmd`: expected a string"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_channel_message(c.text, "https://app.tenquill.app/");
    if (c.command.empty()) {
      ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 200);
      EXPECT_EQ(parsed.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(parsed.ok()) << c.text.substr(0, 200) << ": " << parsed.error().message;
    EXPECT_EQ(parsed->command, c.command);
    EXPECT_EQ(parsed->callback, c.callback);
    EXPECT_EQ(parsed->error, 2u);
    EXPECT_EQ(parsed->invoke_key, "k");
    EXPECT_EQ(std::get<Json>(parsed->body), Json::parse(c.payload));
    EXPECT_TRUE(parsed->headers.empty());
  }
  // A command or key written with JSON escapes is not the plain shape: the general
  // reader takes it and reads the same as from the fields in any other order.
  struct Escaped {
    std::string cmd;  // as written in the text
    std::string key;
    std::string command;  // as read
    std::string invoke_key;
  };
  const Escaped escaped[] = {
      {R"("plugin:app|v\u0065rsion")", R"("k")", "plugin:app|version", "k"},
      {R"("plugin:app\/version")", R"("k")", "plugin:app/version", "k"},
      {R"("plugin:app|version")", R"("\u006b")", "plugin:app|version", "k"},
      {R"("plugin:app|version")", R"("a\/b\u0022")", "plugin:app|version", "a/b\""},
  };
  for (const auto& e : escaped) {
    const std::string usual = R"({"cmd":)" + e.cmd + R"(,"callback":1,"error":2,"__TENQUILL_INVOKE_KEY__":)" + e.key +
                              R"(,"payload":{"a":1}})";
    const std::string reordered = R"({"payload":{"a":1},"__TENQUILL_INVOKE_KEY__":)" + e.key + R"(,"error":2,"cmd":)" +
                                  e.cmd + R"(,"callback":1})";
    for (const std::string& text : {usual, reordered}) {
      auto parsed = parse_channel_message(text, "https://app.tenquill.app/");
      ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().message;
      EXPECT_EQ(parsed->command, e.command) << text;
      EXPECT_EQ(parsed->invoke_key, e.invoke_key) << text;
      EXPECT_EQ(parsed->callback, 1u) << text;
      EXPECT_EQ(std::get<Json>(parsed->body), Json({{"a", 1}})) << text;
    }
  }
  // Texts that are not JSON stay refused, whatever their start looks like.
  for (std::string text : {call(R"("c")", "01", "{}"), call(R"("c")", "1", "{"), call(R"("c")", "1", "{}") + " x"}) {
    EXPECT_FALSE(parse_channel_message(text, "https://app.tenquill.app/").ok()) << text;
  }
}

TEST(Replies, message_channel_statements_switch_to_json_parse_past_10240_bytes) {
  // The opening is 6 bytes and the ending 2, so for 10240 it adds 10232 letters and lands exactly
  // on the size. Sizes below 8 would wrap the unsigned subtraction.
  auto object_of = [](std::size_t size) {
    std::string text = R"({"v":")";
    text.append(size - text.size() - 2, 'x');
    text += "\"}";
    return text;
  };
  std::string at_limit = object_of(10240);
  std::string over_limit = object_of(10241);
  // Guards the boundary itself: if the helper were off by one, the two statements below would test
  // the wrong side of the limit.
  ASSERT_EQ(at_limit.size(), 10240u);
  EXPECT_EQ(run_callback_statement(7, Reply{Reply::Kind::json, at_limit, {}}),
            "window.__TENQUILL_INTERNALS__.runCallback(7, " + at_limit + ")");
  // The text contains no quote or backslash, so it appears unchanged between the single quotes and
  // the expected statement can simply be joined together.
  EXPECT_EQ(run_callback_statement(7, Reply{Reply::Kind::json, over_limit, {}}),
            "window.__TENQUILL_INTERNALS__.runCallback(7, JSON.parse('" + over_limit + "'))");
  std::string long_string = "\"" + std::string(20000, 'y') + "\"";  // not an object or array: a literal
  EXPECT_EQ(run_callback_statement(1, Reply{Reply::Kind::error, long_string, {}}),
            "window.__TENQUILL_INTERNALS__.runCallback(1, " + long_string + ")");
  // Bytes go out as an array of decimal numbers, since this form of reply is script text and
  // cannot carry binary data.
  EXPECT_EQ(run_callback_statement(2, Reply{Reply::Kind::bytes, {}, {1, 2, 255}}),
            "window.__TENQUILL_INTERNALS__.runCallback(2, [1,2,255])");
}

TEST(Replies, large_payloads_and_those_naming_the_prototype_reach_the_page_as_text_it_parses) {
  std::string large = "{\"v\":[\n\"it's\",\"a\\\\b\"\r," + std::string(kMaxLiteralPayload, '1') + "]}";
  struct Case {
    const char* name;
    std::string json;
    std::string expression;  // what the statement holds for the value
  };
  const Case cases[] = {
      {"small: a literal", R"({"a":[1,"x"]})", R"({"a":[1,"x"]})"},
      {"at the limit: a literal", std::string(kMaxLiteralPayload, '2'), std::string(kMaxLiteralPayload, '2')},
      {"larger: parsed, quotes, backslashes and line breaks escaped", large,
       "JSON.parse('{\"v\":[\\n\"it\\'s\",\"a\\\\\\\\b\"\\r," + std::string(kMaxLiteralPayload, '1') + "]}')"},
      {"naming the prototype: parsed", R"({"__proto__":{"x":1}})", R"(JSON.parse('{"__proto__":{"x":1}}'))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string statement = dispatch_statement("e", c.json, {3});
    EXPECT_NE(statement.find("payload: " + c.expression + " }"), std::string::npos) << statement.substr(0, 200);
  }
  EXPECT_EQ(run_callback_statement(7, Reply{Reply::Kind::json, R"({"__proto__":1})", {}}),
            R"(window.__TENQUILL_INTERNALS__.runCallback(7, JSON.parse('{"__proto__":1}')))");
}

TEST(Replies, scheme_responses_carry_outcome_type_and_cors_headers) {
  // The reply's text is already JSON, so a string result brings its own quotes.
  auto ok = scheme_response(Reply{Reply::Kind::json, "\"0.1.0\"", {}});
  EXPECT_EQ(ok.status, 200);
  auto has = [](const platform::SchemeResponse& response, const char* name, const char* value) {
    for (const auto& [n, v] : response.headers) {
      if (n == name && v == value) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(ok, "Tenquill-Response", "ok"));
  EXPECT_TRUE(has(ok, "Content-Type", "application/json"));
  EXPECT_TRUE(has(ok, "Access-Control-Allow-Origin", "*"));
  // Without this header, a page from another origin could receive the response but its script
  // could not read Tenquill-Response, and so could not tell success from error.
  EXPECT_TRUE(has(ok, "Access-Control-Expose-Headers", "Tenquill-Response"));
  auto bytes = scheme_response(Reply{Reply::Kind::bytes, {}, {9}});
  EXPECT_TRUE(has(bytes, "Content-Type", "application/octet-stream"));
  EXPECT_EQ(bytes.body, (Bytes{9}));
  auto error = scheme_response(Reply{Reply::Kind::error, "\"no\"", {}});
  // A failed command still answers with status 200; the outcome travels only in the
  // Tenquill-Response header.
  EXPECT_EQ(error.status, 200);
  EXPECT_TRUE(has(error, "Tenquill-Response", "error"));
}

TEST(Responder, answers_exactly_once) {
  int delivered = 0;
  Responder responder([&](Reply) { ++delivered; });
  // Copies share one answered state. The first resolve, made through the original, must silence
  // the later reject through the copy as well as a second resolve on the original.
  Responder copy = responder;
  responder.resolve(1);
  copy.reject_message("late");
  responder.resolve_bytes({1});
  EXPECT_EQ(delivered, 1);
  EXPECT_TRUE(copy.answered());
}

TEST(ScriptTemplate, values_become_json_parse_expressions_and_raw_text_stays_verbatim) {
  auto rendered =
      render_script("a(__TEMPLATE_v__); __RAW_r__;", {{"v", Json("it's a \\ test")}, {"r", RawScript{"b('x')"}}});
  ASSERT_TRUE(rendered.ok());
  EXPECT_EQ(*rendered, R"(a(JSON.parse('"it\'s a \\\\ test"')); b('x');)");
  EXPECT_EQ(render_script("__TEMPLATE_missing__", {}).error().message, "no value for template placeholder missing");
  EXPECT_EQ(render_script("__RAW_v__", {{"v", Json(1)}}).error().message, "placeholder v takes raw script");
}

TEST(InvokeKey, is_twenty_characters_fresh_per_process_and_compared_whole) {
  auto first = InvokeKey::generate();
  auto second = InvokeKey::generate();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->text().size(), 20u);
  // Both keys come from this one process, so every call to generate() makes a new key and the
  // caller must hold on to the one it uses.
  EXPECT_NE(first->text(), second->text());
  EXPECT_TRUE(first->matches(first->text()));
  EXPECT_FALSE(first->matches(second->text()));
  // A 19-character prefix must fail, which rules out a comparison that stops at the end of the
  // shorter text. The empty text is the extreme of the same case.
  EXPECT_FALSE(first->matches(first->text().substr(0, 19)));
  EXPECT_FALSE(first->matches(""));
}

TEST(EventTargets, listeners_receive_by_the_target_rules) {
  using K = EventTarget::Kind;
  auto t = [](K kind, std::string label = {}) { return EventTarget{kind, std::move(label)}; };
  struct Case {
    const char* name;
    EventTarget listener;
    EventTarget emitted;
    bool receives;
  };
  const Case cases[] = {
      {"any listener hears an app emit", t(K::any), t(K::app), true},
      {"any listener hears a window emit", t(K::any), t(K::window, "main"), true},
      {"any emit reaches a window listener", t(K::window, "main"), t(K::any), true},
      {"window listener hears any-label of its label", t(K::window, "main"), t(K::any_label, "main"), true},
      {"window listener misses a web view emit", t(K::window, "main"), t(K::webview, "main"), false},
      {"window listener misses another label", t(K::window, "main"), t(K::window, "other"), false},
      {"any-label listener hears window, web view and web-view window", t(K::any_label, "main"), t(K::webview, "main"),
       true},
      {"any-label listener hears a web-view window", t(K::any_label, "main"), t(K::webview_window, "main"), true},
      {"any-label listener misses app", t(K::any_label, "main"), t(K::app), false},
      {"app listener hears app", t(K::app), t(K::app), true},
      {"app listener misses any-label", t(K::app), t(K::any_label, "main"), false},
      {"web-view window listener misses window", t(K::webview_window, "main"), t(K::window, "main"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(listener_receives(c.listener, c.emitted), c.receives) << c.name;

  EXPECT_EQ(EventTarget::from_json(Json{{"kind", "Window"}}).error().message, "missing field `label`");
  EXPECT_EQ(EventTarget::from_json(Json{{"kind", "Nope"}}).error().message,
            "unknown variant `Nope`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
  EXPECT_EQ(*EventTarget::from_json(Json{{"kind", "AnyLabel"}, {"label", "main"}}), t(K::any_label, "main"));
}

TEST(EventNames, allow_unicode_letters_digits_and_four_marks) {
  // The empty name is valid. Letters are judged as Unicode and not as ASCII, so accented and
  // Japanese names pass, as do the marks `-`, `/`, `:` and `_`.
  for (const char* name : {"", "oauth://callback", "deep-link://new-url", "a_b-c/d:e", "ünïcødé", "日本語1"}) {
    EXPECT_TRUE(is_valid_event_name(name)) << name;
  }
  // The last name is a lone FF byte, which is not valid UTF-8 and so contains no character that
  // could be classified.
  for (const char* name : {"a b", "a.b", "a'b", "a\nb", "\xFF"}) EXPECT_FALSE(is_valid_event_name(name)) << name;
}

// What the statement does in a page (the events, their coordinates and modifiers, the
// move through history after an uncancelled release) is shown in real WebKit by the e2e
// mouse-button test. Here only its shape: one function expression called at once, so
// that it leaves no name behind in the page.
TEST(ExtraMouseButtons, the_statement_is_one_call_that_leaves_no_name_behind) {
  platform::ExtraMouseButtonEvent back;
  back.button = 3;
  back.pressed = false;
  back.x = 10.5;
  back.y = 20;
  back.click_count = 1;
  const std::string statement = extra_mouse_button_statement(back, 110.5, 220);
  // Compares only the two ends of the statement, so the script between them can change without
  // touching this test.
  EXPECT_TRUE(statement.starts_with("(function () {") && statement.ends_with("})()")) << statement;
}

TEST(BridgeParsing, a_payload_nested_too_deep_is_refused_on_both_transports_instead_of_exhausting_the_stack) {
  // Deep enough to overflow any thread's stack when copied, were it accepted.
  std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The payload stands before the key here, unlike the order the page's bridge writes, so the
  // depth limit is also checked for a message in another field order.
  auto channel = parse_channel_message(
      R"({"cmd":"c","callback":1,"error":2,"payload":)" + deep + R"(,"__TENQUILL_INVOKE_KEY__":"k"})",
      "https://app.tenquill.app/");
  ASSERT_FALSE(channel.ok());
  EXPECT_EQ(channel.error().message, "JSON nested deeper than 512 levels");

  auto request = good_request();
  // The content type is still application/json from the baseline request, so the body goes to the
  // JSON reader. As bytes it would never be parsed, and its nesting would not matter.
  request.body = body_of(deep);
  auto scheme = parse_scheme_request(request);
  ASSERT_FALSE(scheme.ok());
  EXPECT_EQ(scheme.error().message, "JSON nested deeper than 512 levels");
}
