#include "services/global_shortcut/accelerator.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace tenquill::services {
namespace {

// The name is a view that owns nothing, so its characters must outlive the table: they are either
// string literals or strings held in the static deque below.
struct Alias {
  std::string_view name;  // upper case
  KeyCode key;
};

// Every upper-case name of a key, sorted for lookup. Built once.
const std::vector<Alias>& alias_table() {
  static const std::vector<Alias> table = [] {
    std::vector<Alias> aliases = {
        {"`", KeyCode::Backquote},
        {"\\", KeyCode::Backslash},
        {"[", KeyCode::BracketLeft},
        {"]", KeyCode::BracketRight},
        {",", KeyCode::Comma},
        {"=", KeyCode::Equal},
        {"-", KeyCode::Minus},
        {".", KeyCode::Period},
        {"'", KeyCode::Quote},
        {";", KeyCode::Semicolon},
        {"/", KeyCode::Slash},
        {"BACKQUOTE", KeyCode::Backquote},
        {"BACKSLASH", KeyCode::Backslash},
        {"BRACKETLEFT", KeyCode::BracketLeft},
        {"BRACKETRIGHT", KeyCode::BracketRight},
        {"COMMA", KeyCode::Comma},
        {"EQUAL", KeyCode::Equal},
        {"MINUS", KeyCode::Minus},
        {"PERIOD", KeyCode::Period},
        {"QUOTE", KeyCode::Quote},
        {"SEMICOLON", KeyCode::Semicolon},
        {"SLASH", KeyCode::Slash},
        {"BACKSPACE", KeyCode::Backspace},
        {"CAPSLOCK", KeyCode::CapsLock},
        {"ENTER", KeyCode::Enter},
        {"SPACE", KeyCode::Space},
        {"TAB", KeyCode::Tab},
        {"DELETE", KeyCode::Delete},
        {"END", KeyCode::End},
        {"HOME", KeyCode::Home},
        {"INSERT", KeyCode::Insert},
        {"PAGEDOWN", KeyCode::PageDown},
        {"PAGEUP", KeyCode::PageUp},
        {"PRINTSCREEN", KeyCode::PrintScreen},
        {"SCROLLLOCK", KeyCode::ScrollLock},
        {"NUMLOCK", KeyCode::NumLock},
        {"PAUSE", KeyCode::Pause},
        {"PAUSEBREAK", KeyCode::Pause},
        {"ESCAPE", KeyCode::Escape},
        {"ESC", KeyCode::Escape},
        {"ARROWUP", KeyCode::ArrowUp},
        {"UP", KeyCode::ArrowUp},
        {"ARROWDOWN", KeyCode::ArrowDown},
        {"DOWN", KeyCode::ArrowDown},
        {"ARROWLEFT", KeyCode::ArrowLeft},
        {"LEFT", KeyCode::ArrowLeft},
        {"ARROWRIGHT", KeyCode::ArrowRight},
        {"RIGHT", KeyCode::ArrowRight},
        {"NUMPADADD", KeyCode::NumpadAdd},
        {"NUMADD", KeyCode::NumpadAdd},
        {"NUMPADPLUS", KeyCode::NumpadAdd},
        {"NUMPLUS", KeyCode::NumpadAdd},
        {"NUMPADDECIMAL", KeyCode::NumpadDecimal},
        {"NUMDECIMAL", KeyCode::NumpadDecimal},
        {"NUMPADDIVIDE", KeyCode::NumpadDivide},
        {"NUMDIVIDE", KeyCode::NumpadDivide},
        {"NUMPADENTER", KeyCode::NumpadEnter},
        {"NUMENTER", KeyCode::NumpadEnter},
        {"NUMPADEQUAL", KeyCode::NumpadEqual},
        {"NUMEQUAL", KeyCode::NumpadEqual},
        {"NUMPADMULTIPLY", KeyCode::NumpadMultiply},
        {"NUMMULTIPLY", KeyCode::NumpadMultiply},
        {"NUMPADSUBTRACT", KeyCode::NumpadSubtract},
        {"NUMSUBTRACT", KeyCode::NumpadSubtract},
        {"AUDIOVOLUMEDOWN", KeyCode::AudioVolumeDown},
        {"VOLUMEDOWN", KeyCode::AudioVolumeDown},
        {"AUDIOVOLUMEUP", KeyCode::AudioVolumeUp},
        {"VOLUMEUP", KeyCode::AudioVolumeUp},
        {"AUDIOVOLUMEMUTE", KeyCode::AudioVolumeMute},
        {"VOLUMEMUTE", KeyCode::AudioVolumeMute},
        {"MEDIAPLAY", KeyCode::MediaPlay},
        {"MEDIAPAUSE", KeyCode::MediaPause},
        {"MEDIAPLAYPAUSE", KeyCode::MediaPlayPause},
        {"MEDIASTOP", KeyCode::MediaStop},
        {"MEDIATRACKNEXT", KeyCode::MediaTrackNext},
        {"MEDIATRACKPREV", KeyCode::MediaTrackPrevious},
        {"MEDIATRACKPREVIOUS", KeyCode::MediaTrackPrevious},
    };
    auto offset = [](KeyCode first, int n) { return static_cast<KeyCode>(static_cast<int>(first) + n); };
    // The generated names live as long as the table; a deque never moves its elements.
    static std::deque<std::string> generated;
    auto add = [&](std::string name, KeyCode key) {
      generated.push_back(std::move(name));
      aliases.push_back({generated.back(), key});
    };
    for (int i = 0; i < 26; ++i) {
      std::string letter(1, static_cast<char>('A' + i));
      add(letter, offset(KeyCode::KeyA, i));
      add("KEY" + letter, offset(KeyCode::KeyA, i));
    }
    for (int i = 0; i < 10; ++i) {
      std::string digit(1, static_cast<char>('0' + i));
      add(digit, offset(KeyCode::Digit0, i));
      add("DIGIT" + digit, offset(KeyCode::Digit0, i));
      add("NUMPAD" + digit, offset(KeyCode::Numpad0, i));
      add("NUM" + digit, offset(KeyCode::Numpad0, i));
    }
    // Appended rather than `"F" + std::to_string(...)`, which gcc 12 misreports
    // (-Wrestrict) in optimised builds.
    for (int i = 0; i < 24; ++i) {
      std::string name = "F";
      name += std::to_string(i + 1);
      add(std::move(name), offset(KeyCode::F1, i));
    }
    std::sort(aliases.begin(), aliases.end(), [](const Alias& a, const Alias& b) { return a.name < b.name; });
    return aliases;
  }();
  return table;
}

// Sizes the buffers for upper-casing, and longer text is refused before any lookup. Raise it when
// adding a longer alias or modifier word, or that name can never match.
constexpr std::size_t kLongestAlias = 18;  // "MEDIATRACKPREVIOUS"

// Decodes one UTF-8 sequence at `text[at]`; `length` gets its size (1 for a stray byte).
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The lead byte's high bits give the sequence length; 0 marks a continuation byte or another
  // byte that cannot start a sequence.
  std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // The length is checked against the end of the text first, so a sequence that is cut short never
  // causes a read past the view.
  if (size == 0 || at + size > text.size()) {
    length = 1;
    return 0xFFFD;
  }
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. For E3 80 80 the value goes 0x3, 0xC0, 0x3000, the ideographic space.
  char32_t value = size == 1 ? lead : lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  length = size;
  return value;
}

// Unicode's White_Space property: what people paste around a plus sign.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Returns a view into the caller's text, empty when everything is white space. Malformed bytes
// decode to U+FFFD, which is not white space, so trimming stops there and the bytes stay in the
// token.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Going backwards, the start of the last character is found by stepping over continuation
    // bytes, up to four bytes in all, the longest sequence decode_at accepts.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t length = 0;
    char32_t c = decode_at(text, start, length);
    // The decoded character must end exactly at `end`. In "a" followed by a stray 0x80, the step
    // back lands on "a" with length 1, which leaves the stray byte uncovered, so trimming stops.
    if (start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Upper-cases ASCII letters into `out`; false when the text is too long to be a name.
template <std::size_t N>
bool upper_case(std::string_view text, std::array<char, N>& out) {
  // The output gets no terminator, so callers must pair the buffer with the length of the input.
  if (text.size() > N) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return true;
}

// Expects upper-cased text. "META" is not among the words, so it falls through to the key lookup
// and fails there.
std::optional<Modifiers> modifier_from_word(std::string_view upper, platform::PrimaryModifier primary) {
  if (upper == "ALT" || upper == "OPTION") return kModifierAlt;
  if (upper == "CTRL" || upper == "CONTROL") return kModifierControl;
  if (upper == "SHIFT") return kModifierShift;
  if (upper == "SUPER" || upper == "CMD" || upper == "COMMAND") return kModifierSuper;
  if (upper == "CMDORCTRL" || upper == "CMDORCONTROL" || upper == "COMMANDORCTRL" || upper == "COMMANDORCONTROL") {
    return primary == platform::PrimaryModifier::command ? kModifierSuper : kModifierControl;
  }
  return std::nullopt;
}

support::Error empty_token_error(std::string_view accelerator) {
  return support::Error{"Found empty token while parsing hotkey: " + std::string(accelerator)};
}

support::Error format_error(std::string_view accelerator) {
  return support::Error{"Invalid hotkey format: \"" + std::string(accelerator) +
                        "\", an hotkey should have the modifiers first and only one main key, for example: "
                        "\"Shift + Alt + K\""};
}

}  // namespace

// Does not trim, so " k" finds nothing while "k" finds KeyK.
std::optional<KeyCode> key_from_name(std::string_view name) {
  std::array<char, kLongestAlias> buffer{};
  if (name.empty() || !upper_case(name, buffer)) return std::nullopt;
  std::string_view upper(buffer.data(), name.size());
  const auto& table = alias_table();
  auto found = std::lower_bound(table.begin(), table.end(), upper,
                                [](const Alias& alias, std::string_view wanted) { return alias.name < wanted; });
  if (found == table.end() || found->name != upper) return std::nullopt;
  return found->key;
}

ParsedShortcut ParsedShortcut::make(Modifiers modifiers, KeyCode key) {
  // Without this folding, Meta+K and Super+K would get different identifiers and compare as
  // different shortcuts.
  if ((modifiers & kModifierMeta) != 0) modifiers = (modifiers & ~kModifierMeta) | kModifierSuper;
  // The highest flag, 0x2000, still fits after the shift, and key positions stay below 16 bits, so
  // the two halves cannot overlap. Shift+Alt+K has modifiers 0x0201 and position 29, giving
  // 0x0201001D.
  return ParsedShortcut{modifiers, key, (modifiers << 16) | static_cast<std::uint32_t>(key)};
}

// The fixed order makes "Alt+Shift+K" and "Shift+Alt+K" both read "shift+alt+KeyK". Meta has no
// word here, because make has already replaced it.
std::string ParsedShortcut::canonical_text() const {
  std::string text;
  if ((modifiers & kModifierShift) != 0) text += "shift+";
  if ((modifiers & kModifierControl) != 0) text += "control+";
  if ((modifiers & kModifierAlt) != 0) text += "alt+";
  if ((modifiers & kModifierSuper) != 0) text += "super+";
  text += key_code_name(key);
  return text;
}

std::string ParsedShortcut::description() const { return canonical_text() + " (id " + std::to_string(id) + ")"; }

std::string unknown_key_text(std::string_view token) {
  std::string text = "\"";  // appended: see alias_table
  text += token;
  return text +
         "\" is not recognised as a valid key for a hotkey: name a key as in \"KeyA\", \"Digit1\", \"F5\" or "
         "\"ArrowUp\"";
}

support::Result<ParsedShortcut> parse_accelerator(std::string_view accelerator, platform::PrimaryModifier primary) {
  if (accelerator.find('+') == std::string_view::npos) {
    // A lone token is taken as it stands, white space and all.
    auto key = key_from_name(accelerator);
    if (!key) return support::Error{unknown_key_text(accelerator)};
    return ParsedShortcut::make(0, *key);
  }
  Modifiers modifiers = 0;
  std::optional<KeyCode> key;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    std::size_t end = plus == std::string_view::npos ? accelerator.size() : plus;
    std::string_view token = trim_white_space(accelerator.substr(start, end - start));
    if (token.empty()) return empty_token_error(accelerator);
    if (key) return format_error(accelerator);
    std::array<char, kLongestAlias> buffer{};
    std::optional<Modifiers> modifier;
    if (upper_case(token, buffer))
      modifier = modifier_from_word(std::string_view(buffer.data(), token.size()), primary);
    if (modifier) {
      modifiers |= *modifier;
    } else if (auto named = key_from_name(token)) {
      key = named;
    } else {
      return support::Error{unknown_key_text(token)};
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return format_error(accelerator);
  return ParsedShortcut::make(modifiers, *key);
}

}  // namespace tenquill::services
