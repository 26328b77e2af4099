// System-wide hot keys on X11: each registration grabs its key on the root window
// (with the Lock and NumLock variants, so that those states do not hide the key), and
// a GDK event filter hands presses and releases to the handler on the main thread.
// Media keys are the XF86 media keysyms, grabbed the same way with every combination
// of Shift, Control, Alt and Super, and reported as the system-defined events the
// shortcut service decodes.
//
// A grab another client already holds fails with BadAccess, which the X error handler
// catches during a synchronous round trip; the registration then answers the status
// Carbon gives for a hot key that exists already. A session without an X11 display
// (Wayland alone, or no display at all) has no global key grabs: `available` says so.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"

typedef struct _XDisplay Display;

namespace tenquill::platform::gtk {

// Carbon's statuses, kept so that every backend refuses the same way.
inline constexpr int kHotKeyExistsStatus = -9878;    // eventHotKeyExistsErr
inline constexpr int kHotKeyInvalidStatus = -9879;   // eventHotKeyInvalidErr
inline constexpr int kHotKeyParameterStatus = -50;   // paramErr

// What the toolkit opened as its display.
enum class DisplayKind { none, x11, other };

// Why a session offers no global key grabs, for `available`: the display the toolkit
// opened and the session's DISPLAY and WAYLAND_DISPLAY (null or empty when unset).
// For example "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)".
// Empty for an X11 display. Pure.
std::string missing_x11_reason(DisplayKind kind, const char* display, const char* wayland_display);

// The kEventFlag* bits of the Shift, Control, Alt (Mod1) and Super (Mod4) bits of an X
// modifier state. Pure.
std::uint64_t event_flags_for_x_state(unsigned state);

// Main thread only.
class X11HotKeys final : public HotKeys {
 public:
  explicit X11HotKeys(MainLoop& loop);
  ~X11HotKeys() override;

  // The reason of `missing_x11_reason` when the toolkit's display is not X11.
  support::Status available() const override;
  int register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) override;
  int unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override { handler_ = std::move(handler); }
  // Both taps grab the five media keys (play/pause, next, previous, fast-forward,
  // rewind) with every modifier combination. Errors: the reason of `available`, and
  // "no media key could be grabbed" when the keyboard has none of them or other
  // clients hold them all.
  support::Status start_media_key_tap(MediaHandler handler) override;
  support::Status start_system_event_tap(SystemEventHandler handler) override;
  void stop_media_key_tap() override;

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X masks
  };
  struct Registration {
    std::uint32_t virtual_key_code = 0;
    std::uint32_t carbon_modifiers = 0;
    Grab grab;
  };
  // A grabbed key held down now: a hot key, or a media key with the modifier flags
  // of its press (its release carries them too, so that it reaches the same shortcut).
  struct HeldKey {
    std::optional<std::uint32_t> id;
    std::optional<MediaKey> media_key;
    std::uint64_t flags = 0;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  GdkFilterReturn on_key(bool press, unsigned keycode, unsigned state);
  void deliver(const HeldKey& key, HotKeyState state);
  // Grabs every lock variant; false with nothing left grabbed when any is refused.
  bool grab(const Grab& grab);
  void ungrab(const Grab& grab);
  std::vector<unsigned> lock_variants() const;

  MainLoop& loop_;
  Display* display_ = nullptr;  // none when the display is not X11
  std::string missing_reason_;  // why, when there is none
  unsigned long root_ = 0;
  bool filter_installed_ = false;
  std::map<std::uint32_t, Registration> registrations_;  // by identifier
  std::map<unsigned, MediaKey> media_keys_;              // by key code, while tapping
  std::vector<Grab> media_grabs_;                        // what the tap holds
  Handler handler_;
  SystemEventHandler system_handler_;  // set while tapping
  std::map<unsigned, HeldKey> held_;   // by key code
};

}  // namespace tenquill::platform::gtk
