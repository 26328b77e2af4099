#include "platform/gtk/x11_hot_keys.hpp"

#include "platform/gtk/carbon_key_codes.hpp"

#include <X11/XF86keysym.h>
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

// The X error handler records the error of the request being checked. Installed only
// around a grab and its synchronous round trip, on the main thread.
int grab_error = Success;
int record_error(Display*, XErrorEvent* error) {
  grab_error = error->error_code;
  return 0;
}

}  // namespace

X11HotKeys::X11HotKeys(MainLoop& loop) : loop_(loop) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  display_ = gdk_x11_display_get_xdisplay(display);
  root_ = DefaultRootWindow(display_);
  gdk_window_add_filter(nullptr, &X11HotKeys::filter, this);
  filter_installed_ = true;
}

X11HotKeys::~X11HotKeys() {
  if (display_ == nullptr) return;
  for (const auto& [id, registration] : registrations_) ungrab(registration.grab);
  stop_media_key_tap();
  if (filter_installed_) gdk_window_remove_filter(nullptr, &X11HotKeys::filter, this);
  XFlush(display_);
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
  if (active_ && active_->id == id) active_.reset();
  registrations_.erase(found);
  return 0;
}

support::Status X11HotKeys::start_media_key_tap(MediaHandler handler) {
  TENQUILL_ASSERT_MAIN_THREAD(loop_);
  if (display_ == nullptr) return support::Error{"global keys need an X11 display"};
  stop_media_key_tap();
  const std::pair<KeySym, MediaKey> keys[] = {
      {XF86XK_AudioPlay, MediaKey::play_pause},
      {XF86XK_AudioNext, MediaKey::next_track},
      {XF86XK_AudioPrev, MediaKey::previous_track},
      {XF86XK_AudioStop, MediaKey::stop},
  };
  for (const auto& [keysym, key] : keys) {
    KeyCode keycode = XKeysymToKeycode(display_, keysym);
    if (keycode != 0 && grab(Grab{keycode, 0})) media_keys_[keycode] = key;
  }
  if (media_keys_.empty()) return support::Error{"no media key could be grabbed"};
  media_handler_ = std::move(handler);
  return {};
}

void X11HotKeys::stop_media_key_tap() {
  if (display_ == nullptr) return;
  for (const auto& [keycode, key] : media_keys_) ungrab(Grab{keycode, 0});
  media_keys_.clear();
  media_handler_ = nullptr;
  if (active_ && active_->media_key) active_.reset();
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
    if (!active_ || active_->keycode != keycode) return GDK_FILTER_CONTINUE;
    ActiveKey released = *active_;
    active_.reset();
    if (released.id) {
      loop_.post([this, id = *released.id] { if (handler_) handler_(id, HotKeyState::released); });
    } else if (released.media_key) {
      loop_.post([this, key = *released.media_key] { if (media_handler_) media_handler_(key, HotKeyState::released); });
    }
    return GDK_FILTER_REMOVE;
  }
  if (active_ && active_->keycode == keycode) return GDK_FILTER_REMOVE;  // auto-repeat of the held key
  unsigned modifiers = state & kModifierMask;
  for (const auto& [id, registration] : registrations_) {
    if (registration.grab.keycode == keycode && registration.grab.modifiers == modifiers) {
      active_ = ActiveKey{keycode, id, std::nullopt};
      // Delivered from the loop rather than from inside GDK's event filter.
      loop_.post([this, id = id] { if (handler_) handler_(id, HotKeyState::pressed); });
      return GDK_FILTER_REMOVE;
    }
  }
  if (auto media = media_keys_.find(keycode); media != media_keys_.end() && modifiers == 0) {
    active_ = ActiveKey{keycode, std::nullopt, media->second};
    loop_.post([this, key = media->second] { if (media_handler_) media_handler_(key, HotKeyState::pressed); });
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace tenquill::platform::gtk
