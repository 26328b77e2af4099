#include "platform/engine_menu.hpp"

namespace tenquill::platform {

const char* engine_action_name(EngineMenuAction action) {
  switch (action) {
    case EngineMenuAction::separator: return "separator";
    case EngineMenuAction::copy: return "copy";
    case EngineMenuAction::cut: return "cut";
    case EngineMenuAction::paste: return "paste";
    case EngineMenuAction::paste_as_plain_text: return "paste_as_plain_text";
    case EngineMenuAction::delete_selection: return "delete";
    case EngineMenuAction::select_all: return "select_all";
    case EngineMenuAction::spelling_guess: return "spelling_guess";
    case EngineMenuAction::no_guesses_found: return "no_guesses_found";
    case EngineMenuAction::ignore_spelling: return "ignore_spelling";
    case EngineMenuAction::learn_spelling: return "learn_spelling";
    case EngineMenuAction::ignore_grammar: return "ignore_grammar";
    case EngineMenuAction::input_methods: return "input_methods";
    case EngineMenuAction::unicode: return "unicode";
    case EngineMenuAction::insert_emoji: return "insert_emoji";
    case EngineMenuAction::copy_link: return "copy_link";
    case EngineMenuAction::copy_image: return "copy_image";
    case EngineMenuAction::copy_image_address: return "copy_image_address";
    case EngineMenuAction::media_control: return "media_control";
    case EngineMenuAction::go_back: return "go_back";
    case EngineMenuAction::go_forward: return "go_forward";
    case EngineMenuAction::stop: return "stop";
    case EngineMenuAction::reload: return "reload";
    case EngineMenuAction::open_in_new_window: return "open_in_new_window";
    case EngineMenuAction::open_link: return "open_link";
    case EngineMenuAction::download: return "download";
    case EngineMenuAction::copy_media_address: return "copy_media_address";
    case EngineMenuAction::enter_fullscreen: return "enter_fullscreen";
    case EngineMenuAction::inspect_element: return "inspect_element";
    case EngineMenuAction::font_and_style: return "font_and_style";
    case EngineMenuAction::other: return "other";
  }
  return "other";
}

bool keeps_engine_item(EngineMenuAction action, EngineMenuPolicy policy) {
  if (policy == EngineMenuPolicy::everything) return true;
  switch (action) {
    case EngineMenuAction::copy:
    case EngineMenuAction::cut:
    case EngineMenuAction::paste:
    case EngineMenuAction::paste_as_plain_text:
    case EngineMenuAction::delete_selection:
    case EngineMenuAction::select_all:
    case EngineMenuAction::spelling_guess:
    case EngineMenuAction::no_guesses_found:
    case EngineMenuAction::ignore_spelling:
    case EngineMenuAction::learn_spelling:
    case EngineMenuAction::ignore_grammar:
    case EngineMenuAction::input_methods:
    case EngineMenuAction::unicode:
    case EngineMenuAction::insert_emoji:
    case EngineMenuAction::copy_link:
    case EngineMenuAction::copy_image:
    case EngineMenuAction::copy_image_address:
    case EngineMenuAction::media_control: return true;
    default: return false;
  }
}

std::vector<std::size_t> kept_items(const std::vector<EngineMenuAction>& actions, EngineMenuPolicy policy) {
  std::vector<std::size_t> kept;
  bool separator_pending = false;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i] == EngineMenuAction::separator) {
      // Only between kept items: it is placed when the next kept item comes.
      separator_pending = !kept.empty();
      continue;
    }
    if (!keeps_engine_item(actions[i], policy)) continue;
    if (separator_pending) {
      // The separator nearest before this item.
      std::size_t separator = i;
      while (actions[separator] != EngineMenuAction::separator) --separator;
      kept.push_back(separator);
      separator_pending = false;
    }
    kept.push_back(i);
  }
  return kept;
}

}  // namespace tenquill::platform
