// The one-shot answer to a bridge call. Copies share one state: the first reply wins
// and later ones are ignored, so a call is answered exactly once. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "bridge/request.hpp"
#include "support/json.hpp"

namespace tenquill::bridge {

struct Reply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string json_text;  // json and error replies
  Bytes bytes;            // bytes replies
};

class Responder {
 public:
  using Deliver = std::function<void(Reply)>;
  explicit Responder(Deliver deliver);

  void resolve(const support::Json& value) const;
  void resolve_json_text(std::string text) const;
  void resolve_bytes(Bytes bytes) const;
  void reject(const support::Json& value) const;
  // Rejects with a JSON string holding `message`.
  void reject_message(const std::string& message) const { reject(support::Json(message)); }
  bool answered() const;

 private:
  void deliver(Reply reply) const;
  struct State;
  std::shared_ptr<State> state_;
};

// The statement that hands a reply to the page's handler on the message channel.
// Large JSON objects and arrays travel through `JSON.parse` of a string literal.
std::string run_callback_statement(std::uint32_t callback_id, const Reply& reply);
// JSON replies longer than this reach the page's handler on the message channel as a
// string value, the argument of a function (run_callback_function_body), instead.
inline constexpr std::size_t kMaxStatementReply = 10240;
// The same as the body of a function of one argument, `value`, the reply's JSON text,
// which the page parses.
std::string run_callback_function_body(std::uint32_t callback_id);
inline constexpr const char* kReplyValueArgument = "value";

// A reply as the answer on the reply channel: the JSON text of [identifier, value], and
// for bytes [identifier, numbers, 1], which the page turns back into an ArrayBuffer.
std::string reply_channel_answer(std::uint32_t callback_id, const Reply& reply);

// A reply as the scheme transport's response.
platform::SchemeResponse scheme_response(Reply reply);

// Adds the headers every response of the "ipc" scheme carries.
void add_cors_headers(platform::SchemeResponse& response);

}  // namespace tenquill::bridge
