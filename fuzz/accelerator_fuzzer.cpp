// Accelerator parsing on arbitrary bytes: it never crashes, fails only with one of its
// three texts, and a parsed shortcut's canonical text parses back to the same shortcut,
// whichever modifier "CommandOrControl" stands for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/global_shortcut/accelerator.hpp"

using tenquill::services::parse_accelerator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The input's first byte picks the platform's primary modifier.
  auto primary = size > 0 && (data[0] & 1) != 0 ? tenquill::platform::PrimaryModifier::command
                                                : tenquill::platform::PrimaryModifier::control;
  auto parsed = parse_accelerator(text, primary);
  if (!parsed) {
    const std::string& message = parsed.error().message;
    bool known = message.rfind("Found empty token while parsing hotkey: ", 0) == 0 ||
                 message.rfind("Invalid hotkey format: \"", 0) == 0 ||
                 message.find("\" is not recognised as a valid key for a hotkey: ") != std::string::npos;
    if (!known) std::abort();
    return 0;
  }
  if ((parsed->id >> 16) != parsed->modifiers || (parsed->id & 0xFFFF) != static_cast<std::uint32_t>(parsed->key)) {
    std::abort();
  }
  auto again = parse_accelerator(parsed->canonical_text(), primary);
  if (!again || again->id != parsed->id) std::abort();
  return 0;
}
