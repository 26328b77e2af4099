// The XDG autostart entry: the Exec quoting of the Desktop Entry Specification, checked
// against the exact text and against GLib's own reader of desktop entries (key-file
// unescaping, then argument splitting, then "%%" as a literal percent sign).
#include <glib.h>
#include <gtest/gtest.h>

#include "platform/freedesktop/xdg_autostart_entry.hpp"
#include "temporary_home.hpp"

using namespace tenquill;

namespace {

// Result of one parse. When loading fails the other members stay empty, and when only the
// splitting of Exec fails argv alone stays empty, so a comparison with the expected arguments
// fails in both cases.
struct Read {
  bool loaded = false;
  std::string type, name;
  std::vector<std::string> argv;
};

// Reads an entry the way a freedesktop session does.
Read read_with_glib(const std::string& content) {
  Read read;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  if (g_key_file_load_from_data(file, content.data(), content.size(), G_KEY_FILE_NONE, &error)) {
    read.loaded = true;
    // Fetching the string also undoes the key-file escapes, the outer of the two layers on Exec. A
    // missing key yields an empty string, and the GLib buffer is copied before it is freed.
    auto take = [&](const char* key) {
      gchar* value = g_key_file_get_string(file, "Desktop Entry", key, nullptr);
      std::string text = value ? value : "";
      g_free(value);
      return text;
    };
    read.type = take("Type");
    read.name = take("Name");
    std::string exec = take("Exec");
    gchar** argv = nullptr;
    if (g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr)) {
      for (gchar** argument = argv; *argument != nullptr; ++argument) {
        std::string text = *argument;
        // Runs after splitting, on each argument by itself. Erasing one sign leaves the other at
        // the same index, so the search resumes one past it: "%%%%" becomes "%%", not "%".
        for (auto at = text.find("%%"); at != std::string::npos; at = text.find("%%", at + 1)) text.erase(at, 1);
        read.argv.push_back(text);
      }
      g_strfreev(argv);
    }
  } else {
    g_error_free(error);
  }
  g_key_file_free(file);
  return read;
}

}  // namespace

TEST(XdgAutostartEntry, exec_arguments_are_quoted_as_desktop_entries_require_and_read_back_unchanged) {
  struct Case {
    const char* name;
    std::string argument;
    std::string exec;  // as it stands in the file
  };
  const Case cases[] = {
      {"plain path stays bare", "/opt/tenquill/tenquill", "/opt/tenquill/tenquill"},
      {"a space needs quotes", "/opt/ten quill/tenquill", "\"/opt/ten quill/tenquill\""},
      {"a double quote is escaped inside quotes", "/opt/a\"b", "\"/opt/a\\\\\"b\""},
      {"a dollar sign is escaped inside quotes", "/opt/$HOME", "\"/opt/\\\\$HOME\""},
      {"a backtick is escaped inside quotes", "/opt/a`b", "\"/opt/a\\\\`b\""},
      {"a backslash becomes four", "/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
      {"a percent sign is doubled, bare", "/opt/100%/t", "/opt/100%%/t"},
      {"a percent sign is doubled, quoted", "/opt/100 %u/t", "\"/opt/100 %%u/t\""},
      {"shell characters only need quotes", "/opt/a;b&c|d<e>f~g*h?i#j(k)l'm", "\"/opt/a;b&c|d<e>f~g*h?i#j(k)l'm\""},
      {"a tab is quoted and escaped", "/opt/a\tb", "\"/opt/a\\tb\""},
      {"a line feed is quoted and escaped", "/opt/a\nb", "\"/opt/a\\nb\""},
      {"non-ASCII text stays bare", "/home/zoë/tenquill", "/home/zoë/tenquill"},
      {"an empty argument is an empty pair of quotes", "", "\"\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> command_line{"/opt/tenquill/tenquill", c.argument};
    auto entry = platform::freedesktop::xdg_autostart_entry("tenquill", command_line);
    ASSERT_TRUE(entry.ok()) << c.name << ": " << entry.error().message;
    EXPECT_EQ(*entry, "[Desktop Entry]\nType=Application\nName=tenquill\nExec=/opt/tenquill/tenquill " + c.exec + "\n")
        << c.name;
    auto read = read_with_glib(*entry);
    ASSERT_TRUE(read.loaded) << c.name;
    EXPECT_EQ(read.type, "Application") << c.name;
    EXPECT_EQ(read.name, "tenquill") << c.name;
    EXPECT_EQ(read.argv, command_line) << c.name << "\n" << *entry;
  }
}

TEST(XdgAutostartEntry, the_program_path_itself_is_quoted_when_it_needs_to_be) {
  auto entry = platform::freedesktop::xdg_autostart_entry("tenquill", {"/home/a b/$x/tenquill"});
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(*entry, "[Desktop Entry]\nType=Application\nName=tenquill\nExec=\"/home/a b/\\\\$x/tenquill\"\n");
  EXPECT_EQ(read_with_glib(*entry).argv, std::vector<std::string>{"/home/a b/$x/tenquill"});
}

TEST(XdgAutostartEntry, text_a_desktop_entry_cannot_hold_is_refused) {
  for (std::string text : {std::string("/opt/\x01t"), std::string("/opt/\xc3"), std::string("/opt/\x7f")}) {
    auto entry = platform::freedesktop::xdg_autostart_entry("tenquill", {text});
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.error().message, "the text `" + text + "` cannot be written in a desktop entry");
  }
}
