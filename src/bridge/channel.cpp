#include "bridge/channel.hpp"

#include "bridge/script_template.hpp"

namespace tenquill::bridge {

// The atomic counter hands out ids without the lock, which guards only the map.
std::uint32_t ChannelDataQueue::park(Reply body, ChannelOwner owner) {
  std::uint32_t id = next_id_.fetch_add(1);
  std::lock_guard lock(mutex_);
  parked_[id] = Parked{std::move(body), std::move(owner)};
  return id;
}

std::size_t ChannelDataQueue::drop_for(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  return std::erase_if(parked_, [&](const auto& entry) { return entry.second.owner.webview_label == webview_label; });
}

std::optional<Reply> ChannelDataQueue::take(std::uint32_t id, const ChannelOwner& fetcher) {
  std::lock_guard lock(mutex_);
  auto found = parked_.find(id);
  // An unknown id and a foreign owner look the same to the caller, and a foreign fetch leaves the
  // entry for its owner.
  if (found == parked_.end() || !(found->second.owner == fetcher)) return std::nullopt;
  Reply body = std::move(found->second.body);
  // Erasing makes a body single-use: a second fetch with the same id finds nothing.
  parked_.erase(found);
  return body;
}

void Channel::evaluate(std::string statement) {
  if (auto webview = webview_.lock()) {
    // A closed page is not an error here.
    support::drop_result(webview->evaluate_script_in_origin(std::move(statement), owner_.origin));
  }
}

namespace {

std::string fetch_statement(std::uint32_t handler, std::uint32_t data_id, std::uint32_t index) {
  static const StatementTemplate kFetch("channel_fetch");
  return kFetch.render({{"command", kChannelFetchCommand},
                        {"header", kChannelIdHeader},
                        {"data_id", std::to_string(data_id)},
                        {"callback", std::to_string(handler)},
                        {"index", std::to_string(index)}});
}

}  // namespace

void Channel::send_json_text(std::string json_text) {
  std::uint32_t index = index_.fetch_add(1);
  if (json_text.size() < kMaxDirectJson) {
    static const StatementTemplate kMessage("channel_message");
    evaluate(kMessage.render(
        {{"callback", std::to_string(handler_id_)}, {"message", json_text}, {"index", std::to_string(index)}}));
    return;
  }
  static const StatementTemplate kMessageText("channel_message_text");
  if (auto webview = webview_.lock()) {
    support::drop_result(webview->call_function_in_origin(
        kMessageText.render({{"callback", std::to_string(handler_id_)}, {"index", std::to_string(index)}}),
        {{kChannelMessageArgument, std::make_shared<const std::string>(std::move(json_text))}}, owner_.origin));
  }
}

void Channel::send_bytes(Bytes bytes) {
  std::uint32_t index = index_.fetch_add(1);
  // The limit is exclusive here too: 1023 bytes go inline, 1024 are parked.
  if (bytes.size() < kMaxDirectBytes) {
    static const StatementTemplate kBytes("channel_bytes");
    evaluate(kBytes.render({{"callback", std::to_string(handler_id_)},
                            {"bytes", byte_array_literal(bytes)},
                            {"index", std::to_string(index)}}));
    return;
  }
  std::uint32_t data_id = queue_->park(Reply{Reply::Kind::bytes, {}, std::move(bytes)}, owner_);
  evaluate(fetch_statement(handler_id_, data_id, index));
}

void Channel::end() {
  static const StatementTemplate kEnd("channel_end");
  // Reads the counter without advancing it: after messages 0, 1 and 2 the statement carries 3, the
  // number of indices handed out.
  evaluate(kEnd.render({{"callback", std::to_string(handler_id_)}, {"index", std::to_string(index_.load())}}));
}

support::Result<std::shared_ptr<Channel>> decode_channel(const support::Json& value, const Invocation& call,
                                                         std::shared_ptr<ChannelDataQueue> queue) {
  if (!value.is_string()) {
    return support::Error{"invalid channel value `" + support::to_json_text(value) + "`, expected a string in the `" +
                          std::string(kChannelPrefix) + "ID` format"};
  }
  const std::string& text = value.get_ref<const std::string&>();
  if (text.rfind(kChannelPrefix, 0) != 0) return support::Error{"invalid channel string"};
  auto id = parse_u32_decimal(std::string_view(text).substr(kChannelPrefix.size()));
  if (!id) return support::Error{"invalid channel ID"};
  // The caller authorization admitted, not whatever page the view shows by now.
  return std::make_shared<Channel>(*id, call.webview, std::move(queue),
                                   ChannelOwner{call.webview_label, call.request.url.origin()});
}

const CommandTable<ChannelService>& ChannelService::commands() {
  static const CommandTable<ChannelService> table = {
      {"fetch",
       [](ChannelService& s, App&, Invocation& call) -> CommandResult {
         auto header = find_header(call.request.headers, kChannelIdHeader);
         auto id = header ? parse_u32_decimal(*header) : std::nullopt;
         if (!id) return support::Error{"missing channel id header"};
         auto body = s.queue_->take(*id, ChannelOwner{call.webview_label, call.request.url.origin()});
         if (!body) return support::Error{"data not found"};
         if (body->kind == Reply::Kind::bytes) return support::Json::binary(std::move(body->bytes));
         // Parked JSON is sent as the text it was parked as, never parsed again.
         call.responder.resolve_json_text(std::move(body->json_text));
         return answered_by_command();
       }},
  };
  return table;
}

bool ChannelService::handle_command(App& app, Invocation& call) { return commands().dispatch(*this, app, call); }

}  // namespace tenquill::bridge
