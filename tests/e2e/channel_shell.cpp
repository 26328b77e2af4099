// The tenquill shell, assembled as the shipped binary assembles it, plus two commands
// that only this test program has: "plugin:e2e-channel|stream" streams messages of
// the sizes around the channel thresholds (JSON texts of 8191 and 8192 bytes, raw
// bodies of 1023 and 1024 bytes) to the channel in `onMessage`, then ends it;
// "plugin:e2e-channel|bytes" answers `size` bytes (0, 1, 2, …, wrapping at 256) from a
// worker thread. Both are granted to the hosted page exactly as "plugin:app|version"
// is. No shipped command sends raw messages or ends a channel, and the one shipped
// command that answers with bytes keeps the scheme, so the page side of those needs
// this.
//
// Its bridge takes request bodies of at most kRequestBodyLimit bytes, so that a page
// can cross the limit without hundreds of megabytes.
#include <memory>
#include <string>
#include <vector>

#include "bridge/channel.hpp"
#include "bridge/invocation.hpp"
#include "bridge/service.hpp"
#include "config/app_config.hpp"
#include "config/permission_set.hpp"
#include "lib/run.hpp"

namespace {

using namespace tenquill;

constexpr const char* kStreamCommand = "plugin:e2e-channel|stream";
constexpr const char* kBytesCommand = "plugin:e2e-channel|bytes";
constexpr const char* kGrantedLike = "plugin:app|version";
constexpr std::size_t kRequestBodyLimit = std::size_t{1} << 20;

class ChannelSizesService final : public bridge::Service {
 public:
  explicit ChannelSizesService(std::shared_ptr<bridge::ChannelDataQueue> queue)
      : Service("e2e-channel"), queue_(std::move(queue)) {}

  bool handle_command(bridge::App& app, bridge::Invocation& call) override {
    if (call.command == "bytes") {
      auto size = bridge::read_argument<std::size_t>(call, "size", true);
      if (!size) return call.responder.reject_message(size.error().message), true;
      bridge::run_on_workers(app, call, [size = **size](bridge::Invocation& job) {
        bridge::Bytes bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i & 0xff);
        job.responder.resolve_bytes(std::move(bytes));
      });
      return true;
    }
    if (call.command != "stream") return false;
    auto value = bridge::argument_value(call, "onMessage", true);
    if (!value) return call.responder.reject_message(value.error().message), true;
    auto channel = bridge::decode_channel(**value, call.webview, queue_);
    if (!channel) {
      call.responder.reject_message(bridge::invalid_args_text("onMessage", call.command, channel.error().message));
      return true;
    }
    // A JSON string of `size` bytes: the quotes and size - 2 letters.
    for (std::size_t size : {std::size_t{8191}, std::size_t{8192}}) {
      (*channel)->send_json_text("\"" + std::string(size - 2, size == 8191 ? 'a' : 'b') + "\"");
    }
    for (std::size_t size : {std::size_t{1023}, std::size_t{1024}}) {
      bridge::Bytes bytes(size);
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + size) & 0xff);
      (*channel)->send_bytes(std::move(bytes));
    }
    (*channel)->end();
    call.responder.resolve(nullptr);
    return true;
  }

 private:
  std::shared_ptr<bridge::ChannelDataQueue> queue_;
};

// The shipped record, with the stream command granted like kGrantedLike.
support::Result<config::AppConfig> config_with_stream_grant() {
  auto built = config::build_app_config();
  if (!built) return built;
  config::AppConfig record = std::move(built).value();
  const config::PermissionSet& shipped = *record.permissions;
  auto allowed = shipped.allowed_commands();
  auto like = allowed.find(kGrantedLike);
  if (like == allowed.end()) return support::Error{std::string(kGrantedLike) + " is not granted"};
  allowed[kStreamCommand] = like->second;
  allowed[kBytesCommand] = like->second;
  record.permissions = std::make_shared<const config::PermissionSet>(
      std::move(allowed), shipped.denied_commands(), shipped.command_scopes(), shipped.global_scopes(),
      shipped.has_app_manifest());
  return record;
}

}  // namespace

int main() {
  RunSeamsForTesting seams;
  seams.channel_queue = std::make_shared<bridge::ChannelDataQueue>();
  seams.request_body_limit = kRequestBodyLimit;
  seams.build_config = config_with_stream_grant;
  seams.adjust_services = [queue = seams.channel_queue](std::vector<std::unique_ptr<bridge::Service>>& services) {
    services.push_back(std::make_unique<ChannelSizesService>(queue));
  };
  return run_for_testing(std::move(seams));
}
