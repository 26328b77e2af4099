// Which of the web engine's own context-menu items a user of the application is
// offered: the editing and text items (copy, cut, paste, select all, spelling
// suggestions, emoji, copying a link or image), not the browser's (reload, back and
// forward, open in a new window, downloads, inspect element). Backends map their
// engine's actions to EngineMenuAction and keep the items this filter keeps.
#pragma once

#include <cstddef>
#include <vector>

namespace tenquill::platform {

enum class EngineMenuAction {
  separator,
  // Kept.
  copy,
  cut,
  paste,
  paste_as_plain_text,
  delete_selection,
  select_all,
  spelling_guess,
  no_guesses_found,
  ignore_spelling,
  learn_spelling,
  ignore_grammar,
  input_methods,
  unicode,
  insert_emoji,
  copy_link,
  copy_image,
  copy_image_address,
  media_control,  // play, pause, mute, loop, controls of the page's media
  // Dropped.
  go_back,
  go_forward,
  stop,
  reload,
  open_in_new_window,  // a link, an image, a frame, a video or audio
  open_link,
  download,  // a link, an image, a video or audio
  copy_media_address,
  enter_fullscreen,
  inspect_element,
  font_and_style,  // the font menu, bold, italic, underline, outline
  other,           // anything the backend cannot name, items of extensions included
};

enum class EngineMenuPolicy {
  application,  // what a user of the application expects (release builds)
  everything,   // the engine's menu as it comes (builds for the app's own developers)
};

// The action's name in the log ("copy", "select_all", "reload", …).
const char* engine_action_name(EngineMenuAction action);

// Whether an item of `action` stays in the menu under `policy`; separators are
// decided by `kept_items`.
bool keeps_engine_item(EngineMenuAction action, EngineMenuPolicy policy);

// The indices of the items of `actions` that stay, in order: the kept items, with a
// separator only between two groups of them (never first, last or doubled). Empty
// when nothing is left, and then no menu is shown at all.
std::vector<std::size_t> kept_items(const std::vector<EngineMenuAction>& actions, EngineMenuPolicy policy);

}  // namespace tenquill::platform
