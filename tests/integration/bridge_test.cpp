// The bridge on the headless backend: the scheme and message-channel handlers,
// dispatch, the event bus and channels, with the test playing the page.
#include <gtest/gtest.h>

#include <cstring>

#include "bridge_harness.hpp"
#include "platform/headless/headless_services.hpp"
#include "services/deep_link/deep_link_service.hpp"
#include "support/process_info.hpp"

using namespace tenquill;
using tenquill::testing::body_text;
using tenquill::testing::BridgeHarness;
using tenquill::testing::header;
using tenquill::testing::in_page;

namespace {
// How long the wrong-key test waits before it takes silence as the result. A missing reply can
// only be shown by letting time pass, so a larger value slows that test and a smaller one could
// miss a late reply.
constexpr auto kNoReplyWindow = std::chrono::milliseconds(300);

// A service of the test that answers "echo" with its body and "channel" by streaming.
class EchoService final : public bridge::Service {
 public:
  explicit EchoService(std::shared_ptr<bridge::ChannelDataQueue> queue) : Service("echo"), queue_(std::move(queue)) {}
  bool handle_command(bridge::App& app, bridge::Invocation& call) override {
    ++calls;
    if (!app.platform().main_loop().is_main_thread()) ++calls_off_main;
    if (call.command == "echo") {
      if (auto* bytes = std::get_if<bridge::Bytes>(&call.request.body)) {
        call.responder.resolve_bytes(*bytes);
      } else {
        call.responder.resolve(std::get<support::Json>(call.request.body));
      }
      return true;
    }
    if (call.command == "stream") {
      auto value = bridge::argument_value(call, "onMessage", true);
      if (!value) return call.responder.reject_message(value.error().message), true;
      auto channel = bridge::decode_channel(**value, call, queue_);
      if (!channel) {
        call.responder.reject_message(bridge::invalid_args_text("onMessage", call.command, channel.error().message));
        return true;
      }
      for (std::size_t size : {std::size_t{8191}, std::size_t{8192}}) {
        (*channel)->send_json_text("\"" + std::string(size - 2, 'j') + "\"");
      }
      for (std::size_t size : {std::size_t{1023}, std::size_t{1024}}) (*channel)->send_bytes(bridge::Bytes(size, 7));
      (*channel)->end();
      call.responder.resolve(nullptr);
      return true;
    }
    return false;
  }

  std::atomic<int> calls{0};
  std::atomic<int> calls_off_main{0};  // services take their calls on the main thread

 private:
  // Shared with the harness, and handed to each channel that "stream" decodes.
  std::shared_ptr<bridge::ChannelDataQueue> queue_;
};

// A request body that records whether the bridge read it.
struct WatchedBody {
  std::shared_ptr<std::atomic<bool>> read = std::make_shared<std::atomic<bool>>(false);
  platform::SchemeBody of(std::string text) const {
    return platform::SchemeBody(
        [read = read, text = std::move(text)](std::size_t limit) -> std::optional<std::vector<std::uint8_t>> {
          read->store(true);
          if (text.size() > limit) return std::nullopt;
          return std::vector<std::uint8_t>(text.begin(), text.end());
        });
  }
};

// A JSON string of exactly `size` bytes.
std::string json_string_of(std::size_t size) { return "\"" + std::string(size - 2, 's') + "\""; }

}  // namespace

TEST(BridgeScheme, preflight_methods_and_malformed_requests) {
  BridgeHarness harness;
  EchoService echo(harness.queue());
  harness.run(
      [&](BridgeHarness& h) {
        platform::SchemeRequest options;
        options.method = "OPTIONS";
        auto preflight = h.driver().scheme_request("main", "ipc", options);
        ASSERT_TRUE(preflight);
        EXPECT_EQ(preflight->status, 200);
        EXPECT_EQ(header(*preflight, "Access-Control-Allow-Headers"), "*");
        EXPECT_EQ(header(*preflight, "Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(header(*preflight, "Access-Control-Expose-Headers"), "Tenquill-Response");

        // Every other method is refused on its method alone, whatever the request says.
        for (const char* method : {"GET", "PUT", "DELETE", "PATCH", "HEAD", "post", "CONNECT", "TRACE", ""}) {
          WatchedBody body;
          platform::SchemeRequest request = h.scheme_call("plugin:echo|echo");
          request.method = method;
          request.body = body.of("{}");
          auto refused = h.driver().scheme_request("main", "ipc", request);
          ASSERT_TRUE(refused) << method;
          EXPECT_EQ(refused->status, 405) << method;
          EXPECT_EQ(header(*refused, "Content-Type"), "text/plain") << method;
          EXPECT_EQ(body_text(*refused), "only POST and OPTIONS are allowed") << method;
          EXPECT_EQ(header(*refused, "Access-Control-Allow-Origin"), "*") << method;
          EXPECT_EQ(header(*refused, "Tenquill-Response"), "") << method;
          EXPECT_FALSE(body.read->load()) << method;
        }
        EXPECT_EQ(echo.calls.load(), 0);

        auto malformed = h.invoke_over_scheme("plugin:event|emit", "{}", {{"Tenquill-Callback", "-12"}});
        ASSERT_TRUE(malformed);
        EXPECT_EQ(malformed->status, 500);
        EXPECT_EQ(header(*malformed, "Content-Type"), "text/plain");
        EXPECT_EQ(body_text(*malformed), "Tenquill callback header value must be a numeric string");

        auto asset = h.driver().scheme_request("main", "tenquill-shell",
                                               platform::SchemeRequest{"GET", "", "/index.html", {}, {}});
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->status, 404);
      },
      {&echo});
}

TEST(BridgeScheme, a_body_is_read_only_for_a_call_that_may_run_and_a_large_one_is_parsed_off_the_main_thread) {
  constexpr std::size_t kLimit = 2 * bridge::kMaxMainThreadJsonBody;
  BridgeHarness harness;
  harness.body_limit = kLimit;
  harness.authorize = [](const config::CommandCall& call) -> support::Result<config::Admission> {
    if (call.command == "plugin:echo|refused") return support::Error{"Command plugin:echo|refused not allowed by ACL"};
    return config::Admission{};
  };
  EchoService echo(harness.queue());
  harness.run(
      [&](BridgeHarness& h) {
        const std::string refusal = "\"Command plugin:echo|refused not allowed by ACL\"";
        const std::string large = json_string_of(bridge::kMaxMainThreadJsonBody + 1);
        const std::string at_limit = json_string_of(kLimit);
        struct Case {
          const char* name;
          std::string command;
          std::string body;
          std::string content_type;
          int status;
          std::string outcome;  // the outcome header; empty for the transport's own answers
          std::string reply;    // the body, or its start
          bool read;            // whether the bridge read the body
        };
        const Case cases[] = {
            {"refused", "plugin:echo|refused", R"({"a":1})", "application/json", 200, "error", refusal, false},
            {"refused, not JSON", "plugin:echo|refused", "{\"a\":", "application/json", 200, "error", refusal, false},
            {"refused, bytes", "plugin:echo|refused", "\x01\x02", "application/octet-stream", 200, "error", refusal,
             false},
            {"refused, over the limit", "plugin:echo|refused", json_string_of(kLimit + 1), "application/json", 200,
             "error", refusal, false},
            {"small JSON", "plugin:echo|echo", R"({"a":[1,2]})", "application/json", 200, "ok", R"({"a":[1,2]})", true},
            {"small JSON that does not parse", "plugin:echo|echo", "{\"a\":", "application/json", 500, "",
             "invalid JSON: the text ends early", true},
            {"large JSON", "plugin:echo|echo", large, "application/json", 200, "ok", large, true},
            {"JSON of exactly the limit", "plugin:echo|echo", at_limit, "application/json", 200, "ok", at_limit, true},
            {"large JSON that does not parse", "plugin:echo|echo", large + "]", "application/json", 500, "",
             "invalid JSON at line 1, column " + std::to_string(large.size() + 1), true},
            {"one byte over the limit", "plugin:echo|echo", json_string_of(kLimit + 1), "application/json", 413, "",
             "the request body is larger than " + std::to_string(kLimit) + " bytes", true},
            {"bytes of exactly the limit", "plugin:echo|echo", std::string(kLimit, '\x07'), "application/octet-stream",
             200, "ok", std::string(kLimit, '\x07'), true},
        };
        int dispatched = 0;
        for (const auto& c : cases) {
          WatchedBody body;
          platform::SchemeRequest request = h.scheme_call(c.command, c.content_type);
          request.body = body.of(c.body);
          auto response = h.driver().scheme_request("main", "ipc", request);
          ASSERT_TRUE(response) << c.name;
          EXPECT_EQ(response->status, c.status) << c.name;
          EXPECT_EQ(header(*response, "Tenquill-Response"), c.outcome) << c.name;
          EXPECT_EQ(body_text(*response).substr(0, c.reply.size()), c.reply) << c.name;
          EXPECT_EQ(body.read->load(), c.read) << c.name;
          if (c.outcome == "ok") ++dispatched;
        }
        EXPECT_EQ(echo.calls.load(), dispatched);
        EXPECT_EQ(echo.calls_off_main.load(), 0);
      },
      {&echo});
}

TEST(BridgeScheme, a_wrong_key_request_with_a_long_body_is_let_go_at_once_instead_of_held) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto wrong_key = [&](std::size_t size) {
      platform::SchemeRequest request = h.scheme_call("plugin:app|version");
      std::erase_if(request.headers, [](const auto& item) { return item.first == "Tenquill-Invoke-Key"; });
      request.headers.emplace_back("Tenquill-Invoke-Key", "0000000000aaaaaaaaaa");
      request.body = std::vector<std::uint8_t>(size, '[');  // never parsed
      ::testing::internal::CaptureStderr();
      auto response = h.driver().scheme_request("main", "ipc", request, kNoReplyWindow);
      ::testing::internal::GetCapturedStderr();
      return response;
    };
    // Held (here: never answered, as the headless backend holds nothing) up to the
    // bound; past it answered at once with the late answer: no body, no outcome.
    EXPECT_FALSE(wrong_key(bridge::kMaxHeldBody).has_value());
    auto released = wrong_key(bridge::kMaxHeldBody + 1);
    ASSERT_TRUE(released.has_value());
    EXPECT_EQ(released->status, 204);
    EXPECT_TRUE(released->body.empty());
    EXPECT_EQ(header(*released, "Tenquill-Response"), "");
    EXPECT_EQ(header(*released, "Access-Control-Allow-Origin"), "*");
  });
}

TEST(BridgeDispatch, outcomes_of_calls) {
  BridgeHarness harness;
  harness.authorize = [](const config::CommandCall& call) -> support::Result<config::Admission> {
    if (call.command == "plugin:opener|open_path")
      return support::Error{"Command plugin:opener|open_path not allowed by ACL"};
    return config::Admission{};
  };
  EchoService echo(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        struct Case {
          const char* name;
          std::string command;
          std::string body;
          std::string content_type;
          std::string outcome;
          std::string reply;
        };
        const Case cases[] = {
            {"refused", "plugin:opener|open_path", "{}", "application/json", "error",
             "\"Command plugin:opener|open_path not allowed by ACL\""},
            {"unknown service", "plugin:nope|thing", "{}", "application/json", "error", "\"Command thing not found\""},
            {"unknown command", "plugin:event|nope", "{}", "application/json", "error", "\"Command nope not found\""},
            {"no command name", "plugin:event", "{}", "application/json", "error", "\"Command  not found\""},
            {"application command", "version", "{}", "application/json", "error", "\"Command version not found\""},
            {"missing key", "plugin:event|emit", "{}", "application/json", "error",
             "\"command emit missing required key event\""},
            {"bytes payload", "plugin:event|emit", "\x01\x02", "application/octet-stream", "error",
             "\"command emit expected a value for key event but the IPC call used a bytes payload\""},
            {"bad event name", "plugin:event|emit", R"({"event":"a b"})", "application/json", "error",
             "\"invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, "
             "`/`, `:` and `_`.\""},
            {"wrong type", "plugin:event|unlisten", R"({"event":"x","eventId":"seven"})", "application/json", "error",
             "\"invalid args `eventId` for command `unlisten`: "},
            {"echo json", "plugin:echo|echo", R"({"a":[1,2]})", "application/json", "ok", R"({"a":[1,2]})"},
            {"echo bytes", "plugin:echo|echo", std::string("\x00\xFF", 2), "application/octet-stream", "ok",
             std::string("\x00\xFF", 2)},
            {"extra bar ignored", "plugin:echo|echo|more", "{}", "application/json", "ok", "{}"},
            {"empty json body", "plugin:echo|echo", "", "application/json", "ok", "{}"},
        };
        for (const auto& c : cases) {
          auto response = h.invoke_over_scheme(c.command, c.body, {}, c.content_type);
          ASSERT_TRUE(response) << c.name;
          EXPECT_EQ(response->status, 200) << c.name;
          EXPECT_EQ(header(*response, "Tenquill-Response"), c.outcome) << c.name;
          EXPECT_EQ(body_text(*response).substr(0, c.reply.size()), c.reply) << c.name << ": " << body_text(*response);
        }
      },
      {&echo});
}

TEST(BridgeDispatch, a_wrong_key_is_never_answered_and_does_not_reveal_the_process_key) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    platform::SchemeRequest request;
    request.method = "POST";
    request.path = "/plugin%3Aevent%7Cemit";
    request.headers = {{"Content-Type", "application/json"},
                       {"Origin", "https://app.tenquill.app"},
                       {"Tenquill-Callback", "1"},
                       {"Tenquill-Error", "2"},
                       {"Tenquill-Invoke-Key", "0000000000aaaaaaaaaa"}};
    ::testing::internal::CaptureStderr();
    auto response = h.driver().scheme_request("main", "ipc", request, kNoReplyWindow);
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(response.has_value());
    EXPECT_NE(logged.find("__TENQUILL_INVOKE_KEY__ did not match the process key; received \"0000000000aaaaaaaaaa\""),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find(h.key()), std::string::npos);

    std::size_t before = h.evaluated().size();
    h.post_message(
        R"({"cmd":"plugin:event|emit","callback":1,"error":2,"payload":{"event":"x"},"__TENQUILL_INVOKE_KEY__":"nope"})");
    EXPECT_TRUE(h.driver().sync());
    EXPECT_EQ(h.evaluated().size(), before);

    // What the log shows of a long key is cut to a bounded length.
    ::testing::internal::CaptureStderr();
    h.post_message(R"({"cmd":"plugin:event|emit","callback":1,"error":2,"payload":{},"__TENQUILL_INVOKE_KEY__":")" +
                   std::string(100000, 'k') + "\"}");
    EXPECT_TRUE(h.driver().sync());
    logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, "__TENQUILL_INVOKE_KEY__ did not match the process key; received \"" + std::string(64, 'k') +
                          "\" (cut from 100000 bytes)\n");
  });
}

TEST(BridgeDispatch, the_invoke_key_is_in_the_invoke_script_and_in_nothing_the_shell_evaluates) {
  BridgeHarness harness;
  EchoService echo(harness.queue());
  harness.run(
      [&](BridgeHarness& h) {
        const std::string key = h.key();
        // Every kind of evaluation: message-channel replies, a parse failure, channel
        // messages small and parked, event listening and delivery.
        h.post_message(
            R"({"cmd":"plugin:echo|echo","callback":1,"error":2,"payload":{"a":1},"__TENQUILL_INVOKE_KEY__":")" + key +
            R"("})");
        h.post_message("{not json");
        EXPECT_EQ(tenquill::testing::call(h, "plugin:echo|stream", {{"onMessage", "__CHANNEL__:77"}}).outcome, "ok");
        EXPECT_EQ(tenquill::testing::call(h, "plugin:event|listen",
                                          {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 5}})
                      .outcome,
                  "ok");
        ASSERT_TRUE(h.events().emit("ping", "pong").ok());
        ASSERT_TRUE(h.driver().sync());
        auto record = h.driver().window("main");
        ASSERT_TRUE(record);
        ASSERT_GE(record->evaluated.size(), 6u);
        for (const auto& statement : record->evaluated) EXPECT_EQ(statement.find(key), std::string::npos) << statement;
        std::vector<std::string> holders;
        for (const auto& script : record->scripts) {
          if (script.source.find(key) != std::string::npos) holders.push_back(script.source);
        }
        ASSERT_EQ(holders.size(), 1u);
        EXPECT_NE(holders[0].find("const __TENQUILL_INVOKE_KEY__ = "), std::string::npos) << holders[0].substr(0, 400);
      },
      {&echo});
}

TEST(BridgeMessageChannel, replies_through_run_callback_and_reports_parse_failures) {
  BridgeHarness harness;
  EchoService echo(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        h.post_message(
            R"({"cmd":"plugin:echo|echo","callback":11,"error":12,"payload":{"v":1},"__TENQUILL_INVOKE_KEY__":")" +
            h.key() + "\"}");
        h.post_message(R"({"cmd":"plugin:nope|x","callback":21,"error":22,"payload":{},"__TENQUILL_INVOKE_KEY__":")" +
                       h.key() + "\"}");
        h.post_message("{\"cmd\": 5}");
        auto evaluated = h.wait_for_evaluations(3);
        ASSERT_EQ(evaluated.size(), 3u);
        EXPECT_EQ(evaluated[0], in_page(R"(window.__TENQUILL_INTERNALS__.runCallback(11, {"v":1}))"));
        EXPECT_EQ(evaluated[1], in_page(R"(window.__TENQUILL_INTERNALS__.runCallback(22, "Command x not found"))"));
        EXPECT_EQ(evaluated[2], in_page(R"(console.error("invalid type for field `cmd`: expected a string"))"));

        // A reply up to the limit is written into the statement; a longer one is handed
        // to the page as text it parses.
        auto reply_of = [](std::size_t size) { return R"({"v":"it's )" + std::string(size - 13, 'x') + "\"}"; };
        std::string at_limit = reply_of(bridge::kMaxStatementReply);
        std::string over = reply_of(bridge::kMaxStatementReply + 1);
        ASSERT_EQ(over.size(), bridge::kMaxStatementReply + 1);
        for (const auto& [callback, reply] : {std::pair{31, at_limit}, std::pair{41, over}}) {
          h.post_message(R"({"cmd":"plugin:echo|echo","callback":)" + std::to_string(callback) +
                         R"(,"error":2,"payload":)" + reply + R"(,"__TENQUILL_INVOKE_KEY__":")" + h.key() + "\"}");
        }
        evaluated = h.wait_for_evaluations(5);
        ASSERT_EQ(evaluated.size(), 5u);
        EXPECT_EQ(evaluated[3], in_page("window.__TENQUILL_INTERNALS__.runCallback(31, " + at_limit + ")"));
        EXPECT_EQ(evaluated[4], "(function (value) {\n" +
                                    in_page("window.__TENQUILL_INTERNALS__.runCallback(41, JSON.parse(value))") +
                                    "\n})(" + tenquill::support::json_string_literal(over) + ")");
      },
      {&echo});
}

TEST(BridgeMessageChannel, a_posted_message_of_exactly_the_limit_is_taken_and_one_byte_more_is_refused) {
  constexpr std::size_t kLimit = 4096;
  BridgeHarness harness;
  harness.body_limit = kLimit;
  harness.run([](BridgeHarness& h) {
    // The bridge's own shape, padded in its payload to `size` bytes.
    auto message_of = [&](std::size_t size) {
      std::string head = R"({"cmd":"plugin:app|version","callback":11,"error":12,"__TENQUILL_INVOKE_KEY__":")" +
                         h.key() + R"(","payload":{"pad":")";
      std::string text = head + std::string(size - head.size() - 3, 'p') + "\"}}";
      EXPECT_EQ(text.size(), size);
      return text;
    };
    const std::string refused =
        "console.error(\"the request body is larger than " + std::to_string(kLimit) + " bytes\")";
    enum class Channel { message, reply };
    struct Case {
      const char* name;
      Channel channel;
      std::size_t size;
      bool taken;
    };
    const Case cases[] = {
        {"message channel, the limit", Channel::message, kLimit, true},
        {"message channel, one byte over", Channel::message, kLimit + 1, false},
        {"reply channel, the limit", Channel::reply, kLimit, true},
        {"reply channel, one byte over", Channel::reply, kLimit + 1, false},
    };
    for (const auto& c : cases) {
      const std::size_t before = h.evaluated().size();
      std::optional<std::string> answer;
      if (c.channel == Channel::message) {
        h.post_message(message_of(c.size));
      } else {
        answer = h.reply_call(message_of(c.size));
      }
      ASSERT_TRUE(h.driver().sync()) << c.name;
      auto evaluated = h.evaluated();
      if (c.channel == Channel::message && c.taken) {
        ASSERT_EQ(evaluated.size(), before + 1) << c.name;
        EXPECT_EQ(evaluated.back(), in_page(R"(window.__TENQUILL_INTERNALS__.runCallback(11, "0.1.0"))"));
      } else if (c.channel == Channel::reply && c.taken) {
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->rfind("[11,\"", 0), 0u) << *answer;
        EXPECT_EQ(evaluated.size(), before) << c.name;
      } else {
        EXPECT_FALSE(answer) << c.name;
        ASSERT_EQ(evaluated.size(), before + 1) << c.name;
        EXPECT_EQ(evaluated.back(), in_page(refused)) << c.name;
      }
    }
  });
}

TEST(EventBus, page_listeners_receive_emits_by_target_with_their_own_ids) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto listen = [&](const std::string& event, const std::string& target, int handler) {
      auto response = h.invoke_over_scheme("plugin:event|listen", R"({"event":")" + event + R"(","target":)" + target +
                                                                      R"(,"handler":)" + std::to_string(handler) + "}");
      EXPECT_EQ(header(*response, "Tenquill-Response"), "ok") << body_text(*response);
      return std::stoul(body_text(*response));
    };
    auto any = listen("ping", R"({"kind":"Any"})", 100);
    auto window = listen("ping", R"({"kind":"Window","label":"main"})", 101);
    EXPECT_EQ(window, any + 1);
    auto listens = h.evaluated();
    ASSERT_EQ(listens.size(), 2u);
    EXPECT_NE(listens[0].find("handlerId: 100"), std::string::npos) << listens[0];

    std::vector<std::string> native_seen;
    h.events().listen_native("ping", [&](const bridge::NativeEvent& event) {
      // The page delivery has been queued by the time the shell's own listener runs.
      native_seen.push_back(event.payload_json + "@" + std::to_string(h.evaluated().size()));
    });

    ASSERT_TRUE(h.events().emit("ping", nullptr).ok());
    ASSERT_TRUE(h.events().emit_to(bridge::EventTarget{bridge::EventTarget::Kind::webview, "main"}, "ping", 1).ok());
    ASSERT_TRUE(h.events().emit_to(bridge::EventTarget{bridge::EventTarget::Kind::any_label, "main"}, "ping", 2).ok());
    auto evaluated = h.wait_for_evaluations(5);
    ASSERT_EQ(evaluated.size(), 5u);
    auto delivery = [](const std::string& payload, const std::string& ids) {
      return in_page(
          "(function () { const dispatch = window['__internal_unstable_listeners_function_id__']; return "
          "dispatch ? dispatch({ event: 'ping', payload: " +
          payload + " }, " + ids + ") === true : false })()");
    };
    std::string both = "[" + std::to_string(any) + "," + std::to_string(window) + "]";
    EXPECT_EQ(evaluated[2], delivery("null", both));
    EXPECT_EQ(evaluated[3], delivery("1", "[" + std::to_string(any) + "]"));  // the window listener is not a web view's
    EXPECT_EQ(evaluated[4], delivery("2", both));
    EXPECT_EQ(native_seen, (std::vector<std::string>{"null@3", "1@4", "2@5"}));

    // Unlisten forgets the listener natively; an unknown id is fine.
    auto unlisten =
        h.invoke_over_scheme("plugin:event|unlisten", R"({"event":"ping","eventId":)" + std::to_string(any) + "}");
    EXPECT_EQ(body_text(*unlisten), "null");
    auto unknown = h.invoke_over_scheme("plugin:event|unlisten", R"({"event":"ping","eventId":999999})");
    EXPECT_EQ(body_text(*unknown), "null");
    auto emitted = h.invoke_over_scheme("plugin:event|emit", R"({"event":"ping"})");
    EXPECT_EQ(body_text(*emitted), "null");
    evaluated = h.wait_for_evaluations(6);
    ASSERT_EQ(evaluated.size(), 6u);
    EXPECT_EQ(evaluated[5], delivery("null", "[" + std::to_string(window) + "]"));

    auto bad_target = h.invoke_over_scheme("plugin:event|emit_to", R"({"event":"ping","target":{"kind":"Window"}})");
    EXPECT_EQ(body_text(*bad_target), "\"invalid args `target` for command `emit_to`: missing field `label`\"");
    EXPECT_EQ(h.events().emit("a b", nullptr).error().message,
              "only alphanumeric, '-', '/', ':', '_' permitted for event names: a b");
  });
}

TEST(EventBus, a_pages_emitted_payload_reaches_every_listener_as_the_text_it_sent) {
  BridgeHarness harness;
  harness.run([](BridgeHarness& h) {
    auto listened =
        h.invoke_over_scheme("plugin:event|listen", R"({"event":"big","target":{"kind":"Any"},"handler":7})");
    ASSERT_EQ(header(*listened, "Tenquill-Response"), "ok") << body_text(*listened);
    std::string id = body_text(*listened);
    std::vector<std::string> native_seen;
    h.events().listen_native("big",
                             [&](const bridge::NativeEvent& event) { native_seen.push_back(event.payload_json); });
    auto delivery = [&](const std::string& payload) {
      return in_page(
          "(function () { const dispatch = window['__internal_unstable_listeners_function_id__']; return "
          "dispatch ? dispatch({ event: 'big', payload: " +
          payload + " }, [" + id + "]) === true : false })()");
    };
    // The text itself, handed to a function the page calls: no statement holds it.
    auto as_text = [&](const std::string& payload) {
      return "(function (payload) {\n" +
             in_page(
                 "const dispatch = window['__internal_unstable_listeners_function_id__']; return dispatch ? "
                 "dispatch({ event: 'big', payload: JSON.parse(payload) }, [" +
                 id + "]) === true : false") +
             "\n})(" + tenquill::support::json_string_literal(payload) + ")";
    };
    // Larger than a statement takes, with white space and characters to escape.
    std::string large = "{\"rows\": [\n" + std::string(bridge::kMaxStatementPayload, ' ') + "\"it's\", \"a\\\\b\"]}";
    std::string at_limit = "[" + std::string(bridge::kMaxStatementPayload - 2, ' ') + "]";  // the largest statement
    struct Case {
      const char* command;
      std::string body;
      std::string payload_text;  // what the native listener gets
      std::string delivered;     // what the page is handed
    };
    const Case cases[] = {
        {"plugin:event|emit", R"({"event":"big","payload":)" + large + "}", large, as_text(large)},
        {"plugin:event|emit_to", R"({"target":{"kind":"Any"},"event":"big","payload": {"__proto__": {"x": 1}} })",
         R"({"__proto__": {"x": 1}})", delivery(R"(JSON.parse('{"__proto__": {"x": 1}}'))")},
        {"plugin:event|emit", R"({"event":"big","payload":[1, 2]})", "[1, 2]", delivery("[1, 2]")},
        {"plugin:event|emit", R"({"event":"big","payload":)" + at_limit + "}", at_limit, delivery(at_limit)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      std::size_t before = h.evaluated().size();
      auto emitted = h.invoke_over_scheme(c.command, c.body);
      EXPECT_EQ(body_text(*emitted), "null");
      auto evaluated = h.wait_for_evaluations(before + 1);
      ASSERT_EQ(evaluated.size(), before + 1);
      EXPECT_EQ(evaluated.back(), c.delivered);
      ASSERT_FALSE(native_seen.empty());
      EXPECT_EQ(native_seen.back(), c.payload_text);
    }
  });
}

TEST(Channels, small_messages_are_evaluated_large_json_handed_over_as_text_large_bytes_parked_and_fetched_once) {
  BridgeHarness harness;
  EchoService echo(harness.queue());
  harness.run(
      [](BridgeHarness& h) {
        auto started = h.invoke_over_scheme("plugin:echo|stream", R"({"onMessage":"__CHANNEL__:77"})");
        EXPECT_EQ(body_text(*started), "null");
        auto evaluated = h.wait_for_evaluations(5);
        ASSERT_EQ(evaluated.size(), 5u);
        const std::string run = "window.__TENQUILL_INTERNALS__.runCallback(77, ";
        EXPECT_EQ(evaluated[0], in_page(run + "{ message: \"" + std::string(8189, 'j') + "\", index: 0 })"));
        EXPECT_EQ(evaluated[1], "(function (message) {\n" +
                                    in_page(run + "{ message: JSON.parse(message), index: 1 })") + "\n})(\"\\\"" +
                                    std::string(8190, 'j') + "\\\"\")");
        EXPECT_NE(evaluated[2].find(run + "{ message: new Uint8Array([7,7,"), std::string::npos);
        EXPECT_NE(evaluated[2].find("]).buffer, index: 2 }"), std::string::npos);
        EXPECT_NE(evaluated[3].find("'Tenquill-Channel-Id': '0'"), std::string::npos);
        EXPECT_EQ(evaluated[4], in_page(run + "{ end: true, index: 4 })"));
        // Every message is for the channel's page alone.
        const std::string guard = in_page("").substr(0, in_page("").size() - 2);  // up to the statement
        for (const auto& statement : evaluated) EXPECT_NE(statement.find(guard), std::string::npos) << statement;

        auto fetch = [&](const char* id) {
          return h.invoke_over_scheme("plugin:__TENQUILL_CHANNEL__|fetch", "null", {{"Tenquill-Channel-Id", id}});
        };
        auto bytes = fetch("0");
        EXPECT_EQ(header(*bytes, "Content-Type"), "application/octet-stream");
        EXPECT_EQ(bytes->body, bridge::Bytes(1024, 7));
        EXPECT_EQ(body_text(*fetch("0")), "\"data not found\"");
        auto missing = h.invoke_over_scheme("plugin:__TENQUILL_CHANNEL__|fetch", "null");
        EXPECT_EQ(body_text(*missing), "\"missing channel id header\"");

        for (auto [value, text] : std::vector<std::pair<std::string, std::string>>{
                 {"5", "invalid channel value `5`, expected a string in the `__CHANNEL__:ID` format"},
                 {"\"CHANNEL:5\"", "invalid channel string"},
                 {"\"__CHANNEL__:five\"", "invalid channel ID"}}) {
          auto refused = h.invoke_over_scheme("plugin:echo|stream", R"({"onMessage":)" + value + "}");
          EXPECT_EQ(body_text(*refused), "\"invalid args `onMessage` for command `stream`: " + text + "\"");
        }
      },
      {&echo});
}

TEST(DeepLinkCommands, get_current_and_the_unsupported_registration_commands) {
  BridgeHarness harness;
  services::DeepLinkService intake;
  harness.run(
      [&intake](BridgeHarness& h) {
        ASSERT_TRUE(intake.init(h.app()).ok());
        EXPECT_EQ(body_text(*h.invoke_over_scheme("plugin:deep-link|get_current", "{}")), "null");
        ASSERT_TRUE(h.driver()
                        .on_main([&](auto&) {
                          intake.deliver_open_urls(h.app(), {"tenquill://a", "tenquill://b"});
                        })
                        .ok());
        EXPECT_EQ(body_text(*h.invoke_over_scheme("plugin:deep-link|get_current", "{}")),
                  R"(["tenquill://a","tenquill://b"])");
        EXPECT_EQ(body_text(*h.invoke_over_scheme("plugin:deep-link|get_current", "{}")),
                  R"(["tenquill://a","tenquill://b"])");

        struct Case {
          const char* command;
          const char* body;
          const char* reply;
        };
        const Case cases[] = {
            {"plugin:deep-link|register", R"({"protocol":"tenquill"})", "\"unsupported platform\""},
            {"plugin:deep-link|unregister", R"({"protocol":"tenquill"})", "\"unsupported platform\""},
            {"plugin:deep-link|is_registered", R"({"protocol":"tenquill"})", "\"unsupported platform\""},
            {"plugin:deep-link|register", "{}", "\"command register missing required key protocol\""},
            {"plugin:deep-link|register", R"({"protocol":7})", "\"invalid args `protocol` for command `register`: "},
            {"plugin:deep-link|open", "{}", "\"Command open not found\""},
        };
        for (const auto& c : cases) {
          auto reply = body_text(*h.invoke_over_scheme(c.command, c.body));
          EXPECT_EQ(reply.substr(0, std::strlen(c.reply)), c.reply) << c.command << " " << c.body << ": " << reply;
        }
      },
      {&intake});
}

// On a freedesktop desktop the shell registers its own schemes at run time, and a
// running shell receives links as second launches.
TEST(DeepLinkCommands, on_freedesktop_the_shell_registers_its_own_schemes_and_leaves_other_handlers_alone) {
  BridgeHarness harness;
  // Must come before `run`, so that the services start on the desktop under test.
  harness.platform().set_desktop(platform::headless::HeadlessDesktop::freedesktop);
  services::DeepLinkService intake;
  harness.run(
      [&intake](BridgeHarness& h) {
        ASSERT_TRUE(intake.init(h.app()).ok());
        // A reference to the desktop's own table, not a copy: the test sees what the shell
        // registers and can put another program's entry in its place.
        auto& table = h.platform().services().scheme_handlers;
        auto call = [&h](const char* command, const char* body) {
          return body_text(*h.invoke_over_scheme(command, body));
        };
        // The shell registers the running executable, which here is the test binary, so the
        // expected path is looked up at run time.
        const std::string self = *support::executable_path();

        // Start-up: an unhandled scheme becomes the shell's; a handled one stays.
        ASSERT_TRUE(intake.register_configured_schemes().ok());
        ASSERT_TRUE(table.handler("tenquill"));
        EXPECT_EQ(table.handler("tenquill")->program, self);
        EXPECT_EQ(table.handler("tenquill")->identifier, "app.tenquill.desktop");
        const platform::SchemeHandlerProgram other{"org.example.Other", "other", "/usr/bin/other"};
        table.set_handler("tenquill", other);
        // Succeeds although it changes nothing: a scheme that already has a handler is not an
        // error at start-up.
        ASSERT_TRUE(intake.register_configured_schemes().ok());
        EXPECT_EQ(table.handler("tenquill")->program, "/usr/bin/other");

        // On request: the page's commands act on the desktop's table.
        EXPECT_EQ(call("plugin:deep-link|is_registered", R"({"protocol":"tenquill"})"), "false");
        // Unlike start-up, an explicit request replaces the other program's entry. The upper-case
        // name ends up under "tenquill", so the scheme's case does not matter.
        EXPECT_EQ(call("plugin:deep-link|register", R"({"protocol":"TENQUILL"})"), "null");
        EXPECT_EQ(table.handler("tenquill")->program, self);
        EXPECT_EQ(call("plugin:deep-link|is_registered", R"({"protocol":"tenquill"})"), "true");
        EXPECT_EQ(call("plugin:deep-link|unregister", R"({"protocol":"tenquill"})"), "null");
        EXPECT_FALSE(table.handler("tenquill"));
        EXPECT_EQ(call("plugin:deep-link|is_registered", R"({"protocol":"tenquill"})"), "false");
        // Neither scheme may be claimed by a page: "https" belongs to other programs, and
        // "tenquill-shell" is the one the shell serves its page assets on.
        for (const char* foreign : {R"({"protocol":"https"})", R"({"protocol":"tenquill-shell"})"}) {
          std::string scheme = support::parse_json(foreign)->at("protocol").get<std::string>();
          EXPECT_EQ(call("plugin:deep-link|register", foreign),
                    "\"the scheme `" + scheme + "` is not one of the shell's URL schemes\"");
          EXPECT_FALSE(table.handler(scheme));
        }
        EXPECT_EQ(call("plugin:deep-link|register", "{}"), "\"command register missing required key protocol\"");
      },
      {&intake});
}

TEST(DeepLinks, on_freedesktop_a_second_launchs_links_are_one_delivery_that_skips_the_open_urls_handlers) {
  for (auto desktop : {platform::headless::HeadlessDesktop::freedesktop, platform::headless::HeadlessDesktop::macos}) {
    const bool freedesktop = desktop == platform::headless::HeadlessDesktop::freedesktop;
    BridgeHarness harness;
    harness.platform().set_desktop(desktop);
    services::DeepLinkService intake;
    harness.run(
        [&](BridgeHarness& h) {
          ASSERT_TRUE(intake.init(h.app()).ok());
          std::vector<std::vector<std::string>> handled;  // main thread
          std::vector<std::string> announced;             // main thread
          ASSERT_TRUE(h.driver()
                          .on_main([&](auto&) {
                            intake.subscribe_open_urls(
                                h.app(), [&](const std::vector<std::string>& urls) { handled.push_back(urls); });
                            h.app().events().listen_native(
                                "deep-link://new-url",
                                [&](const bridge::NativeEvent& event) { announced.push_back(event.payload_json); });
                          })
                          .ok());

          intake.deliver_second_launch(h.app(), {"/usr/bin/tenquill", "tenquill://auth/a b", "--flag",
                                                 "https://example.test/", "TENQUILL://auth/upper"});
          intake.deliver_second_launch(h.app(), {"/usr/bin/tenquill", "--no-links"});
          ASSERT_TRUE(h.driver().sync());
          auto seen = h.driver().on_main([&](auto&) { return std::make_pair(announced, handled); });
          ASSERT_TRUE(seen.ok());
          if (freedesktop) {
            EXPECT_EQ(seen->first, (std::vector<std::string>{R"(["tenquill://auth/a%20b","tenquill://auth/upper"])"}));
            EXPECT_EQ(intake.current_urls(),
                      (std::vector<std::string>{"tenquill://auth/a%20b", "tenquill://auth/upper"}));
          } else {
            EXPECT_TRUE(seen->first.empty());
            EXPECT_FALSE(intake.current_urls().has_value());
          }
          EXPECT_TRUE(seen->second.empty()) << "the relay already handled these links";

          // An open-URLs delivery still reaches the handlers.
          ASSERT_TRUE(h.driver().on_main([&](auto&) { intake.deliver_open_urls(h.app(), {"tenquill://x"}); }).ok());
          auto after = h.driver().on_main([&](auto&) { return handled; });
          EXPECT_EQ(*after, (std::vector<std::vector<std::string>>{{"tenquill://x"}}));
        },
        {&intake});
  }
}
