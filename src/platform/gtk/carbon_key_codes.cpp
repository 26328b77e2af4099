#include "platform/gtk/carbon_key_codes.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace tenquill::platform::gtk {
namespace {

// Carbon's kVK_* codes and their keysyms. The code is a key position, so the keysym is
// the one printed on that key of a US layout (unshifted).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 116> kKeys{{
    // letters
    {0x00, XK_a}, {0x0B, XK_b}, {0x08, XK_c}, {0x02, XK_d}, {0x0E, XK_e}, {0x03, XK_f}, {0x05, XK_g},
    {0x04, XK_h}, {0x22, XK_i}, {0x26, XK_j}, {0x28, XK_k}, {0x25, XK_l}, {0x2E, XK_m}, {0x2D, XK_n},
    {0x1F, XK_o}, {0x23, XK_p}, {0x0C, XK_q}, {0x0F, XK_r}, {0x01, XK_s}, {0x11, XK_t}, {0x20, XK_u},
    {0x09, XK_v}, {0x0D, XK_w}, {0x07, XK_x}, {0x10, XK_y}, {0x06, XK_z},
    // digits of the main block
    {0x1D, XK_0}, {0x12, XK_1}, {0x13, XK_2}, {0x14, XK_3}, {0x15, XK_4}, {0x17, XK_5}, {0x16, XK_6},
    {0x1A, XK_7}, {0x1C, XK_8}, {0x19, XK_9},
    // punctuation
    {0x18, XK_equal}, {0x1B, XK_minus}, {0x1E, XK_bracketright}, {0x21, XK_bracketleft}, {0x27, XK_apostrophe},
    {0x29, XK_semicolon}, {0x2A, XK_backslash}, {0x2B, XK_comma}, {0x2C, XK_slash}, {0x2F, XK_period},
    {0x32, XK_grave},
    // editing and whitespace
    {0x24, XK_Return}, {0x30, XK_Tab}, {0x31, XK_space}, {0x33, XK_BackSpace}, {0x35, XK_Escape},
    {0x75, XK_Delete},
    // modifiers as keys
    {0x37, XK_Super_L}, {0x36, XK_Super_R}, {0x38, XK_Shift_L}, {0x3C, XK_Shift_R}, {0x39, XK_Caps_Lock},
    {0x3A, XK_Alt_L}, {0x3D, XK_Alt_R}, {0x3B, XK_Control_L}, {0x3E, XK_Control_R},
    // function keys
    {0x7A, XK_F1}, {0x78, XK_F2}, {0x63, XK_F3}, {0x76, XK_F4}, {0x60, XK_F5}, {0x61, XK_F6}, {0x62, XK_F7},
    {0x64, XK_F8}, {0x65, XK_F9}, {0x6D, XK_F10}, {0x67, XK_F11}, {0x6F, XK_F12}, {0x69, XK_F13},
    {0x6B, XK_F14}, {0x71, XK_F15}, {0x6A, XK_F16}, {0x40, XK_F17}, {0x4F, XK_F18}, {0x50, XK_F19},
    {0x5A, XK_F20},
    // navigation; Help sits where a PC keyboard has Insert
    {0x72, XK_Insert}, {0x73, XK_Home}, {0x77, XK_End}, {0x74, XK_Page_Up}, {0x79, XK_Page_Down},
    {0x7B, XK_Left}, {0x7C, XK_Right}, {0x7D, XK_Down}, {0x7E, XK_Up},
    // keypad; Clear sits where a PC keypad has Num Lock
    {0x52, XK_KP_0}, {0x53, XK_KP_1}, {0x54, XK_KP_2}, {0x55, XK_KP_3}, {0x56, XK_KP_4}, {0x57, XK_KP_5},
    {0x58, XK_KP_6}, {0x59, XK_KP_7}, {0x5B, XK_KP_8}, {0x5C, XK_KP_9}, {0x41, XK_KP_Decimal},
    {0x43, XK_KP_Multiply}, {0x45, XK_KP_Add}, {0x4E, XK_KP_Subtract}, {0x4B, XK_KP_Divide},
    {0x4C, XK_KP_Enter}, {0x51, XK_KP_Equal}, {0x47, XK_Num_Lock},
    // volume
    {0x48, XF86XK_AudioRaiseVolume}, {0x49, XF86XK_AudioLowerVolume}, {0x4A, XF86XK_AudioMute},
    // ISO and JIS extras
    {0x0A, XK_section}, {0x5D, XK_yen}, {0x5E, XK_underscore}, {0x5F, XK_KP_Separator},
}};

}  // namespace

std::optional<std::uint32_t> keysym_for_carbon_key(std::uint32_t virtual_key_code) {
  for (const auto& [code, keysym] : kKeys) {
    if (code == virtual_key_code) return keysym;
  }
  return std::nullopt;
}

}  // namespace tenquill::platform::gtk
