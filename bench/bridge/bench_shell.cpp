// The shell with one command more, for the channel benchmarks: no granted command lets
// the page make the shell send on a channel at will (the shell sends when a shortcut is
// pressed or a menu item activated), so this binary adds the service `bench` with
// "plugin:bench|channel_burst" and grants it to the hosted application exactly as
// "plugin:app|version" is granted. Everything else is the shell as built: the same
// start-up, bridge, authorization, channels and data queue.
//
// channel_burst { onMessage: channel, kind: "json" | "bytes", size, count } resolves
// with null once it has queued `count` messages of `size` bytes on the channel from a
// worker thread, the thread commands send from.
#include <memory>
#include <string>

#include "bridge/channel.hpp"
#include "bridge/invocation.hpp"
#include "bridge/service.hpp"
#include "config/permission_set.hpp"
#include "lib/run.hpp"

namespace {

using tenquill::bridge::Bytes;
using tenquill::bridge::ChannelDataQueue;
using tenquill::bridge::Invocation;
using tenquill::support::Json;

constexpr const char* kBurstCommand = "plugin:bench|channel_burst";
constexpr const char* kGrantTemplate = "plugin:app|version";

class BenchService final : public tenquill::bridge::Service {
 public:
  explicit BenchService(std::shared_ptr<ChannelDataQueue> queue) : Service("bench"), queue_(std::move(queue)) {}

  bool handle_command(tenquill::bridge::App& app, Invocation& call) override {
    if (call.command != "channel_burst") return false;
    auto handler = tenquill::bridge::argument_value(call, "onMessage", true);
    if (!handler) return call.responder.reject_message(handler.error().message), true;
    auto channel = tenquill::bridge::decode_channel(**handler, call, queue_);
    if (!channel) return call.responder.reject_message(channel.error().message), true;
    auto kind = tenquill::bridge::read_argument<std::string>(call, "kind", true);
    auto size = tenquill::bridge::read_argument<std::size_t>(call, "size", true);
    auto count = tenquill::bridge::read_argument<std::size_t>(call, "count", true);
    if (!kind || !size || !count) return call.responder.reject_message("kind, size and count are required"), true;
    bool json = **kind == "json";
    std::size_t bytes = **size;
    std::size_t messages = **count;
    tenquill::bridge::run_on_workers(app, call,
                                     [channel = std::move(channel).value(), json, bytes, messages](Invocation& job) {
                                       std::string text = "\"" + std::string(bytes < 2 ? 0 : bytes - 2, 'j') + "\"";
                                       for (std::size_t i = 0; i < messages; ++i) {
                                         if (json) {
                                           channel->send_json_text(text);
                                         } else {
                                           channel->send_bytes(Bytes(bytes, 7));
                                         }
                                       }
                                       job.responder.resolve(Json(nullptr));
                                     });
    return true;
  }

 private:
  std::shared_ptr<ChannelDataQueue> queue_;
};

// The compiled-in configuration with the burst command granted like the template.
tenquill::support::Result<tenquill::config::AppConfig> bench_config() {
  auto built = tenquill::config::build_app_config();
  if (!built) return built;
  tenquill::config::AppConfig config = std::move(built).value();
  const tenquill::config::PermissionSet& set = *config.permissions;
  auto allowed = set.allowed_commands();
  auto grant = allowed.find(kGrantTemplate);
  if (grant == allowed.end()) return tenquill::support::Error{std::string(kGrantTemplate) + " is not granted"};
  allowed[kBurstCommand] = grant->second;
  config.permissions = std::make_shared<const tenquill::config::PermissionSet>(
      std::move(allowed), set.denied_commands(), set.command_scopes(), set.global_scopes(), set.has_app_manifest());
  return config;
}

}  // namespace

int main() {
  tenquill::RunSeamsForTesting seams;
  seams.channel_queue = std::make_shared<ChannelDataQueue>();
  seams.build_config = bench_config;
  seams.adjust_services = [queue = seams.channel_queue](auto& services) {
    services.push_back(std::make_unique<BenchService>(queue));
  };
  return tenquill::run_for_testing(std::move(seams));
}
