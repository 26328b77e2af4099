// The desktop's light or dark appearance from the portal's color-scheme and GTK's settings.
#include "platform/gtk/desktop_appearance.hpp"
#include "platform/freedesktop/settings_portal.hpp"

#include <gtest/gtest.h>

using tenquill::platform::Theme;
using tenquill::platform::gtk::theme_for;

// The portal's value is decisive when it is 1 (dark) or 2 (light). With no value, 0 or a number
// outside these, the answer comes from GTK, where either the dark preference or a dark theme name
// is enough.
TEST(DesktopAppearance, the_portals_color_scheme_decides_and_gtks_settings_stand_in_without_one) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> color_scheme;
    bool prefers_dark;
    const char* theme_name;
    Theme theme;
  };
  // "Darkness-light" guards against a plain search for the word: the name contains "Dark" and
  // still counts as light. The row with value 2 sets both GTK signs to dark, to show that neither
  // outweighs the portal.
  const Case cases[] = {
      {"no portal, nothing dark", std::nullopt, false, "Adwaita", Theme::light},
      {"no portal, prefer-dark", std::nullopt, true, "Adwaita", Theme::dark},
      {"no portal, a dark theme", std::nullopt, false, "Adwaita-dark", Theme::dark},
      {"a theme that only mentions dark", std::nullopt, false, "Darkness-light", Theme::light},
      {"portal prefers dark over GTK's light", 1u, false, "Adwaita", Theme::dark},
      {"portal prefers light over a dark theme", 2u, true, "Adwaita-dark", Theme::light},
      {"portal without a preference leaves it to GTK", 0u, true, "Adwaita", Theme::dark},
      {"an unknown value leaves it to GTK", 7u, false, "Adwaita", Theme::light},
  };
  for (const Case& c : cases) EXPECT_EQ(theme_for(c.color_scheme, c.prefers_dark, c.theme_name), c.theme) << c.name;
}

TEST(DesktopAppearance, the_portals_value_is_read_through_its_variant_wrappings) {
  using tenquill::platform::freedesktop::color_scheme_of;
  struct Case {
    const char* name;
    GVariant* value;
    std::optional<std::uint32_t> scheme;
  };
  const Case cases[] = {
      {"a bare value", g_variant_new_uint32(1), 1u},
      {"in one variant", g_variant_new_variant(g_variant_new_uint32(2)), 2u},
      {"in two variants", g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(0))), 0u},
      {"a value of another type", g_variant_new_variant(g_variant_new_string("dark")), std::nullopt},
  };
  for (const Case& c : cases) {
    g_variant_ref_sink(c.value);
    EXPECT_EQ(color_scheme_of(c.value), c.scheme) << c.name;
    g_variant_unref(c.value);
  }
}
