#include "platform/gtk/x11_hot_keys.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/freedesktop/evdev_key_codes.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#undef Status  // Xlib's macro would hide support::Status

namespace tenquill::platform::gtk {
namespace {

// A GTK built without its X11 backend never opens an X11 display: its sessions have
// no grabs, and nothing below the display check is reached.
#ifdef GDK_WINDOWING_X11
DisplayKind display_kind(GdkDisplay* display) {
  if (display == nullptr) return DisplayKind::none;
  return GDK_IS_X11_DISPLAY(display) ? DisplayKind::x11 : DisplayKind::other;
}
Display* x_display(GdkDisplay* display) { return gdk_x11_display_get_xdisplay(display); }
void trap_x_errors(GdkDisplay* display) { gdk_x11_display_error_trap_push(display); }
// Waits for the server's answers and gives the first error's code, or Success.
int untrap_x_errors(GdkDisplay* display) { return gdk_x11_display_error_trap_pop(display); }
// Without waiting: the errors are dropped whenever they come.
void untrap_x_errors_ignored(GdkDisplay* display) { gdk_x11_display_error_trap_pop_ignored(display); }
#else
DisplayKind display_kind(GdkDisplay* display) { return display == nullptr ? DisplayKind::none : DisplayKind::other; }
Display* x_display(GdkDisplay*) { return nullptr; }
void trap_x_errors(GdkDisplay*) {}
int untrap_x_errors(GdkDisplay*) { return BadImplementation; }
void untrap_x_errors_ignored(GdkDisplay*) {}
#endif

// The modifier bits the server's modifier map gives the key of `keysym` (the bits its
// presses set in the state of key events), or `fallback` when no key carries it.
// Xlib names its key numbers KeyCode too: `::KeyCode` is the server's.
unsigned modifier_of(Display* display, const XModifierKeymap& map, KeySym keysym, unsigned fallback) {
  ::KeyCode keycode = XKeysymToKeycode(display, keysym);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && keycode != 0; ++modifier) {
    for (int k = 0; k < map.max_keypermod; ++k) {
      if (map.modifiermap[modifier * map.max_keypermod + k] == keycode) mask |= 1u << modifier;
    }
  }
  return mask != 0 ? mask : fallback;
}

ModifierMasks read_masks(Display* display) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return masks;
  const ModifierMasks defaults;
  masks.alt = modifier_of(display, *map, XK_Alt_L, defaults.alt);
  masks.num_lock = modifier_of(display, *map, XK_Num_Lock, defaults.num_lock);
  masks.super = modifier_of(display, *map, XK_Super_L, defaults.super);
  XFreeModifiermap(map);
  return masks;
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

Modifiers modifiers_for_x_state(unsigned state, const ModifierMasks& masks) {
  Modifiers modifiers = 0;
  if ((state & ShiftMask) != 0) modifiers |= kModifierShift;
  if ((state & ControlMask) != 0) modifiers |= kModifierControl;
  if ((state & masks.alt) != 0) modifiers |= kModifierAlt;
  if ((state & masks.super) != 0) modifiers |= kModifierSuper;
  return modifiers;
}

X11HotKeys::X11HotKeys(MainLoop& loop) : loop_(loop) {
  gdk_display_ = gdk_display_get_default();
  missing_reason_ =
      missing_x11_reason(display_kind(gdk_display_), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (!missing_reason_.empty()) return;
  display_ = x_display(gdk_display_);
  if (display_ == nullptr) return;
  root_ = DefaultRootWindow(display_);
  masks_ = read_masks(display_);
  // Without it a held key repeats as release and press pairs, each of which would be
  // a press of the shortcut; with it only the press repeats, and `on_key` drops that.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  gdk_window_add_filter(nullptr, support::c_entry<"X11 key event filter", &X11HotKeys::filter>, this);
  filter_installed_ = true;
  keys_changed_handler_ =
      g_signal_connect(gdk_keymap_get_for_display(gdk_display_), "keys-changed",
                       G_CALLBACK((support::c_entry<"keymap keys-changed", &X11HotKeys::on_keys_changed>)), this);
}

X11HotKeys::~X11HotKeys() {
  if (display_ == nullptr) return;
  for (const auto& [id, grabbed] : registrations_) ungrab(grabbed);
  stop_media_key_tap();
  if (keys_changed_handler_ != 0)
    g_signal_handler_disconnect(gdk_keymap_get_for_display(gdk_display_), keys_changed_handler_);
  if (filter_installed_) {
    gdk_window_remove_filter(nullptr, support::c_entry<"X11 key event filter", &X11HotKeys::filter>, this);
  }
  XFlush(display_);
}

support::Status X11HotKeys::available() const {
  if (display_ == nullptr) return support::Error{missing_reason_};
  return {};
}

std::optional<unsigned> X11HotKeys::x_keycode(std::uint32_t evdev_code) const {
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display_, &min, &max);
  auto keycode = static_cast<int>(evdev_code + freedesktop::kEvdevToXKeycode);
  if (keycode < min || keycode > max) return std::nullopt;
  return static_cast<unsigned>(keycode);
}

unsigned X11HotKeys::x_modifiers(Modifiers modifiers) const {
  unsigned mask = 0;
  if ((modifiers & kModifierShift) != 0) mask |= ShiftMask;
  if ((modifiers & kModifierControl) != 0) mask |= ControlMask;
  if ((modifiers & kModifierAlt) != 0) mask |= masks_.alt;
  if ((modifiers & (kModifierSuper | kModifierMeta)) != 0) mask |= masks_.super;
  return mask;
}

bool X11HotKeys::grab(const Grab& wanted) {
  const unsigned modifiers = x_modifiers(wanted.modifiers);
  const unsigned lock_variants[] = {0u, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
  // The trap's end waits for the server's answer, so a refusal shows up here.
  trap_x_errors(gdk_display_);
  for (unsigned variant : lock_variants) {
    XGrabKey(display_, static_cast<int>(wanted.keycode), modifiers | variant, root_, False, GrabModeAsync,
             GrabModeAsync);
  }
  if (untrap_x_errors(gdk_display_) != Success) {
    ungrab(wanted);  // the variants that did succeed
    return false;
  }
  return true;
}

void X11HotKeys::ungrab(const Grab& grabbed) {
  const unsigned modifiers = x_modifiers(grabbed.modifiers);
  const unsigned lock_variants[] = {0u, LockMask, masks_.num_lock, LockMask | masks_.num_lock};
  trap_x_errors(gdk_display_);
  for (unsigned variant : lock_variants) {
    XUngrabKey(display_, static_cast<int>(grabbed.keycode), modifiers | variant, root_);
  }
  untrap_x_errors_ignored(gdk_display_);  // ungrabbing what we never got is harmless
}

bool X11HotKeys::matches(const Grab& grabbed, unsigned keycode, unsigned state) const {
  const unsigned relevant = ShiftMask | ControlMask | masks_.alt | masks_.super;
  return grabbed.keycode == keycode && x_modifiers(grabbed.modifiers) == (state & relevant);
}

void X11HotKeys::request_hot_key(const HotKeyRequest& request, Answer answer) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (display_ == nullptr) return answer(HotKeyAnswer{HotKeyRefusal::invalid, {}});
  if (registrations_.count(request.id) != 0) return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
  auto evdev = freedesktop::evdev_code(request.chord.key);
  auto keycode = evdev ? x_keycode(*evdev) : std::nullopt;  // none: the server numbers its keys otherwise
  if (!keycode) return answer(HotKeyAnswer{HotKeyRefusal::invalid, {}});
  Grab wanted{*keycode, request.chord.modifiers};
  for (const auto& [existing, grabbed] : registrations_) {
    if (grabbed.keycode == wanted.keycode && x_modifiers(grabbed.modifiers) == x_modifiers(wanted.modifiers)) {
      return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
    }
  }
  if (!grab(wanted)) return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
  registrations_[request.id] = wanted;
  answer(HotKeyAnswer{});
}

support::Status X11HotKeys::unregister_hot_key(std::uint32_t id) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  auto found = registrations_.find(id);
  if (found == registrations_.end()) return support::Error{"no hot key holds this identifier"};
  ungrab(found->second);
  // A key held down now gives no release any more: it is no longer this shell's.
  for (auto held = held_.begin(); held != held_.end();) {
    held = held->second.id == id ? held_.erase(held) : std::next(held);
  }
  registrations_.erase(found);
  return {};
}

support::Status X11HotKeys::start_media_key_tap(MediaHandler handler) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (auto ready = available(); !ready) return ready;
  stop_media_key_tap();
  media_handler_ = std::move(handler);
  return {};
}

void X11HotKeys::stop_media_key_tap() {
  if (display_ == nullptr) return;
  for (const MediaGrab& media : media_grabs_) ungrab(media.grab);
  media_grabs_.clear();
  media_handler_ = nullptr;
  for (auto held = held_.begin(); held != held_.end();) {
    held = held->second.media ? held_.erase(held) : std::next(held);
  }
}

support::Status X11HotKeys::select_media_keys(const std::vector<KeyChord>& chords) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (auto ready = available(); !ready) return ready;
  auto held_now = [this](const KeyChord& chord) {
    return std::any_of(media_grabs_.begin(), media_grabs_.end(), [&](const MediaGrab& m) { return m.chord == chord; });
  };
  // The new chords first, so that a refusal leaves the tap as it was.
  std::vector<MediaGrab> added;
  for (const KeyChord& chord : chords) {
    if (held_now(chord)) continue;
    auto evdev = freedesktop::evdev_code(chord.key);
    auto keycode = evdev ? x_keycode(*evdev) : std::nullopt;
    MediaGrab wanted{chord, Grab{keycode.value_or(0), chord.modifiers}};
    if (!keycode || !grab(wanted.grab)) {
      for (const MediaGrab& undone : added) ungrab(undone.grab);
      return support::Error{"another program holds the media key " + std::string(key_code_name(chord.key))};
    }
    added.push_back(wanted);
  }
  std::erase_if(media_grabs_, [&](const MediaGrab& media) {
    bool kept = std::find(chords.begin(), chords.end(), media.chord) != chords.end();
    if (!kept) ungrab(media.grab);
    return !kept;
  });
  media_grabs_.insert(media_grabs_.end(), added.begin(), added.end());
  return {};
}

void X11HotKeys::on_keys_changed(GdkKeymap*, gpointer self) { static_cast<X11HotKeys*>(self)->regrab_all(); }

void X11HotKeys::regrab_all() {
  // The keycodes stay: they name positions, which a new layout does not move. Only the
  // modifier bits can change; then every grab is released with the bits it was made
  // with and made again with the new ones.
  ModifierMasks now = read_masks(display_);
  if (now.alt == masks_.alt && now.num_lock == masks_.num_lock && now.super == masks_.super) return;
  for (const auto& [id, grabbed] : registrations_) ungrab(grabbed);
  for (const MediaGrab& media : media_grabs_) ungrab(media.grab);
  masks_ = now;
  for (const auto& [id, grabbed] : registrations_) {
    if (!grab(grabbed))
      support::log_error("a global shortcut was lost with the new keyboard mapping: another program took it");
  }
  for (const MediaGrab& media : media_grabs_) {
    if (!grab(media.grab))
      support::log_error("a media key shortcut was lost with the new keyboard mapping: another program took it");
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
  for (const auto& [id, grabbed] : registrations_) {
    if (matches(grabbed, keycode, state)) {
      HeldKey key{id, std::nullopt};
      held_[keycode] = key;
      deliver(key, HotKeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
  }
  if (!media_handler_) return GDK_FILTER_CONTINUE;
  for (const MediaGrab& media : media_grabs_) {
    if (matches(media.grab, keycode, state)) {
      HeldKey key{std::nullopt, KeyChord{media.chord.key, modifiers_for_x_state(state, masks_)}};
      held_[keycode] = key;
      deliver(key, HotKeyState::pressed);
      return GDK_FILTER_REMOVE;
    }
  }
  return GDK_FILTER_CONTINUE;
}

void X11HotKeys::deliver(const HeldKey& key, HotKeyState state) {
  // Delivered from the loop rather than from inside GDK's event filter; the task holds
  // a weak link, so a press still queued when the hot keys go away is dropped.
  std::weak_ptr<Link> weak = link_;
  bool posted = false;
  if (key.id) {
    posted = loop_.post([weak, id = *key.id, state] {
      auto link = weak.lock();
      if (link && link->keys->handler_) link->keys->handler_(id, state);
    });
  } else {
    // The tap's decision cannot be honoured here: the grab has taken the key from every
    // other client before the shortcut service sees it, so "pass" hands nothing on.
    // Only the selected media keys are grabbed, so none is taken that the service passes.
    posted = loop_.post([weak, event = MediaKeyEvent{*key.media, state}] {
      auto link = weak.lock();
      if (link && link->keys->media_handler_) (void)link->keys->media_handler_(event);  // see above
    });
  }
  if (!posted) support::log_debug("a global shortcut press came after the main loop ended; dropped");
}

}  // namespace tenquill::platform::gtk
