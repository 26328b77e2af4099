// The standard application menu, in the macOS layout, as a model every backend renders
// its own way.
#pragma once

#include <string_view>

#include "platform/platform_types.hpp"

namespace tenquill::lib {

platform::Menu standard_application_menu(std::string_view product_name);

}  // namespace tenquill::lib
