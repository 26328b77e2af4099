// Hot keys in the currency of macOS's Carbon hot-key calls: the virtual key code of
// each physical key (its position on a US ANSI keyboard), the Carbon modifier flags,
// and the statuses those calls answer. Data for a macOS backend, kept and tested where
// no such backend is built. Pure.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os_services.hpp"
#include "platform/physical_keys.hpp"

namespace tenquill::platform::macos {

inline constexpr std::uint32_t kCarbonCommand = 0x0100;
inline constexpr std::uint32_t kCarbonShift = 0x0200;
inline constexpr std::uint32_t kCarbonOption = 0x0800;
inline constexpr std::uint32_t kCarbonControl = 0x1000;

inline constexpr int kEventHotKeyExistsErr = -9878;
inline constexpr int kEventHotKeyInvalidErr = -9879;

// The virtual key code of a key; none for keys that have no hot key (F21 and up, the
// media keys, the numpad's rarer keys...): exactly the keys of `has_hot_key`.
std::optional<std::uint32_t> virtual_key_code(KeyCode key);

// Control, Alt, Super (or Meta) and Shift as Carbon modifier flags.
std::uint32_t carbon_modifier_flags(Modifiers modifiers);

// A registration's status as the answer every backend gives: 0 granted, a hot key that
// exists already (here or in another application) taken, an invalid one invalid, any
// other status failed.
HotKeyAnswer answer_for_status(int status);

}  // namespace tenquill::platform::macos
