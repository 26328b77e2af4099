// The system's predefined menu items: the name a page gives each, its action, and the
// text and accelerator it shows unless the page gives its own. The one table behind
// the page's predefined items and the standard application menu.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/platform_types.hpp"

namespace tenquill::bridge {

struct PredefinedItem {
  std::string_view name;
  platform::PredefinedAction action;
  std::string_view text;         // "{}" stands for the product name
  std::string_view accelerator;  // empty: none
};

std::span<const PredefinedItem> predefined_items();
// The entry of `action`; every action but none has one.
const PredefinedItem& predefined_item(platform::PredefinedAction action);
// The item's text for the product.
std::string predefined_text(const PredefinedItem& item, std::string_view product_name);

}  // namespace tenquill::bridge
