// Accelerator parsing on arbitrary bytes: it never crashes, fails only with one of its
// three texts, and a parsed shortcut's canonical text parses back to the same shortcut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/global_shortcut/accelerator.hpp"

using tenquill::services::parse_accelerator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_accelerator(text);
  if (!parsed) {
    const std::string& message = parsed.error().message;
    bool known = message.rfind("Found empty token while parsing hotkey: ", 0) == 0 ||
                 message.rfind("Invalid hotkey format: \"", 0) == 0 ||
                 message.find("\" is not recognised as a valid key for a hotkey;") != std::string::npos;
    if (!known) std::abort();
    return 0;
  }
  if ((parsed->id >> 16) != parsed->modifiers || (parsed->id & 0xFFFF) != static_cast<std::uint32_t>(parsed->key)) {
    std::abort();
  }
  auto again = parse_accelerator(parsed->canonical_text());
  if (!again || again->id != parsed->id) std::abort();
  return 0;
}
