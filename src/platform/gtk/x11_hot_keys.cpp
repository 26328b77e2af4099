#include "platform/gtk/x11_hot_keys.hpp"

#include "platform/gtk/carbon_key_codes.hpp"
#include "support/entry_guard.hpp"

#include <cstdlib>
#include <utility>

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would hide support::Status

namespace tenquill::platform::gtk {
namespace {

constexpr unsigned kModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint32_t carbon) {
  unsigned mask = 0;
  if ((carbon & kCarbonShift) != 0) mask |= ShiftMask;
  if ((carbon & kCarbonControl) != 0) mask |= ControlMask;
  if ((carbon & kCarbonOption) != 0) mask |= Mod1Mask;    // Alt
  if ((carbon & kCarbonCommand) != 0) mask |= Mod4Mask;   // Super
  return mask;
}

// The sixteen combinations of the four modifiers, the empty one first.
std::vector<unsigned> modifier_combinations() {
  constexpr unsigned kEach[] = {ShiftMask, ControlMask, Mod1Mask, Mod4Mask};
  std::vector<unsigned> combinations;
  for (unsigned pick = 0; pick < 16; ++pick) {
    unsigned mask = 0;
    for (unsigned bit = 0; bit < 4; ++bit) {
      if ((pick & (1u << bit)) != 0) mask |= kEach[bit];
    }
    combinations.push_back(mask);
  }
  return combinations;
}

// The media keys the tap grabs, as the system numbers their key types.
constexpr std::pair<KeySym, MediaKey> kMediaKeys[] = {
    {XF86XK_AudioPlay, MediaKey::play_pause},     {XF86XK_AudioNext, MediaKey::next_track},
    {XF86XK_AudioPrev, MediaKey::previous_track}, {XF86XK_AudioForward, MediaKey::fast_forward},
    {XF86XK_AudioRewind, MediaKey::rewind},
};

// The X error handler records the error of the request being checked. Installed only
// around a grab and its synchronous round trip, on the main thread.
int grab_error = Success;
int record_error(Display*, XErrorEvent* error) {
  grab_error = error->error_code;
  return 0;
}

DisplayKind display_kind(GdkDisplay* display) {
  if (display == nullptr) return DisplayKind::none;
  return GDK_IS_X11_DISPLAY(display) ? DisplayKind::x11 : DisplayKind::other;
}

}  // namespace

std::string missing_x11_reason(DisplayKind kind, const char* display, const char* wayland_display) {
  if (kind == DisplayKind::x11) return {};
  auto is_set = [](const char* value) { return value != nullptr && *value != '\0'; };
  std::string why;
  if (!is_set(display)) {
    why = is_set(wayland_display) ? "WAYLAND_DISPLAY is set, no DISPLAY" : "no DISPLAY";
  } else if (kind == DisplayKind::other) {
    why = "the display in use is not X11";
  } else {
    why = std::string("cannot open the display ") + display;
  }
  return "global shortcuts need an X11 session (" + why + ")";
}

std::uint64_t event_flags_for_x_state(unsigned state) {
  std::uint64_t flags = 0;
  if ((state & ShiftMask) != 0) flags |= kEventFlagShift;
  if ((state & ControlMask) != 0) flags |= kEventFlagControl;
  if ((state & Mod1Mask) != 0) flags |= kEventFlagOption;
  if ((state & Mod4Mask) != 0) flags |= kEventFlagCommand;
  return flags;
}

X11HotKeys::X11HotKeys(MainLoop& loop) : loop_(loop) {
  GdkDisplay* display = gdk_display_get_default();
  missing_reason_ = missing_x11_reason(display_kind(display), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (!missing_reason_.empty()) return;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);
  // Without it a held key repeats as release and press pairs, each of which would be
  // a press of the shortcut; with it only the press repeats, and `on_key` drops that.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  gdk_window_add_filter(nullptr, support::c_entry<"X11 key event filter", &X11HotKeys::filter>, this);
  filter_installed_ = true;
}

X11HotKeys::~X11HotKeys() {
  if (display_ == nullptr) return;
  for (const auto& [id, registration] : registrations_) ungrab(registration.grab);
  stop_media_key_tap();
  if (filter_installed_) {
    gdk_window_remove_filter(nullptr, support::c_entry<"X11 key event filter", &X11HotKeys::filter>, this);
  }
  XFlush(display_);
}

support::Status X11HotKeys::available() const {
  if (display_ == nullptr) return support::Error{missing_reason_};
  return {};
}

std::vector<unsigned> X11HotKeys::lock_variants() const {
  // Num Lock is whichever modifier holds the Num_Lock key (Mod2 on most layouts).
  unsigned num_lock = Mod2Mask;
  if (XModifierKeymap* map = XGetModifierMapping(display_)) {
    KeyCode num_lock_code = XKeysymToKeycode(display_, XK_Num_Lock);
    for (int modifier = 0; modifier < 8 && num_lock_code != 0; ++modifier) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock_code) num_lock = 1u << modifier;
      }
    }
    XFreeModifiermap(map);
  }
  return {0u, static_cast<unsigned>(LockMask), num_lock, static_cast<unsigned>(LockMask) | num_lock};
}

bool X11HotKeys::grab(const Grab& wanted) {
  XSync(display_, False);  // earlier errors are not this grab's
  grab_error = Success;
  auto* previous = XSetErrorHandler(&record_error);
  for (unsigned variant : lock_variants()) {
    XGrabKey(display_, static_cast<int>(wanted.keycode), wanted.modifiers | variant, root_, False, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (grab_error != Success) {
    ungrab(wanted);  // the variants that did succeed
    return false;
  }
  return true;
}

void X11HotKeys::ungrab(const Grab& grab) {
  XSync(display_, False);
  grab_error = Success;
  auto* previous = XSetErrorHandler(&record_error);  // ungrabbing what we never got is harmless
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_, static_cast<int>(grab.keycode), grab.modifiers | variant, root_);
  }
  XSync(display_, False);
  XSetErrorHandler(previous);
}

int X11HotKeys::register_hot_key(std::uint32_t virtual_key_code, std::uint32_t carbon_modifiers, std::uint32_t id) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (display_ == nullptr) return kHotKeyParameterStatus;
  if (registrations_.count(id) != 0) return kHotKeyExistsStatus;
  for (const auto& [existing, registration] : registrations_) {
    if (registration.virtual_key_code == virtual_key_code && registration.carbon_modifiers == carbon_modifiers) {
      return kHotKeyExistsStatus;
    }
  }
  auto keysym = keysym_for_carbon_key(virtual_key_code);
  if (!keysym) return kHotKeyInvalidStatus;
  KeyCode keycode = XKeysymToKeycode(display_, *keysym);
  if (keycode == 0) return kHotKeyInvalidStatus;  // no such key on this keyboard
  Grab wanted{keycode, x_modifiers(carbon_modifiers)};
  if (!grab(wanted)) return kHotKeyExistsStatus;
  registrations_[id] = Registration{virtual_key_code, carbon_modifiers, wanted};
  return 0;
}

int X11HotKeys::unregister_hot_key(std::uint32_t id) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  auto found = registrations_.find(id);
  if (found == registrations_.end()) return kHotKeyInvalidStatus;
  ungrab(found->second.grab);
  // A key held down now gives no release any more: it is no longer this shell's.
  for (auto held = held_.begin(); held != held_.end();) {
    held = held->second.id == id ? held_.erase(held) : std::next(held);
  }
  registrations_.erase(found);
  return 0;
}

support::Status X11HotKeys::start_media_key_tap(MediaHandler handler) {
  // The decoded form over the system's: this tap only ever reports the five media keys.
  return start_system_event_tap([handler = std::move(handler)](const SystemDefinedEvent& event) {
    auto key = static_cast<MediaKey>((event.data1 >> 16) & 0xFFFF);
    bool down = ((event.data1 >> 8) & 0xFF) == kMediaKeyDown;
    handler(key, down ? HotKeyState::pressed : HotKeyState::released);
    return TapDecision::swallow;
  });
}

support::Status X11HotKeys::start_system_event_tap(SystemEventHandler handler) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (auto ready = available(); !ready) return ready;
  stop_media_key_tap();
  // Every modifier combination, so that the shortcut service sees Shift+Play as well
  // as Play and decides which of them are shortcuts. A combination that another
  // client holds stays that client's.
  const std::vector<unsigned> combinations = modifier_combinations();
  for (const auto& [keysym, key] : kMediaKeys) {
    KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode == 0) continue;  // not on this keyboard
    bool any = false;
    for (unsigned modifiers : combinations) {
      Grab wanted{keycode, modifiers};
      if (!grab(wanted)) continue;
      media_grabs_.push_back(wanted);
      any = true;
    }
    if (any) media_keys_[keycode] = key;
  }
  if (media_grabs_.empty()) return support::Error{"no media key could be grabbed"};
  system_handler_ = std::move(handler);
  return {};
}

void X11HotKeys::stop_media_key_tap() {
  if (display_ == nullptr) return;
  for (const Grab& grab : media_grabs_) ungrab(grab);
  media_grabs_.clear();
  media_keys_.clear();
  system_handler_ = nullptr;
  for (auto held = held_.begin(); held != held_.end();) {
    held = held->second.media_key ? held_.erase(held) : std::next(held);
  }
}

GdkFilterReturn X11HotKeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  auto& keys = *static_cast<X11HotKeys*>(self);
  if (event->xkey.window != keys.root_) return GDK_FILTER_CONTINUE;
  return keys.on_key(event->type == KeyPress, event->xkey.keycode, event->xkey.state);
}

GdkFilterReturn X11HotKeys::on_key(bool press, unsigned keycode, unsigned state) {
  if (!press) {
    // While the grab holds the keyboard the modifier releases come too, and the main
    // key's release may carry no modifiers at all: match it by its key code alone.
    auto held = held_.find(keycode);
    if (held == held_.end()) return GDK_FILTER_CONTINUE;
    HeldKey released = held->second;
    held_.erase(held);
    deliver(released, HotKeyState::released);
    return GDK_FILTER_REMOVE;
  }
  // With detectable auto-repeat a held key repeats its press alone: one press it stays.
  if (held_.count(keycode) != 0) return GDK_FILTER_REMOVE;
  unsigned modifiers = state & kModifierMask;
  for (const auto& [id, registration] : registrations_) {
    if (registration.grab.keycode == keycode && registration.grab.modifiers == modifiers) {
      HeldKey key{id, std::nullopt, 0};
      held_[keycode] = key;
      deliver(key, HotKeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
  }
  auto media = media_keys_.find(keycode);
  if (media == media_keys_.end() || !system_handler_) return GDK_FILTER_CONTINUE;
  for (const Grab& grab : media_grabs_) {
    if (grab.keycode == keycode && grab.modifiers == modifiers) {
      HeldKey key{std::nullopt, media->second, event_flags_for_x_state(modifiers)};
      held_[keycode] = key;
      deliver(key, HotKeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

void X11HotKeys::deliver(const HeldKey& key, HotKeyState state) {
  // Delivered from the loop rather than from inside GDK's event filter.
  if (key.id) {
    loop_.post([this, id = *key.id, state] {
      if (handler_) handler_(id, state);
    });
    return;
  }
  // The tap's decision cannot be honoured here: a passive grab has taken the key from
  // every other client before the shortcut service sees it, so "pass" hands nothing
  // on. Media keys are grabbed only while a media shortcut is registered.
  loop_.post([this, event = media_key_event(*key.media_key, state, key.flags)] {
    if (system_handler_) (void)system_handler_(event);
  });
}

}  // namespace tenquill::platform::gtk
