#include "platform/freedesktop/portal_hot_keys.hpp"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/freedesktop/desktop_portal.hpp"
#include "platform/freedesktop/evdev_key_codes.hpp"
#include "support/ascii.hpp"
#include "support/entry_guard.hpp"
#include "support/log.hpp"

namespace tenquill::platform::freedesktop {
namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kIdPrefix = "hot-key-";
// Method calls return at once with a request object; the answer comes as its
// Response signal, after the user has decided when the desktop asks.
constexpr int kCallTimeoutMs = 10000;

// A shortcuts list of CreateSession's options or of an answer holds at most this
// many entries: more than a page could register is not a list this shell sent.
constexpr std::size_t kMaxListed = 4096;

// A modifier word of a trigger in one spelling: lower case, and the names desktops use
// for the Super and Control modifiers folded into the names of the portal's syntax.
std::string normalised_modifier(std::string_view word) {
  std::string folded;
  for (char c : word) folded.push_back(support::ascii_lower(c));
  if (folded == "super" || folded == "meta" || folded == "cmd") return "logo";
  if (folded == "control" || folded == "primary") return "ctrl";
  return folded;
}

// The key of a trigger: its keysym in lower case, or, for a word that names none, the
// word itself, folded.
struct TriggerKey {
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
  std::string word;
  bool operator==(const TriggerKey& other) const { return keysym == other.keysym && word == other.word; }
};

// The key word of a trigger, whether it is the keysym's name (any case), the one
// character the key types, or a desktop's short name for it (KDE Plasma writes "Del",
// "PgUp" and "[", and, as Qt does, "Enter" for the keypad's Enter).
TriggerKey trigger_key(std::string_view word) {
  static constexpr std::pair<std::string_view, const char*> kShortNames[] = {
      {"del", "Delete"},
      {"ins", "Insert"},
      {"esc", "Escape"},
      {"pgup", "Prior"},
      {"pgdown", "Next"},
      {"enter", "KP_Enter"},
      {"capslock", "Caps_Lock"},
      {"numlock", "Num_Lock"},
      {"scrolllock", "Scroll_Lock"},
      {"media play", "XF86AudioPlay"},
      {"media stop", "XF86AudioStop"},
      {"media next", "XF86AudioNext"},
      {"media previous", "XF86AudioPrev"},
      {"volume up", "XF86AudioRaiseVolume"},
      {"volume down", "XF86AudioLowerVolume"},
      {"volume mute", "XF86AudioMute"},
  };
  std::string folded;
  for (char c : word) folded.push_back(support::ascii_lower(c));
  std::string text(word);
  xkb_keysym_t keysym = XKB_KEY_NoSymbol;
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) && g_utf8_strlen(text.c_str(), -1) == 1) {
    keysym = xkb_utf32_to_keysym(g_utf8_get_char(text.c_str()));
  } else {
    for (const auto& [short_name, name] : kShortNames) {
      if (folded == short_name) text = name;
    }
    keysym = xkb_keysym_from_name(text.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  }
  if (keysym == XKB_KEY_NoSymbol) return TriggerKey{XKB_KEY_NoSymbol, folded};
  return TriggerKey{xkb_keysym_to_lower(keysym), {}};
}

// The keypad's digits and decimal point: keysyms the keypad gives with Num Lock on.
bool is_num_lock_keysym(xkb_keysym_t keysym) {
  return (keysym >= XKB_KEY_KP_0 && keysym <= XKB_KEY_KP_9) || keysym == XKB_KEY_KP_Decimal;
}

// The keypad key a character names after the NUM modifier, as KDE Plasma writes the
// keypad ("Num+1", "Num++"); the character's own key otherwise.
xkb_keysym_t keypad_twin(xkb_keysym_t keysym) {
  if (keysym >= XKB_KEY_0 && keysym <= XKB_KEY_9) return XKB_KEY_KP_0 + (keysym - XKB_KEY_0);
  switch (keysym) {
    case XKB_KEY_period: return XKB_KEY_KP_Decimal;
    case XKB_KEY_plus: return XKB_KEY_KP_Add;
    case XKB_KEY_minus: return XKB_KEY_KP_Subtract;
    case XKB_KEY_asterisk: return XKB_KEY_KP_Multiply;
    case XKB_KEY_slash: return XKB_KEY_KP_Divide;
    case XKB_KEY_equal: return XKB_KEY_KP_Equal;
    default: return keysym;
  }
}

// The modifiers and the key of a trigger ("Ctrl++" and "CTRL+plus" name the same key).
// A keypad digit comes with Num Lock whether the trigger says NUM or not.
std::pair<std::set<std::string>, TriggerKey> trigger_words(std::string_view text) {
  std::set<std::string> modifiers;
  std::string_view key = text;
  std::size_t last = text.rfind('+');
  if (last != std::string_view::npos) {
    // A trigger that ends in "++" has the plus key as its key.
    bool plus_key = last + 1 == text.size() && last > 0 && text[last - 1] == '+';
    key = plus_key ? text.substr(last) : text.substr(last + 1);
    std::string_view rest = text.substr(0, plus_key ? last - 1 : last);
    std::size_t start = 0;
    while (start <= rest.size()) {
      std::size_t end = std::min(rest.find('+', start), rest.size());
      std::string_view word = rest.substr(start, end - start);
      while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
      while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
      if (!word.empty()) modifiers.insert(normalised_modifier(word));
      start = end + 1;
    }
  }
  while (key.size() > 1 && key.front() == ' ') key.remove_prefix(1);
  while (key.size() > 1 && key.back() == ' ') key.remove_suffix(1);
  TriggerKey named = key.empty() ? TriggerKey{} : trigger_key(key);
  if (modifiers.count("num") != 0) named.keysym = keypad_twin(named.keysym);
  if (is_num_lock_keysym(named.keysym)) modifiers.insert("num");
  return {modifiers, named};
}

}  // namespace

bool same_keys(std::string_view a, std::string_view b) { return trigger_words(a) == trigger_words(b); }

namespace {

std::string variant_string(GVariant* dictionary, const char* key) {
  std::string value;
  if (GVariant* found = g_variant_lookup_value(dictionary, key, nullptr)) {
    if (g_variant_is_of_type(found, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(found, G_VARIANT_TYPE_OBJECT_PATH)) {
      value = g_variant_get_string(found, nullptr);
    }
    g_variant_unref(found);
  }
  return value;
}

// The (id, trigger description) pairs of an a(sa{sv}) list of shortcuts; none for a
// shortcut that came without a trigger description.
std::map<std::string, std::optional<std::string>> shortcut_list(GVariant* list) {
  std::map<std::string, std::optional<std::string>> shortcuts;
  if (list == nullptr || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return shortcuts;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  while (shortcuts.size() < kMaxListed && g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    std::optional<std::string> trigger;
    if (GVariant* found = g_variant_lookup_value(properties, "trigger_description", G_VARIANT_TYPE_STRING)) {
      trigger = g_variant_get_string(found, nullptr);
      g_variant_unref(found);
    }
    shortcuts[id] = std::move(trigger);
    g_variant_unref(properties);
  }
  return shortcuts;
}

// The message of a D-Bus error, without the remote error's name GDBus puts before it.
std::string error_text(GError* error) {
  if (error == nullptr) return "unknown error";
  g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace

std::optional<std::string> us_key_name(std::uint32_t evdev_code) {
  // Compiled once from the system's keyboard data; it lives as long as the process.
  static xkb_keymap* const us_layout = [] {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return static_cast<xkb_keymap*>(nullptr);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);  // the keymap holds its own reference
    return keymap;
  }();
  if (us_layout == nullptr) return std::nullopt;
  const xkb_keycode_t keycode = evdev_code + kEvdevToXKeycode;
  const xkb_keysym_t* keysyms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(us_layout, keycode, 0, 0, &keysyms) < 1) return std::nullopt;
  xkb_keysym_t keysym = keysyms[0];
  // A keypad digit's first level is its navigation key (KP_End for 1); the digit itself,
  // what the key types with Num Lock on, is the second.
  if (xkb_keymap_key_get_syms_by_level(us_layout, keycode, 0, 1, &keysyms) >= 1 &&
      ((keysyms[0] >= XKB_KEY_KP_0 && keysyms[0] <= XKB_KEY_KP_9) || keysyms[0] == XKB_KEY_KP_Decimal)) {
    keysym = keysyms[0];
  }
  char name[64];
  if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> portal_trigger(const KeyChord& chord) {
  auto evdev = evdev_code(chord.key);
  auto name = evdev ? us_key_name(*evdev) : std::nullopt;
  if (!name) return std::nullopt;
  std::string trigger;
  if ((chord.modifiers & (kModifierSuper | kModifierMeta)) != 0) trigger += "LOGO+";
  if ((chord.modifiers & kModifierControl) != 0) trigger += "CTRL+";
  if ((chord.modifiers & kModifierAlt) != 0) trigger += "ALT+";
  if ((chord.modifiers & kModifierShift) != 0) trigger += "SHIFT+";
  // The keypad gives its digits with Num Lock on, which the trigger syntax writes as NUM;
  // a desktop that drops it binds the digit of the main block instead (KDE Plasma does).
  if (is_num_lock_keysym(xkb_keysym_from_name(name->c_str(), XKB_KEYSYM_NO_FLAGS))) trigger += "NUM+";
  return trigger + *name;
}

std::string shortcut_notation(const KeyChord& chord, LogoKeyName logo) {
  std::string text;
  if ((chord.modifiers & (kModifierSuper | kModifierMeta)) != 0) text += logo == LogoKeyName::meta ? "Meta+" : "Super+";
  if ((chord.modifiers & kModifierControl) != 0) text += "Ctrl+";
  if ((chord.modifiers & kModifierAlt) != 0) text += "Alt+";
  if ((chord.modifiers & kModifierShift) != 0) text += "Shift+";
  // The character the key types on a US layout where it types one outside the keypad
  // (letters in upper case), otherwise the key's own name.
  auto evdev = evdev_code(chord.key);
  auto name = evdev ? us_key_name(*evdev) : std::nullopt;
  if (name && name->rfind("KP_", 0) != 0) {
    std::uint32_t character = xkb_keysym_to_utf32(xkb_keysym_from_name(name->c_str(), XKB_KEYSYM_NO_FLAGS));
    if (character > 0x20 && character < 0x7F) {
      char typed = static_cast<char>(character);
      return text + (typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed);
    }
  }
  return text + std::string(key_code_name(chord.key));
}

LogoKeyName logo_key_name_of(const char* current_desktop) {
  std::string_view desktops = current_desktop == nullptr ? "" : current_desktop;
  std::size_t start = 0;
  while (start <= desktops.size()) {
    std::size_t end = std::min(desktops.find(':', start), desktops.size());
    if (desktops.substr(start, end - start) == "KDE") return LogoKeyName::meta;
    start = end + 1;
  }
  return LogoKeyName::super;
}

std::string session_token_for(std::string_view application_name) {
  // A token is one element of an object path: ASCII letters, digits and '_'.
  std::string token;
  for (char c : application_name.substr(0, 64)) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    token.push_back(allowed ? c : '_');
  }
  return token.empty() ? std::string("tenquill") : token;
}

std::string portal_shortcut_id(std::uint32_t id) { return kIdPrefix + std::to_string(id); }

std::optional<std::uint32_t> hot_key_id_of(std::string_view portal_id) {
  std::string_view prefix = kIdPrefix;
  if (portal_id.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = portal_id.substr(prefix.size());
  std::uint32_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  if (portal_shortcut_id(id) != portal_id) return std::nullopt;  // leading zeros and the like
  return id;
}

struct PortalHotKeys::Impl : std::enable_shared_from_this<Impl> {
  struct Waiter {
    std::uint32_t id = 0;
    Answer answer;
  };
  struct Wanted {
    std::string trigger;
    std::string name;                 // in refusals and logs
    std::string description;          // what the desktop shows the user
    std::optional<std::string> told;  // the keys the desktop last said it binds, once it said any
  };
  // One portal request (a method call and its Response signal), answered once.
  struct Request {
    std::weak_ptr<Impl> impl;
    std::function<void(Impl&, guint32 code, GVariant* results, const std::string& error)> done;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    bool finished = false;
  };
  // checking: asking whether the portal offers global shortcuts; ready: it does (a
  // session is opened, or opened again, whenever the set of shortcuts changes).
  enum class State { checking, ready, failed };

  Impl(MainLoop& main_loop, std::string token, LogoKeyName logo_name)
      : loop(main_loop), session_token(std::move(token)), logo(logo_name) {}

  ~Impl() {
    if (bus == nullptr) return;
    for (guint subscription : subscriptions) g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (closed_subscription != 0) g_dbus_connection_signal_unsubscribe(bus, closed_subscription);
    if (!session_handle.empty()) {
      // Nobody waits for the answer: the portal drops the session's shortcuts.
      g_dbus_connection_call(bus, kPortalName, session_handle.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    g_object_unref(bus);
  }

  void start() {
    GError* error = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      fail("global shortcuts need the desktop portal, and the session bus is out of reach: " + error_text(error));
      g_error_free(error);
      return;
    }
    std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without the ':'
    std::replace(sender.begin(), sender.end(), '.', '_');
    request_prefix = std::string(kPortalPath) + "/request/" + sender + "/";
    subscribe("Activated", kShortcutsInterface, kPortalPath,
              support::c_entry<"portal shortcut Activated", &Impl::on_activation>);
    subscribe("Deactivated", kShortcutsInterface, kPortalPath,
              support::c_entry<"portal shortcut Deactivated", &Impl::on_activation>);
    subscribe("ShortcutsChanged", kShortcutsInterface, kPortalPath,
              support::c_entry<"portal ShortcutsChanged", &Impl::on_shortcuts_changed>);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           support::c_entry<"portal shortcuts version", &Impl::version_answered>,
                           new std::weak_ptr<Impl>(weak_from_this()));
  }

  static void version_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<Impl>> weak(static_cast<std::weak_ptr<Impl>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    auto self = weak->lock();
    if (self && reply == nullptr) {
      support::log_debug("the desktop portal's global shortcuts: " + error_text(error));
      self->fail("global shortcuts need the desktop portal's " + std::string(kShortcutsInterface) +
                 " interface, which this session does not offer");
    } else if (self) {
      self->state = State::ready;
      self->flush();  // the session opens with the first shortcut wanted
    }
    if (reply != nullptr) g_variant_unref(reply);
    if (error != nullptr) g_error_free(error);
  }

  // The wanted set as the a(sa{sv}) list both CreateSession's options and BindShortcuts
  // carry: each id with its description and preferred trigger.
  GVariant* wanted_list() const {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& [id, entry] : wanted) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(entry.description.c_str()));
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(entry.trigger.c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", portal_shortcut_id(id).c_str(), &properties);
    }
    return g_variant_builder_end(&shortcuts);
  }

  // Opens the session with the whole wanted set in its options: a desktop that binds at
  // CreateSession (KDE Plasma) binds them there and lists them in its answer, and one
  // that follows the documented protocol binds them when BindShortcuts asks.
  void open_session() {
    busy = true;
    sent_generation = generation;
    in_flight = std::move(waiting);
    waiting.clear();
    std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
    g_variant_builder_add(&options, "{sv}", "shortcuts", wanted_list());
    call_with_request("CreateSession", g_variant_new("(a{sv})", &options), token,
                      [](Impl& self, guint32 code, GVariant* results, const std::string& error) {
                        self.session_answered(code, results, error);
                      });
  }

  void session_answered(guint32 code, GVariant* results, const std::string& error) {
    std::string handle = code == 0 && results != nullptr ? variant_string(results, "session_handle") : std::string();
    if (handle.empty()) {
      busy = false;
      fail("the desktop portal opened no shortcuts session (" + (error.empty() ? response_text(code) : error) + ")");
      return;
    }
    session_handle = handle;
    closed_subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kSessionInterface, "Closed", handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        support::c_entry<"portal shortcuts session Closed", &Impl::on_session_closed>,
        new std::weak_ptr<Impl>(weak_from_this()), support::c_entry<"portal subscription freed", &Impl::forget_weak>);
    std::optional<std::map<std::string, std::optional<std::string>>> listed;
    if (GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
      listed = shortcut_list(list);
      g_variant_unref(list);
    }
    bool all_listed = listed && !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [&](const auto& entry) {
                        return listed->count(portal_shortcut_id(entry.first)) != 0;
                      });
    if (all_listed) {
      // Bound at CreateSession: a BindShortcuts would only open the desktop's settings
      // (KDE Plasma 5.27 does), so later changes open a new session instead.
      binds_at_session = true;
      take_answer(*listed, "not bound");
      return;
    }
    // The documented protocol: the session holds nothing until BindShortcuts, which
    // carries what was asked for meanwhile too.
    binds_at_session = false;
    for (auto& waiter : waiting) in_flight.push_back(std::move(waiter));
    waiting = std::move(in_flight);
    in_flight.clear();
    bind();
  }

  // Closes the session, then opens a new one with the whole set; what it held stays
  // bound until the new answer comes.
  void reopen_session() {
    busy = true;
    if (closed_subscription != 0) g_dbus_connection_signal_unsubscribe(bus, closed_subscription);
    closed_subscription = 0;
    std::string handle = std::move(session_handle);
    session_handle.clear();
    g_dbus_connection_call(bus, kPortalName, handle.c_str(), kSessionInterface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           support::c_entry<"portal shortcuts session Close", &Impl::session_closed_for_reopen>,
                           new std::weak_ptr<Impl>(weak_from_this()));
  }

  static void session_closed_for_reopen(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<Impl>> weak(static_cast<std::weak_ptr<Impl>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) g_variant_unref(reply);
    // A session the portal closed already is as good as one closed now.
    if (error != nullptr) {
      support::log_debug("closing the shortcuts session: " + error_text(error));
      g_error_free(error);
    }
    auto self = weak->lock();
    if (!self || self->state != State::ready) return;
    self->bound.clear();
    self->busy = false;
    if (self->wanted.empty()) {
      self->sent_generation = self->generation;
      self->flush();
    } else {
      self->open_session();
    }
  }

  static std::string response_text(guint32 code) {
    if (code == 1) return "cancelled by the user";
    return "the request failed";
  }

  std::string next_token() { return session_token + "_" + std::to_string(++tokens); }

  using SignalCallback = void (*)(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                  gpointer);

  void subscribe(const char* member, const char* interface, const char* path, SignalCallback callback) {
    subscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus, kPortalName, interface, member, path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
        new std::weak_ptr<Impl>(weak_from_this()), support::c_entry<"portal subscription freed", &Impl::forget_weak>));
  }

  static void forget_weak(gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); }

  static std::shared_ptr<Impl> lock(gpointer data) { return static_cast<std::weak_ptr<Impl>*>(data)->lock(); }

  // Calls `method` of the shortcuts interface whose options carry `token` as the
  // handle token; `done` gets the Response, or the call's error with code 2.
  void call_with_request(const char* method, GVariant* parameters, const std::string& token,
                         std::function<void(Impl&, guint32, GVariant*, const std::string&)> done) {
    auto request = std::make_shared<Request>();
    request->impl = weak_from_this();
    request->done = std::move(done);
    request->bus = bus;
    // Subscribed before the call, so that an answer cannot come first.
    std::string path = request_prefix + token;
    request->subscription = g_dbus_connection_signal_subscribe(
        bus, kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        support::c_entry<"portal request Response", &Impl::on_response>, new std::shared_ptr<Request>(request),
        support::c_entry<"portal request subscription freed", &Impl::forget_request>);
    g_dbus_connection_call(bus, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                           support::c_entry<"portal request call", &Impl::on_request_call_answered>,
                           new std::shared_ptr<Request>(request));
  }

  static void forget_request(gpointer data) { delete static_cast<std::shared_ptr<Request>*>(data); }

  static void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto request = *static_cast<std::shared_ptr<Request>*>(data);
    guint32 code = 2;
    GVariant* results = nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
      g_variant_get(parameters, "(u@a{sv})", &code, &results);
    }
    finish(*request, code, results, {});
    if (results != nullptr) g_variant_unref(results);
  }

  static void on_request_call_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Request>> request(static_cast<std::shared_ptr<Request>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);  // the handle is the path subscribed to
    } else {
      finish(**request, 2, nullptr, error_text(error));
      g_error_free(error);
    }
  }

  static void finish(Request& request, guint32 code, GVariant* results, const std::string& error) {
    if (request.finished) return;
    request.finished = true;
    guint subscription = request.subscription;
    request.subscription = 0;
    auto self = request.impl.lock();
    auto done = std::move(request.done);
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(request.bus, subscription);  // may free `request`
    if (self) done(*self, code, results, error);
  }

  void request(const HotKeyRequest& asked, Answer answer) {
    if (state == State::failed) return answer(HotKeyAnswer{HotKeyRefusal::failed, failure});
    if (wanted.count(asked.id) != 0) return answer(HotKeyAnswer{HotKeyRefusal::taken, {}});
    auto trigger = portal_trigger(asked.chord);
    if (!trigger) return answer(HotKeyAnswer{HotKeyRefusal::invalid, {}});
    std::string description = asked.description.empty() ? shortcut_notation(asked.chord, logo) : asked.description;
    wanted[asked.id] = Wanted{*trigger, asked.name, std::move(description), std::nullopt};
    ++generation;
    waiting.push_back(Waiter{asked.id, std::move(answer)});
    schedule_flush();
  }

  support::Status unregister(std::uint32_t id) {
    if (wanted.erase(id) == 0) return support::Error{"no shortcut of the portal session holds this identifier"};
    ++generation;
    bound.erase(id);
    for (auto* list : {&waiting, &in_flight}) {
      for (auto waiter = list->begin(); waiter != list->end();) {
        if (waiter->id != id) {
          ++waiter;
          continue;
        }
        Answer answer = std::move(waiter->answer);
        waiter = list->erase(waiter);
        answer(HotKeyAnswer{HotKeyRefusal::failed, "taken back before the desktop portal answered"});
      }
    }
    schedule_flush();
    return {};
  }

  // Requests made before the loop turns go out in one bind.
  void schedule_flush() {
    if (flush_posted) return;
    flush_posted = loop.post([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->flush_posted = false;
        self->flush();
      }
    });
  }

  void flush() {
    // Not before the portal has said it offers shortcuts (it flushes then), not while a
    // call is under way (its answer flushes), and not when the portal has the set
    // already.
    if (state != State::ready || busy || sent_generation == generation) return;
    if (session_handle.empty()) {
      if (wanted.empty()) {
        sent_generation = generation;  // no session holds anything, as wanted
        return;
      }
      return open_session();
    }
    if (binds_at_session) return reopen_session();
    bind();
  }

  void bind() {
    busy = true;
    sent_generation = generation;
    in_flight = std::move(waiting);
    waiting.clear();
    std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    call_with_request("BindShortcuts",
                      g_variant_new("(o@a(sa{sv})sa{sv})", session_handle.c_str(), wanted_list(), "", &options), token,
                      [](Impl& self, guint32 code, GVariant* results, const std::string& error) {
                        self.bind_answered(code, results, error);
                      });
  }

  void bind_answered(guint32 code, GVariant* results, const std::string& error) {
    bool ok = code == 0 && error.empty();
    std::map<std::string, std::optional<std::string>> got;
    if (ok && results != nullptr) {
      if (GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))) {
        got = shortcut_list(list);
        g_variant_unref(list);
      }
    }
    if (!ok) {
      // Nothing changed on the desktop: what the last answer bound stays bound.
      std::string why = !error.empty() ? error : response_text(code);
      answer_in_flight(why);
      return;
    }
    take_answer(got, "not bound");
  }

  // The portal's list of what it bound is the session's whole set now. A shortcut
  // listed with an empty trigger has no key on the desktop: it is not bound, and said so.
  void take_answer(const std::map<std::string, std::optional<std::string>>& got, const std::string& why) {
    bound.clear();
    for (const auto& [portal_id, trigger] : got) {
      auto id = hot_key_id_of(portal_id);
      auto entry = id ? wanted.find(*id) : wanted.end();
      if (entry == wanted.end()) continue;
      if (trigger && trigger->empty()) {
        if (is_news(entry->second, *trigger)) {
          support::log_error("the desktop bound no key to the global shortcut " + entry->second.name + " (\"" +
                             entry->second.description + "\"): it is not bound");
        }
        no_key.insert(*id);
        continue;
      }
      bound.insert(*id);
      // Back to the preferred keys is no news for the user.
      if (trigger && is_news(entry->second, *trigger) && !same_keys(*trigger, entry->second.trigger)) {
        support::log_error("the desktop bound " + entry->second.name + " to " + *trigger + " instead of " +
                           entry->second.trigger);
      }
    }
    answer_in_flight(why);
  }

  // Whether the desktop binding `entry` to `trigger` is worth telling the user: other
  // keys than it said last or, before it said any, than the preferred trigger. Every
  // new session and every change of one shortcut lists them all again (KDE Plasma
  // does), and what the user chose once is said once. Remembers `trigger`.
  static bool is_news(Wanted& entry, const std::string& trigger) {
    bool news = !same_keys(trigger, entry.told.value_or(entry.trigger));
    entry.told = trigger;
    return news;
  }

  // Answers the requests of the call under way from `bound`; `why` is the reason of a
  // refusal that names none of its own.
  void answer_in_flight(const std::string& why) {
    busy = false;
    std::vector<Waiter> answered = std::move(in_flight);
    in_flight.clear();
    for (auto& waiter : answered) {
      auto entry = wanted.find(waiter.id);
      if (entry == wanted.end()) continue;  // taken back meanwhile, and answered then
      if (bound.count(waiter.id) != 0) {
        waiter.answer(HotKeyAnswer{});
        continue;
      }
      std::string reason = "the desktop portal refused " + entry->second.name + " (" +
                           (no_key.count(waiter.id) != 0 ? "no key bound" : why) + ")";
      no_key.erase(waiter.id);
      wanted.erase(entry);
      waiter.answer(HotKeyAnswer{HotKeyRefusal::failed, reason});
    }
    no_key.clear();
    flush();  // what changed meanwhile
  }

  void fail(std::string reason) {
    state = State::failed;
    failure = std::move(reason);
    std::vector<Waiter> answered = std::move(in_flight);
    for (auto& waiter : waiting) answered.push_back(std::move(waiter));
    in_flight.clear();
    waiting.clear();
    wanted.clear();
    bound.clear();
    for (auto& waiter : answered) waiter.answer(HotKeyAnswer{HotKeyRefusal::failed, failure});
  }

  static void on_activation(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                            GVariant* parameters, gpointer data) {
    auto self = lock(data);
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* portal_id = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &portal_id, nullptr, nullptr);
    if (self->session_handle != session) return;
    auto id = hot_key_id_of(portal_id);
    if (!id || self->bound.count(*id) == 0 || !self->handler) return;
    self->handler(*id, g_strcmp0(member, "Activated") == 0 ? HotKeyState::pressed : HotKeyState::released);
  }

  static void on_shortcuts_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer data) {
    auto self = lock(data);
    if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
    const gchar* session = nullptr;
    GVariant* list = nullptr;
    g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &list);
    if (self->session_handle == session) {
      for (const auto& [portal_id, trigger] : shortcut_list(list)) {
        auto id = hot_key_id_of(portal_id);
        auto entry = id ? self->wanted.find(*id) : self->wanted.end();
        if (entry == self->wanted.end() || !trigger) continue;
        // The user's choice in the desktop's settings holds from now on: a shortcut the
        // desktop had bound no key to works again once it has one.
        if (trigger->empty()) {
          self->bound.erase(*id);
        } else {
          self->bound.insert(*id);
        }
        if (!is_news(entry->second, *trigger)) continue;
        support::log_error("the desktop now binds " + entry->second.name + " to " +
                           (trigger->empty() ? std::string("no key") : *trigger));
      }
    }
    g_variant_unref(list);
  }

  static void on_session_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                gpointer data) {
    auto self = lock(data);
    if (!self) return;
    self->session_handle.clear();
    support::log_error("the desktop portal closed the shell's shortcuts session; global shortcuts are off");
    self->fail("the desktop portal closed the shortcuts session");
  }

  MainLoop& loop;
  const std::string session_token;  // names the shell's session, which desktops show as its component
  const LogoKeyName logo;
  GDBusConnection* bus = nullptr;
  std::string request_prefix;  // request paths of this connection, up to the token
  State state = State::checking;
  std::string failure;                     // why, once failed
  std::string session_handle;              // while a session is open
  guint closed_subscription = 0;           // the open session's Closed signal
  bool binds_at_session = false;           // the desktop bound the set at CreateSession (KDE Plasma)
  std::map<std::uint32_t, Wanted> wanted;  // what is to be bound: held or waiting
  std::set<std::uint32_t> bound;           // what the portal's last answer bound
  std::set<std::uint32_t> no_key;          // listed by the last answer without a key
  std::vector<Waiter> waiting;             // not yet sent
  std::vector<Waiter> in_flight;           // sent in the call under way
  bool busy = false;                       // a CreateSession, Close or BindShortcuts is under way
  unsigned generation = 0;                 // counts the changes to `wanted`
  unsigned sent_generation = 0;            // the generation the portal has, or is being sent
  bool flush_posted = false;
  unsigned tokens = 0;
  std::vector<guint> subscriptions;
  Handler handler;
};

PortalHotKeys::PortalHotKeys(MainLoop& loop)
    : impl_(std::make_shared<Impl>(
          loop, session_token_for(g_get_application_name() != nullptr ? g_get_application_name() : ""),
          logo_key_name_of(g_getenv("XDG_CURRENT_DESKTOP")))) {
  impl_->start();
}

PortalHotKeys::~PortalHotKeys() = default;

support::Status PortalHotKeys::available() const {
  if (impl_->state == Impl::State::failed) return support::Error{impl_->failure};
  return {};
}

void PortalHotKeys::request_hot_key(const HotKeyRequest& request, Answer answer) {
  TENQUILL_ASSERT_MAIN_THREAD(impl_->loop);
  impl_->request(request, std::move(answer));
}

support::Status PortalHotKeys::unregister_hot_key(std::uint32_t id) {
  TENQUILL_ASSERT_MAIN_THREAD(impl_->loop);
  return impl_->unregister(id);
}

void PortalHotKeys::set_handler(Handler handler) { impl_->handler = std::move(handler); }

support::Status PortalHotKeys::start_media_key_tap(MediaHandler /*handler*/) {
  return support::Error{"the desktop portal binds shortcuts one by one and offers no media-key tap"};
}

}  // namespace tenquill::platform::freedesktop
