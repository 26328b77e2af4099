// Feeds arbitrary bytes to the launch message parser and checks its rules: bytes that
// are not UTF-8 are refused; everything else splits into at least one argument; text
// with the separator is exactly what building its parts gives back; text without it
// has an empty working directory and one empty argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/single_instance/launch_message.hpp"
#include "support/utf8.hpp"

namespace {

constexpr std::string_view kSeparator{"\0\0", 2};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tenquill;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto parsed = services::parse_launch_message(bytes);
  check(parsed.has_value() == support::is_valid_utf8(bytes));

  // Splitting itself takes any bytes.
  services::LaunchMessage message = services::split_launch_message(bytes);
  if (parsed) check(*parsed == message);
  check(!message.arguments.empty());

  if (bytes.find(kSeparator) == std::string_view::npos) {
    check(message.working_directory.empty());
    check(message.arguments == std::vector<std::string>{""});
    return 0;
  }
  check(message.working_directory.find(kSeparator) == std::string::npos);
  // A working directory with a lone NUL is sent empty; every other split rebuilds
  // the very bytes it came from, and splits again to itself.
  if (message.working_directory.find('\0') == std::string::npos) {
    std::string rebuilt = services::build_launch_message(message.working_directory, message.arguments);
    check(rebuilt == bytes);
    check(services::split_launch_message(rebuilt) == message);
  }
  return 0;
}
