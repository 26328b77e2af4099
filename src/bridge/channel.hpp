// Channels: a command keeps sending numbered messages to a page handler after its one
// reply. Small messages are evaluated in the page; large JSON ones reach it as the
// string argument of a function it calls, and large byte ones are parked here and
// fetched by the page over the scheme transport. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/command_table.hpp"
#include "bridge/invocation.hpp"
#include "bridge/responder.hpp"
#include "bridge/service.hpp"
#include "config/authorization.hpp"
#include "platform/window.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tenquill::bridge {

inline constexpr std::string_view kChannelService = "__TENQUILL_CHANNEL__";
using config::kChannelFetchCommand;
inline constexpr std::string_view kChannelIdHeader = "Tenquill-Channel-Id";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::size_t kMaxDirectJson = 8192;  // shorter JSON texts are written into a statement
inline constexpr std::size_t kMaxDirectBytes = 1024;
inline constexpr const char* kChannelMessageArgument = "message";  // of a large JSON message's function

// The page a channel belongs to: its web view's label and the serialized origin of
// the caller that passed the channel.
struct ChannelOwner {
  std::string webview_label;
  std::string origin;
  friend bool operator==(const ChannelOwner&, const ChannelOwner&) = default;
};

// Parked message bodies, by data identifier, each for the page it was sent to. One
// per process.
class ChannelDataQueue {
 public:
  std::uint32_t park(Reply body, ChannelOwner owner);
  // The body parked under `id` for `fetcher`; none when there is no such entry or it
  // was parked for another page, which leaves it in place for its own.
  std::optional<Reply> take(std::uint32_t id, const ChannelOwner& fetcher);
  // Drops every body parked for a page of the web view `webview_label`, whose
  // documents are gone; returns how many.
  std::size_t drop_for(const std::string& webview_label);

 private:
  struct Parked {
    Reply body;
    ChannelOwner owner;
  };
  std::atomic<std::uint32_t> next_id_{0};
  std::mutex mutex_;  // guards parked_
  std::map<std::uint32_t, Parked> parked_;
};

class Channel {
 public:
  // `owner` is the page that passed the channel: messages reach only a page of its
  // origin, never one of another origin that replaced it, and only it may fetch them.
  Channel(std::uint32_t handler_id, std::weak_ptr<platform::WebView> webview, std::shared_ptr<ChannelDataQueue> queue,
          ChannelOwner owner)
      : handler_id_(handler_id), webview_(std::move(webview)), queue_(std::move(queue)), owner_(std::move(owner)) {}

  // Any thread. Evaluation failures (a closed page) are ignored.
  void send_json_text(std::string json_text);
  void send(const support::Json& value) { send_json_text(support::to_json_text(value)); }
  void send_bytes(Bytes bytes);
  void end();

  std::uint32_t handler_id() const { return handler_id_; }

 private:
  void evaluate(std::string statement);

  const std::uint32_t handler_id_;
  const std::weak_ptr<platform::WebView> webview_;
  const std::shared_ptr<ChannelDataQueue> queue_;
  const ChannelOwner owner_;
  std::atomic<std::uint32_t> index_{0};
};

// Decodes a command argument of channel type ("__CHANNEL__:" and a decimal id) for the
// page that made `call`: its web view, and the caller authorization admitted.
support::Result<std::shared_ptr<Channel>> decode_channel(const support::Json& value, const Invocation& call,
                                                         std::shared_ptr<ChannelDataQueue> queue);

// The service of the page's fetch of parked data.
class ChannelService final : public Service {
 public:
  explicit ChannelService(std::shared_ptr<ChannelDataQueue> queue)
      : Service(std::string(kChannelService)), queue_(std::move(queue)) {}
  bool handle_command(App& app, Invocation& call) override;

 private:
  static const CommandTable<ChannelService>& commands();
  std::shared_ptr<ChannelDataQueue> queue_;
};

}  // namespace tenquill::bridge
