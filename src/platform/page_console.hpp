// The page's console on a developer build's standard error. The console relay
// (resources/scripts/console_relay.js) posts one JSON object per console call,
// uncaught error or unhandled rejection:
//
//   {"kind": "console" | "error" | "rejection", "level": "log" | "info" | "warn" |
//    "error" | "debug", "text": "...", "source": "https://...", "line": 12, "column": 5}
//
// (`level` only for "console"; `source`, `line` and `column` when known). It becomes
// one line for the terminal: "[page console.log] text (source:12:5)". The page writes
// those messages, so everything is bounded and no control character reaches the
// terminal. Any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tenquill::platform {

// A post longer than this is dropped unread; a text is cut to kMaxConsoleText bytes
// and a source to kMaxConsoleSource.
inline constexpr std::size_t kMaxConsolePost = 64 * 1024;
inline constexpr std::size_t kMaxConsoleText = 8 * 1024;
inline constexpr std::size_t kMaxConsoleSource = 1024;

// The line to print, without its line break; none for a post that is not the relay's.
std::optional<std::string> page_console_line(std::string_view posted);

}  // namespace tenquill::platform
