/*
 * Keeps the predefined menu items in one constant table and serves them whole, by action, or as
 * display text with the product name filled in. The table has static storage, so the span and
 * references handed out stay valid for the whole run.
 */
#include "bridge/predefined_items.hpp"

#include <cstdlib>

namespace tenquill::bridge {

using platform::PredefinedAction;

namespace {

// Lookup by action stops at the first match, so a second row for the same action would be seen
// only by code that walks the whole table.
constexpr PredefinedItem kPredefined[] = {
    {"Separator", PredefinedAction::separator, "", ""},
    {"Copy", PredefinedAction::copy, "Copy", "CmdOrCtrl+C"},
    {"Cut", PredefinedAction::cut, "Cut", "CmdOrCtrl+X"},
    {"Paste", PredefinedAction::paste, "Paste", "CmdOrCtrl+V"},
    {"SelectAll", PredefinedAction::select_all, "Select All", "CmdOrCtrl+A"},
    {"Undo", PredefinedAction::undo, "Undo", "CmdOrCtrl+Z"},
    {"Redo", PredefinedAction::redo, "Redo", "Shift+CmdOrCtrl+Z"},
    {"Minimize", PredefinedAction::minimize, "Minimize", "CmdOrCtrl+M"},
    {"Maximize", PredefinedAction::maximize, "Zoom", ""},
    // The item toggles, and no backend retitles it while the window is full screen.
    {"Fullscreen", PredefinedAction::fullscreen, "Toggle Full Screen", "Ctrl+CmdOrCtrl+F"},
    {"Hide", PredefinedAction::hide, "Hide {}", "CmdOrCtrl+H"},
    {"HideOthers", PredefinedAction::hide_others, "Hide Others", "Alt+CmdOrCtrl+H"},
    {"CloseWindow", PredefinedAction::close_window, "Close Window", "CmdOrCtrl+W"},
    {"Quit", PredefinedAction::quit, "Quit {}", "CmdOrCtrl+Q"},
    {"Services", PredefinedAction::services, "Services", ""},
    {"About", PredefinedAction::about, "About {}", ""},
};

}  // namespace

std::span<const PredefinedItem> predefined_items() { return kPredefined; }

// A new action needs a row in the table before it is asked for, since a lookup that finds nothing
// ends the process.
const PredefinedItem& predefined_item(PredefinedAction action) {
  for (const auto& item : kPredefined) {
    if (item.action == action) return item;
  }
  std::abort();  // a programming error: PredefinedAction::none has no item
}

std::string predefined_text(const PredefinedItem& item, std::string_view product_name) {
  std::string text(item.text);
  // Only the first mark is replaced: \"Quit {}\" with \"Notes\" gives \"Quit Notes\", and \"Copy\"
  // comes back unchanged.
  if (auto mark = text.find("{}"); mark != std::string::npos) text.replace(mark, 2, product_name);
  return text;
}

}  // namespace tenquill::bridge
