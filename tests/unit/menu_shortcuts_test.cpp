// The standard menu's actions as the Linux keys of the desktop backend's windows.
#include "platform/gtk/menu_shortcuts.hpp"

#include <gtest/gtest.h>

using namespace tenquill::platform;
using namespace tenquill::platform::gtk;

namespace {

// The kind has to be set along with the action, because an item of another kind gets no shortcut
// even when its action is `quit`.
MenuItem item(PredefinedAction action, std::string id) {
  MenuItem made;
  made.kind = MenuItemKind::predefined;
  made.action = action;
  made.id = std::move(id);
  return made;
}

}  // namespace

// The search goes down into submenus in menu order and keeps the first item for each action that
// has a Linux key. Of the seven items that are not submenus, three remain: "close-2" repeats an
// action already found, copy and minimize bring no shortcut, and "quit-looking" is not predefined.
TEST(MenuShortcuts, the_quit_close_and_full_screen_items_get_their_linux_keys_once_each) {
  MenuItem file;
  file.kind = MenuItemKind::submenu;
  file.children = {item(PredefinedAction::close_window, "close"), item(PredefinedAction::copy, "copy")};
  MenuItem window_menu;
  window_menu.kind = MenuItemKind::submenu;
  window_menu.children = {item(PredefinedAction::minimize, "minimize"), item(PredefinedAction::close_window, "close-2"),
                          item(PredefinedAction::fullscreen, "fullscreen")};
  MenuItem normal;
  normal.id = "quit-looking";
  normal.action = PredefinedAction::quit;  // not a predefined item: its action is not the system's
  Menu menu{"app", {item(PredefinedAction::quit, "quit"), file, window_menu, normal}};

  auto found = menu_shortcuts(menu);
  // The loop below indexes `expected` by the size of `found`, so a larger result must stop the
  // test here or it would read past the array.
  ASSERT_EQ(found.size(), 3u);
  struct Expected {
    const char* id;
    guint keyval;
    GdkModifierType modifiers;
  };
  // F11 works without a modifier key; the cast is needed because C++ does not turn a plain 0 into
  // the enum.
  const Expected expected[] = {{"quit", GDK_KEY_q, GDK_CONTROL_MASK},
                               {"close", GDK_KEY_w, GDK_CONTROL_MASK},
                               {"fullscreen", GDK_KEY_F11, GdkModifierType(0)}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].item_id, expected[i].id);
    auto accelerator = linux_accelerator(found[i].action);
    ASSERT_TRUE(accelerator) << expected[i].id;
    EXPECT_EQ(accelerator->keyval, expected[i].keyval) << expected[i].id;
    EXPECT_EQ(accelerator->modifiers, expected[i].modifiers) << expected[i].id;
  }
  EXPECT_FALSE(linux_accelerator(PredefinedAction::copy)) << "the Edit keys stay the web view's";
}
