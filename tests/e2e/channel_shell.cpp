// The tenquill shell, assembled as the shipped binary assembles it, plus three commands
// that only this test program has, granted to the hosted page exactly as
// "plugin:app|version" is:
//
// - "plugin:e2e-channel|stream" streams messages of the sizes around the channel
//   thresholds (JSON texts of 8191 and 8192 bytes, raw bodies of 1023 and 1024 bytes)
//   to the channel in `onMessage`, then ends it, on the worker pool as shipped
//   commands do. No shipped command sends raw messages or ends a channel, so the page
//   side of those needs this.
// - "plugin:e2e-channel|hold_workers" occupies every worker until the line "release"
//   comes on standard input (or for 20 seconds), so that calls a page makes before it
//   navigates are processed after the next page has loaded.
// - "plugin:e2e-channel|bytes" answers `size` bytes (0, 1, 2, …, wrapping at 256) from
//   a worker. The one shipped command that answers with bytes keeps the scheme, so the
//   reply channel's bytes answers need this.
//
// Its bridge takes request bodies of at most kRequestBodyLimit bytes, so that a page
// can cross the limit without hundreds of megabytes.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
constexpr const char* kHoldCommand = "plugin:e2e-channel|hold_workers";
constexpr const char* kBytesCommand = "plugin:e2e-channel|bytes";
constexpr const char* kGrantedLike = "plugin:app|version";
constexpr std::size_t kRequestBodyLimit = std::size_t{1} << 20;

// Opened by the line "release" on standard input, or after 20 seconds.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;  // guarded by mutex_
};

Gate& worker_gate() {
  static Gate gate;
  return gate;
}

class ChannelSizesService final : public bridge::Service {
 public:
  explicit ChannelSizesService(std::shared_ptr<bridge::ChannelDataQueue> queue)
      : Service("e2e-channel"), queue_(std::move(queue)) {}

  bool handle_command(bridge::App& app, bridge::Invocation& call) override {
    if (call.command == "hold_workers") {
      hold_workers(app);
      call.responder.resolve(nullptr);
      return true;
    }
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
    bridge::run_on_workers(app, call, [this](bridge::Invocation& job) { stream(job); });
    return true;
  }

 private:
  void stream(bridge::Invocation& call) {
    auto value = bridge::argument_value(call, "onMessage", true);
    if (!value) return call.responder.reject_message(value.error().message);
    auto channel = bridge::decode_channel(**value, call, queue_);
    if (!channel) {
      return call.responder.reject_message(
          bridge::invalid_args_text("onMessage", call.command, channel.error().message));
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
  }

  // Every worker gets a job that waits for the gate, so whatever is posted after these
  // runs only once it opens.
  static void hold_workers(bridge::App& app) {
    for (std::size_t i = 0; i < app.workers().thread_count(); ++i) {
      if (!app.workers().post([] { worker_gate().wait(); })) return;
    }
  }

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
  allowed[kHoldCommand] = like->second;
  allowed[kBytesCommand] = like->second;
  record.permissions = std::make_shared<const config::PermissionSet>(std::move(allowed), shipped.denied_commands(),
                                                                     shipped.command_scopes(), shipped.global_scopes(),
                                                                     shipped.has_app_manifest());
  return record;
}

}  // namespace

int main() {
  // Read with read(2), not through stdin's FILE: a second launch flushes every stream
  // as it ends, which would wait for the lock a reader blocked in the stream holds.
  std::thread([] {
    std::string text;
    char chunk[256];
    for (ssize_t got; (got = ::read(STDIN_FILENO, chunk, sizeof chunk)) > 0;) {
      text.append(chunk, static_cast<std::size_t>(got));
      if (text.find("release\n") != std::string::npos) worker_gate().open();
    }
  }).detach();
  RunSeamsForTesting seams;
  seams.channel_queue = std::make_shared<bridge::ChannelDataQueue>();
  seams.request_body_limit = kRequestBodyLimit;
  seams.build_config = config_with_stream_grant;
  seams.adjust_services = [queue = seams.channel_queue](std::vector<std::unique_ptr<bridge::Service>>& services) {
    services.push_back(std::make_unique<ChannelSizesService>(queue));
  };
  return run_for_testing(std::move(seams));
}
