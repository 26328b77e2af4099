// Sparse logging to standard error. The level comes from TENQUILL_LOG ("error" or
// "debug"), read once; the default is error. Thread-safe.
#pragma once

#include <string_view>

namespace tenquill::support {

enum class LogLevel { error = 0, debug = 1 };

LogLevel log_level();
void log(LogLevel level, std::string_view message);
inline void log_error(std::string_view message) { log(LogLevel::error, message); }
inline void log_debug(std::string_view message) { log(LogLevel::debug, message); }

// Parses a TENQUILL_LOG value; anything unknown means error.
LogLevel parse_log_level(const char* value);

}  // namespace tenquill::support
