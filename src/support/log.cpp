/*
 * Filters messages against a threshold taken from the environment and writes the ones that pass to
 * standard error as whole, prefixed lines.
 */
#include "support/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tenquill::support {

LogLevel parse_log_level(const char* value) {
  if (value != nullptr && std::string_view(value) == "debug") return LogLevel::debug;
  return LogLevel::error;
}

LogLevel log_level() {
  static const LogLevel level = parse_log_level(std::getenv("TENQUILL_LOG"));
  return level;
}

void log(LogLevel level, std::string_view message) {
  // Levels compare by number: at the default error (0), a debug message (1) stops here before its
  // text is built.
  if (static_cast<int>(level) > static_cast<int>(log_level())) return;
  static std::mutex mutex;  // keeps lines from interleaving
  std::string line = level == LogLevel::error ? "[tenquill error] " : "[tenquill debug] ";
  line.append(message);
  line.push_back('\n');
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tenquill::support
