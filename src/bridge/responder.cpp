#include "bridge/responder.hpp"

#include <atomic>
#include <utility>

#include "bridge/script_template.hpp"

namespace tenquill::bridge {

namespace {
constexpr std::size_t kMaxLiteralJson = 10240;
constexpr std::size_t kMaxParseForm = (std::size_t{1} << 30) - 3;
}  // namespace

struct Responder::State {
  std::atomic<bool> answered{false};
  Deliver deliver;
};

Responder::Responder(Deliver deliver) : state_(std::make_shared<State>()) { state_->deliver = std::move(deliver); }

void Responder::deliver(Reply reply) const {
  // exchange sets the flag and returns its old value in one step, so of two threads replying
  // together just one goes on.
  if (state_->answered.exchange(true)) return;
  state_->deliver(std::move(reply));
}

void Responder::resolve(const support::Json& value) const { resolve_json_text(support::to_json_text(value)); }

void Responder::resolve_json_text(std::string text) const { deliver(Reply{Reply::Kind::json, std::move(text), {}}); }

void Responder::resolve_bytes(Bytes bytes) const { deliver(Reply{Reply::Kind::bytes, {}, std::move(bytes)}); }

void Responder::reject(const support::Json& value) const {
  deliver(Reply{Reply::Kind::error, support::to_json_text(value), {}});
}

bool Responder::answered() const { return state_->answered.load(); }

std::string run_callback_statement(std::uint32_t callback_id, const Reply& reply) {
  static const StatementTemplate kRunCallback("run_callback");
  std::string parse_form;
  std::string_view value = reply.json_text;
  if (reply.kind == Reply::Kind::bytes) {
    parse_form = byte_array_literal(reply.bytes);
    value = parse_form;
  } else {
    bool structured = !value.empty() && (value.front() == '{' || value.front() == '[');
    if (structured && json_needs_parse_form(value, kMaxLiteralJson)) {
      parse_form = json_parse_expression(value);
      if (parse_form.size() <= kMaxParseForm) value = parse_form;
    }
  }
  return kRunCallback.render({{"callback", std::to_string(callback_id)}, {"value", value}});
}

std::string run_callback_function_body(std::uint32_t callback_id) {
  static const StatementTemplate kRunCallback("run_callback_text");
  return kRunCallback.render({{"callback", std::to_string(callback_id)}});
}

std::string reply_channel_answer(std::uint32_t callback_id, const Reply& reply) {
  std::string id = std::to_string(callback_id);
  if (reply.kind == Reply::Kind::bytes) return "[" + id + "," + byte_array_literal(reply.bytes) + ",1]";
  std::string answer;
  answer.reserve(reply.json_text.size() + id.size() + 3);
  answer.append("[").append(id).append(",").append(reply.json_text).append("]");
  return answer;
}

void add_cors_headers(platform::SchemeResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Without this header a script of another origin could not read kResponseHeader.
  response.headers.emplace_back("Access-Control-Expose-Headers", std::string(kResponseHeader));
}

platform::SchemeResponse scheme_response(Reply reply) {
  platform::SchemeResponse response;
  response.status = 200;
  bool ok = reply.kind != Reply::Kind::error;
  response.headers.emplace_back(std::string(kResponseHeader), ok ? "ok" : "error");
  if (reply.kind == Reply::Kind::bytes) {
    response.headers.emplace_back("Content-Type", "application/octet-stream");
    response.body = std::move(reply.bytes);  // the answer's bytes are not copied
  } else {
    response.headers.emplace_back("Content-Type", "application/json");
    response.body.assign(reply.json_text.begin(), reply.json_text.end());
  }
  add_cors_headers(response);
  return response;
}

}  // namespace tenquill::bridge
