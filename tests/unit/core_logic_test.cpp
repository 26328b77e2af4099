// Pure logic under the core commands: path texts, base directories on both systems,
// the resource table and the tables of commands.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "bridge/command_table.hpp"
#include "bridge/resource_table.hpp"
#include "platform/folder_layouts.hpp"
#include "support/path_text.hpp"

using namespace tenquill::bridge;
using namespace tenquill::platform;
using namespace tenquill::support;

// Each row calls its function while the table is built, so all results exist before the first
// comparison and a row holds a plain text whichever function made it.
TEST(PathText, normalize_join_dirname_basename_extname_resolve) {
  struct Case {
    const char* name;
    std::string got;
    const char* expected;
  };
  // Normalizing drops doubled slashes and lets each ".." cancel the name before it: in
  // "../a/../../b" the second ".." cancels "a", the third has nothing left to cancel and stays,
  // which gives "../../b". Under a root the surplus ".." vanishes instead. Joining sets an
  // absolute later part below the earlier ones ("/base/etc"), whereas resolving starts again from
  // it ("/tmp/file"). Normalizing keeps a trailing slash; resolving drops it.
  const Case cases[] = {
      {"normalize empty", normalize_path(""), "."},
      {"normalize root", normalize_path("/"), "/"},
      {"normalize dots", normalize_path("/foo/bar//baz/asdf/quux/.."), "/foo/bar/baz/asdf"},
      {"normalize keeps trailing", normalize_path("a/b/"), "a/b/"},
      {"normalize above root", normalize_path("/../../x"), "/x"},
      {"normalize relative climbs", normalize_path("../a/../../b"), "../../b"},
      {"normalize to nothing", normalize_path("a/.."), "."},
      {"normalize to nothing with slash", normalize_path("a/../"), "./"},
      {"join", join_paths({"/foo", "bar", "baz/asdf", "quux", ".."}), "/foo/bar/baz/asdf"},
      {"join skips empty", join_paths({"", "a", "", "b"}), "a/b"},
      {"join nothing", join_paths({}), "."},
      {"join absolute later part", join_paths({"/base", "/etc"}), "/base/etc"},
      {"dirname", path_dirname("/a/b/c"), "/a/b"},
      {"dirname trailing", path_dirname("/a/b/"), "/a"},
      {"dirname bare", path_dirname("file"), "."},
      {"dirname root", path_dirname("/"), "/"},
      {"dirname top", path_dirname("/a"), "/"},
      {"dirname empty", path_dirname(""), "."},
      {"basename", path_basename("/a/b.html", std::nullopt), "b.html"},
      {"basename ext", path_basename("/a/b.html", std::string(".html")), "b"},
      {"basename ext without dot", path_basename("/a/b.html", std::string("html")), "b."},
      {"basename ext is whole name", path_basename("/a/.html", std::string(".html")), ".html"},
      {"basename trailing", path_basename("/a/b/", std::nullopt), "b"},
      {"basename root", path_basename("/", std::nullopt), ""},
      {"extname", path_extname("index.coffee.md"), ".md"},
      {"extname trailing dot", path_extname("index."), "."},
      {"extname none", path_extname("index"), ""},
      {"extname dotfile", path_extname(".bashrc"), ""},
      {"extname dot dot", path_extname(".."), ""},
      {"extname in folder", path_extname("a.b/c"), ""},
      {"resolve", resolve_path({"/foo/bar", "./baz"}, "/cwd"), "/foo/bar/baz"},
      {"resolve absolute wins", resolve_path({"/foo/bar", "/tmp/file/"}, "/cwd"), "/tmp/file"},
      {"resolve relative", resolve_path({"www", "static", "../gif/image.gif"}, "/home/u"), "/home/u/www/gif/image.gif"},
      {"resolve nothing", resolve_path({}, "/cwd"), "/cwd"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  EXPECT_FALSE(path_is_absolute(""));
}

namespace {

// Makes the whole environment from fixed values, so the results don't depend on the machine that
// runs the test. The home folder is the same for both layouts, which is why the macOS rows below
// expect "/home/ana/Library" and not a path under "/Users".
FolderEnvironment environment(FolderLayout layout, std::map<std::string, std::string> variables = {},
                              std::optional<std::string> user_dirs = std::nullopt) {
  FolderEnvironment env;
  env.layout = layout;
  env.home = "/home/ana";
  env.executable_folder = layout == FolderLayout::macos ? "/Applications/tenquill.app/Contents/MacOS" : "/usr/bin";
  // The map is captured by value because the function is called long after this helper's parameter
  // is gone. A variable that isn't in the map reads as unset, which differs from one set to an
  // empty text.
  env.variable = [variables](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  env.user_dirs = std::move(user_dirs);
  return env;
}

// Folds path and failure into one text, so that a single table column can expect either. The
// prefix "error: " keeps a failure from passing as a path.
std::string resolved(BaseDirectory directory, const FolderEnvironment& env) {
  auto folder = resolve_base_directory(directory, env, "app.tenquill.desktop");
  return folder ? *folder : "error: " + folder.error().message;
}

}  // namespace

TEST(BaseDirectories, macos_library_folders_named_after_the_identifier) {
  auto mac = environment(FolderLayout::macos);
  struct Case {
    BaseDirectory directory;
    const char* expected;
  };
  // The folders of the application are the general ones with the identifier added:
  // "Library/Caches" becomes "Library/Caches/app.tenquill.desktop". The resource folder comes from
  // the executable's folder, where "Contents/MacOS" gives way to its sibling "Contents/Resources".
  // Folders that macOS lacks give an error with a text of their own and no substitute path.
  const Case cases[] = {
      {BaseDirectory::audio, "/home/ana/Music"},
      {BaseDirectory::cache, "/home/ana/Library/Caches"},
      {BaseDirectory::config, "/home/ana/Library/Application Support"},
      {BaseDirectory::local_data, "/home/ana/Library/Application Support"},
      {BaseDirectory::video, "/home/ana/Movies"},
      {BaseDirectory::resource, "/Applications/tenquill.app/Contents/Resources"},
      {BaseDirectory::app_config, "/home/ana/Library/Application Support/app.tenquill.desktop"},
      {BaseDirectory::app_cache, "/home/ana/Library/Caches/app.tenquill.desktop"},
      {BaseDirectory::app_log, "/home/ana/Library/Logs/app.tenquill.desktop"},
      {BaseDirectory::font, "/home/ana/Library/Fonts"},
      {BaseDirectory::temp, "/tmp"},
      {BaseDirectory::home, "/home/ana"},
      {BaseDirectory::executable, "error: the executable directory does not exist on macOS"},
      {BaseDirectory::runtime, "error: the runtime directory does not exist on macOS"},
      {BaseDirectory::template_files, "error: the template directory does not exist on macOS"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(c.directory, mac), c.expected) << base_directory_name(c.directory);
  // With TMPDIR set its value replaces "/tmp", and the trailing slash is taken off so that the
  // result has the same form as the other folders.
  EXPECT_EQ(resolved(BaseDirectory::temp, environment(FolderLayout::macos, {{"TMPDIR", "/var/folders/x/T/"}})),
            "/var/folders/x/T");
}

TEST(BaseDirectories, linux_follows_xdg_variables_and_user_dirs) {
  auto plain = environment(FolderLayout::xdg);
  auto custom = environment(FolderLayout::xdg,
                            {{"XDG_CONFIG_HOME", "/cfg"},
                             {"XDG_DATA_HOME", "relative/ignored"},
                             {"XDG_RUNTIME_DIR", "/run/user/1000"},
                             {"XDG_CACHE_HOME", "/c/"}},
                            "# written by xdg-user-dirs-update\n"
                            "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                            "XDG_MUSIC_DIR=\"/srv/music\"\n"
                            "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  struct Case {
    const char* name;
    BaseDirectory directory;
    const FolderEnvironment* env;
    const char* expected;
  };
  const Case cases[] = {
      {"config default", BaseDirectory::config, &plain, "/home/ana/.config"},
      {"config variable", BaseDirectory::config, &custom, "/cfg"},
      {"data ignores a relative variable", BaseDirectory::data, &custom, "/home/ana/.local/share"},
      {"cache variable", BaseDirectory::app_cache, &custom, "/c/app.tenquill.desktop"},
      {"app config", BaseDirectory::app_config, &plain, "/home/ana/.config/app.tenquill.desktop"},
      {"app data", BaseDirectory::app_data, &plain, "/home/ana/.local/share/app.tenquill.desktop"},
      {"app log", BaseDirectory::app_log, &plain, "/home/ana/.local/share/app.tenquill.desktop/logs"},
      {"download default", BaseDirectory::download, &plain, "/home/ana/Downloads"},
      {"download user dir", BaseDirectory::download, &custom, "/home/ana/Fetched"},
      {"music absolute user dir", BaseDirectory::audio, &custom, "/srv/music"},
      {"desktop disabled is home", BaseDirectory::desktop, &custom, "/home/ana"},
      {"video default", BaseDirectory::video, &plain, "/home/ana/Videos"},
      {"template default", BaseDirectory::template_files, &plain, "/home/ana/Templates"},
      {"executable", BaseDirectory::executable, &plain, "/home/ana/.local/bin"},
      {"font", BaseDirectory::font, &plain, "/home/ana/.local/share/fonts"},
      {"resource", BaseDirectory::resource, &plain, "/usr/bin"},
      {"runtime", BaseDirectory::runtime, &custom, "/run/user/1000"},
      {"runtime unset", BaseDirectory::runtime, &plain,
       "error: the runtime directory is unknown: XDG_RUNTIME_DIR is not set"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(c.directory, *c.env), c.expected) << c.name;

  auto homeless = environment(FolderLayout::xdg);
  homeless.home.clear();
  EXPECT_EQ(resolved(BaseDirectory::document, homeless), "error: the home directory cannot be determined");
  EXPECT_EQ(resolved(BaseDirectory::temp, homeless), "/tmp");
}

namespace {
// The smallest resource the table accepts. One C++ type plays both kinds here, so a lookup for
// Thing can tell an image from a tray by kind() alone, and the kind check is tested apart from the
// type.
struct Thing final : Resource {
  explicit Thing(ResourceKind k) : k_(k) {}
  ResourceKind kind() const override { return k_; }
  ResourceKind k_;
};
}  // namespace

TEST(ResourceTable, rids_are_fresh_and_lookups_check_the_kind) {
  ResourceTable table;
  Rid image = table.add(std::make_shared<Thing>(ResourceKind::image));
  Rid tray = table.add(std::make_shared<Thing>(ResourceKind::tray));
  // Numbering begins at 1 and goes up by one for each added object, whatever its kind.
  EXPECT_EQ(image, 1u);
  EXPECT_EQ(tray, 2u);
  EXPECT_TRUE(table.get<Thing>(image, {ResourceKind::image}).ok());
  // A lookup may allow several kinds, and the object has to match just one of them.
  EXPECT_TRUE(table.get<Thing>(tray, {ResourceKind::image, ResourceKind::tray}).ok());

  // A wrong kind gives the same text as an id that was never given out, so a caller can't learn
  // from the error that the id exists.
  auto wrong = table.get<Thing>(image, {ResourceKind::tray});
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message, "The resource id 1 is invalid.");
  auto missing = table.get<Thing>(99, {ResourceKind::image});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "The resource id 99 is invalid.");

  // Taking removes the entry and hands the object over, so a second take finds nothing and gives
  // null, and a lookup fails as for an unknown id.
  EXPECT_NE(table.take(image), nullptr);
  EXPECT_EQ(table.take(image), nullptr);
  EXPECT_FALSE(table.get<Thing>(image, {ResourceKind::image}).ok());
  // A rid is never handed out twice, so a stale rid cannot reach a newer object.
  EXPECT_EQ(table.add(std::make_shared<Thing>(ResourceKind::image)), 3u);
}

namespace command_table_cases {

struct Commands {};

CommandResult named_value(Commands&, App&, Invocation& call) { return Json(call.command); }

}  // namespace command_table_cases

TEST(CommandTable, finds_each_command_by_its_exact_name_whatever_the_declared_order) {
  using command_table_cases::Commands;
  using command_table_cases::named_value;
  const CommandTable<Commands> table = {
      {"set_icon", named_value}, {"new", named_value}, {"set", named_value}, {"set_icon_as_template", named_value}};
  for (const char* name : {"new", "set", "set_icon", "set_icon_as_template"}) {
    const Command<Commands>* found = table.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->name, name);
  }
  for (const char* name : {"", "ne", "newer", "set_", "set_icon_as", "Set", "zzz"}) {
    EXPECT_EQ(table.find(name), nullptr) << name;
  }
}

TEST(CommandTable, a_result_answers_the_call_as_a_value_bytes_an_error_or_not_at_all) {
  struct Case {
    const char* name;
    CommandResult result;
    std::optional<Reply::Kind> kind;  // none: the table leaves the call unanswered
    std::string json_text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"value", Json{{"a", 1}}, Reply::Kind::json, R"({"a":1})", {}},
      {"null", Json(nullptr), Reply::Kind::json, "null", {}},
      {"bytes", Json::binary({0, 7, 255}), Reply::Kind::bytes, "", {0, 7, 255}},
      {"error", Error{"window not found"}, Reply::Kind::error, R"("window not found")", {}},
      {"answered by the command", answered_by_command(), std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    std::optional<Reply> reply;
    Invocation call{"command", {}, {}, "main", "main", Responder([&reply](Reply r) { reply = std::move(r); }), {}};
    answer_from_result(call, c.result);
    ASSERT_EQ(reply.has_value(), c.kind.has_value()) << c.name;
    if (!reply) continue;
    EXPECT_EQ(reply->kind, *c.kind) << c.name;
    EXPECT_EQ(reply->json_text, c.json_text) << c.name;
    EXPECT_EQ(reply->bytes, c.bytes) << c.name;
  }
}
