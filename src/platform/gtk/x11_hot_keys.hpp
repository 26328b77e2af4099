// System-wide hot keys on X11: each registration grabs its key on the root window
// (with the Lock and NumLock variants, so that those states do not hide the key), and
// a GDK event filter hands presses and releases to the handler on the main thread.
//
// A key is a physical position: the X keycode is the key's evdev code plus 8, whatever
// the layout, so a shortcut answers the same key on QWERTY, AZERTY or a Cyrillic
// layout and never fails for lack of a Latin letter. The modifiers are the X modifier
// bits the current mapping gives Alt, Super and Num Lock; when the keyboard mapping
// changes every grab is made again with the new bits.
//
// Media keys are grabbed only for the media shortcuts the service selects, each with
// its own modifiers, so that every other media key stays with the user's music player.
//
// A grab another client already holds fails with BadAccess, which a GDK error trap
// catches during a synchronous round trip; the registration is then answered at once
// as taken. A session without an X11 display (Wayland alone, or no display at all) has
// no global key grabs: `available` says so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gdk/gdk.h>

#include "platform/main_loop.hpp"
#include "platform/os_services.hpp"

typedef struct _XDisplay Display;

namespace tenquill::platform::gtk {

// What the toolkit opened as its display.
enum class DisplayKind { none, x11, other };

// Why a session offers no global key grabs, for `available`: the display the toolkit
// opened and the session's DISPLAY and WAYLAND_DISPLAY (null or empty when unset).
// For example "global shortcuts need an X11 session (WAYLAND_DISPLAY is set, no DISPLAY)".
// Empty for an X11 display. Pure.
std::string missing_x11_reason(DisplayKind kind, const char* display, const char* wayland_display);

// The X modifier bits of the modifiers whose bit the keyboard mapping chooses. The
// defaults are the usual ones: Alt on Mod1, Num Lock on Mod2, Super on Mod4.
struct ModifierMasks {
  unsigned alt = 1u << 3;
  unsigned num_lock = 1u << 4;
  unsigned super = 1u << 6;
};

// The Shift, Control, Alt and Super of an X modifier state as a modifier set. Pure.
Modifiers modifiers_for_x_state(unsigned state, const ModifierMasks& masks);

// Main thread only.
class X11HotKeys final : public HotKeys {
 public:
  explicit X11HotKeys(MainLoop& loop);
  ~X11HotKeys() override;

  // The reason of `missing_x11_reason` when the toolkit's display is not X11.
  support::Status available() const override;
  // Grabs and answers at once: invalid without a display or for a key the server does
  // not have, taken when this shell or another client holds the keys already.
  void request_hot_key(const HotKeyRequest& request, Answer answer) override;
  // Error: "no hot key holds this identifier".
  support::Status unregister_hot_key(std::uint32_t id) override;
  void set_handler(Handler handler) override { handler_ = std::move(handler); }
  // The tap grabs nothing by itself: `select_media_keys` says which keys it takes, so
  // its handler's decision is dropped. Errors: the reason of `available`.
  support::Status start_media_key_tap(MediaHandler handler) override;
  void stop_media_key_tap() override;
  // Error: "another program holds the media key {}" for a chord another client grabbed.
  support::Status select_media_keys(const std::vector<KeyChord>& chords) override;

 private:
  struct Grab {
    unsigned keycode = 0;
    Modifiers modifiers = 0;
  };
  struct MediaGrab {
    KeyChord chord;
    Grab grab;
  };
  // A grabbed key held down now: a hot key, or a media key with the modifiers of its
  // press (its release carries them too, so that it reaches the same shortcut).
  struct HeldKey {
    std::optional<std::uint32_t> id;
    std::optional<KeyChord> media;
  };
  // What a task posted to the loop holds instead of `this`: it expires with the object.
  struct Link {
    X11HotKeys* keys = nullptr;
  };

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  static void on_keys_changed(GdkKeymap* keymap, gpointer self);
  GdkFilterReturn on_key(bool press, unsigned keycode, unsigned state);
  void deliver(const HeldKey& key, HotKeyState state);
  void regrab_all();
  // The X keycode of an evdev code; none outside the server's keycode range.
  std::optional<unsigned> x_keycode(std::uint32_t evdev_code) const;
  unsigned x_modifiers(Modifiers modifiers) const;
  // Grabs every lock variant; false with nothing left grabbed when any is refused.
  bool grab(const Grab& grab);
  void ungrab(const Grab& grab);
  bool matches(const Grab& grab, unsigned keycode, unsigned state) const;

  MainLoop& loop_;
  GdkDisplay* gdk_display_ = nullptr;
  Display* display_ = nullptr;  // none when the display is not X11
  std::string missing_reason_;  // why, when there is none
  unsigned long root_ = 0;
  bool filter_installed_ = false;
  gulong keys_changed_handler_ = 0;
  ModifierMasks masks_;
  std::map<std::uint32_t, Grab> registrations_;  // by identifier
  std::vector<MediaGrab> media_grabs_;           // the selected media keys
  Handler handler_;
  MediaHandler media_handler_;        // set while tapping
  std::map<unsigned, HeldKey> held_;  // by key code
  std::shared_ptr<Link> link_ = std::make_shared<Link>(Link{this});
};

}  // namespace tenquill::platform::gtk
