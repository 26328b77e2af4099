// System-wide hot keys on X11: each registration grabs its key on the root window
// (with the Lock and NumLock variants, so that those states do not hide the key), and
// a GDK event filter hands presses and releases to the handler on the main thread.
// Media keys are the XF86 media keysyms, grabbed the same way with no modifiers.
//
// A grab another client already holds fails with BadAccess, which the X error handler
// catches during a synchronous round trip; the registration then answers the status
// Carbon gives for a hot key that exists already.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

// Main thread only.
class X11HotKeys final : public HotKeys {
 public:
  explicit X11HotKeys(MainLoop& loop);
  ~X11HotKeys() override;

  int register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) override;
  int unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override { handler_ = std::move(handler); }
  // Errors: "global keys need an X11 display", "no media key could be grabbed".
  support::Status start_media_key_tap(MediaHandler handler) override;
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
  struct ActiveKey {
    unsigned keycode = 0;
    std::optional<std::uint32_t> id;        // a hot key
    std::optional<MediaKey> media_key;      // or a media key
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  GdkFilterReturn on_key(bool press, unsigned keycode, unsigned state);
  // Grabs every lock variant; false with nothing left grabbed when any is refused.
  bool grab(const Grab& grab);
  void ungrab(const Grab& grab);
  std::vector<unsigned> lock_variants() const;

  MainLoop& loop_;
  Display* display_ = nullptr;  // none when the display is not X11
  unsigned long root_ = 0;
  bool filter_installed_ = false;
  std::map<std::uint32_t, Registration> registrations_;  // by identifier
  std::map<unsigned, MediaKey> media_keys_;              // by key code, while tapping
  Handler handler_;
  MediaHandler media_handler_;
  std::optional<ActiveKey> active_;  // the grabbed key held down now
};

}  // namespace tenquill::platform::gtk
