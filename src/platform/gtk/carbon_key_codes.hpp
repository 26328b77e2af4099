// Carbon virtual key codes (the hardware positions of a US ANSI keyboard, the form in
// which hot keys are registered on every backend) mapped to X keysyms, so that the
// X11 hot keys can find the key code of the same key in the server's keymap.
#pragma once

#include <cstdint>
#include <optional>

namespace tenquill::platform::gtk {

// The keysym of a Carbon virtual key code; none for codes with no X counterpart
// (the Function key, unassigned codes).
std::optional<std::uint32_t> keysym_for_carbon_key(std::uint32_t virtual_key_code);

}  // namespace tenquill::platform::gtk
