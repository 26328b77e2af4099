// Launch at login on headless with HOME in a temporary folder, for both entry forms:
// the launch agent that macOS desktops get and the XDG autostart entry of freedesktop
// sessions. The page's three commands go through the bridge; failures that need a
// prepared disk call the service directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "bridge_harness.hpp"
#include "platform/freedesktop/xdg_autostart_entry.hpp"
#include "platform/macos/launch_agent.hpp"
#include "services/autostart/launch_at_login_service.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using platform::headless::HeadlessDesktop;
using services::LaunchAtLoginService;
using services::LauncherKind;
using tenquill::testing::BridgeHarness;
using tenquill::testing::make_folders;
using tenquill::testing::read_file;
using tenquill::testing::run_program;
using tenquill::testing::TemporaryFolder;
using tenquill::testing::TemporaryHome;
using tenquill::testing::write_file;
using Json = support::Json;

namespace {

// What differs between the two forms.
struct Form {
  const char* name;
  HeadlessDesktop desktop;
  std::string file;    // relative to HOME
  std::string parent;  // the folder above the entry's folder, relative to HOME
  std::function<std::string(const std::string& path)> expected_content;
};

// Swaps the sample path in the golden file for the test's own. The path goes in without XML
// escaping, so this fits only paths free of characters such as & and <. A fixture that cannot be
// read gives an empty text, which fails the comparison with a written entry.
std::string golden_launch_agent(const std::string& path) {
  auto golden = read_file(std::string(TENQUILL_SOURCE_DIR) + "/tests/unit/fixtures/launch_agent.plist").value_or("");
  const std::string known = "/Applications/tenquill.app/Contents/MacOS/tenquill";
  auto at = golden.find(known);
  return at == std::string::npos ? golden : golden.replace(at, known.size(), path);
}

// Tests pick a form by its index, 0 for the launch agent and 1 for the autostart entry, so the
// order matters. The second row leaves the path unquoted, which fits only paths without reserved
// characters.
const Form kForms[] = {
    {"launch agent", HeadlessDesktop::macos, "Library/LaunchAgents/tenquill.plist", "Library", golden_launch_agent},
    {"xdg autostart entry", HeadlessDesktop::freedesktop, ".config/autostart/tenquill.desktop", ".config",
     [](const std::string& path) { return "[Desktop Entry]\nType=Application\nName=tenquill\nExec=" + path + "\n"; }},
};

// A program file standing in for the shell's executable, reached through a symbolic
// link so that the service has to canonicalise it.
struct FakeExecutable {
  // With the name bin, the program is bin/tenquill inside the temporary folder and the link sits
  // beside bin. Tests use the name to put awkward characters into the resolved path while the
  // link's own name stays plain.
  explicit FakeExecutable(const std::string& folder_name) {
    make_folders(folder.path() + "/" + folder_name);
    real = folder.path() + "/" + folder_name + "/tenquill";
    write_file(real, "#!/bin/true\n");
    link = folder.path() + "/link-to-tenquill";
    std::filesystem::create_symlink(real, link);
  }
  // Hands out the link and not the real file, so an entry that holds `real` proves the link was
  // resolved. The path is copied into the function, but the file lasts only as long as this
  // object.
  LaunchAtLoginService::ExecutablePath source() const {
    return [path = link] { return support::Result<std::string>(path); };
  }
  TemporaryFolder folder;
  std::string real, link;
};

// Runs `body` with the service set up in a harness that offers `form`'s desktop.
void with_service(const Form& form, LaunchAtLoginService& service, const std::function<void(BridgeHarness&)>& body) {
  BridgeHarness harness;
  harness.platform().set_desktop(form.desktop);
  harness.run(body, {&service});
}

// The values of a launch agent as plistutil reads them, through the binary form.
std::string plistutil_rendering(const std::string& file) {
  TemporaryFolder out;
  // The detour through the binary form drops the layout of the source, so the text that comes back
  // is laid out by plistutil itself. A failed conversion, or a plistutil that cannot be started,
  // gives an empty text.
  auto converted = run_program({"plistutil", "-i", file, "-f", "bin", "-o", out.path() + "/a.bin"});
  if (converted.status != 0 || !read_file(out.path() + "/a.bin")) return "";
  return run_program({"plistutil", "-i", out.path() + "/a.bin", "-f", "xml"}).output;
}

// Runs `work` in a child process with a mount table of its own, so that it may mount
// over a test folder without touching the machine's; the child's text comes back.
// Nothing when this process may not make one (it is not privileged).
std::optional<std::string> in_private_mounts(const std::function<std::string()>& work) {
  std::string text = tenquill::testing::in_child_process([&work] {
    // A new mount namespace can still pass mounts on to the old one, so the whole tree is made
    // private before `work` mounts anything. The mounts go away with the child and need no
    // unmounting.
    bool isolated = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // The leading control character keeps this marker apart from the reports that `work` returns.
    return isolated ? work() : std::string("\x01no private mounts");
  });
  if (text == "\x01no private mounts") return std::nullopt;
  return text;
}

// Fills the file system under `folder` to the last byte.
void fill_up(const std::string& folder) {
  int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::string block(4096, 'f');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {}
  while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {}
  if (fd >= 0) ::close(fd);
}

}  // namespace

// Both forms run with the same launcher kind; the desktop alone decides which file is written. The
// steps build on each other, from an untouched home through two enables to a disable.
TEST(LaunchAtLogin, enable_query_disable_through_the_bridge_for_both_entry_forms) {
  for (const auto& form : kForms) {
    TemporaryHome home;
    FakeExecutable executable("tenquill.app");
    LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
    make_folders(home.path() + "/Library");  // macOS always has it; the agents folder is made on demand
    const std::string file = home.path() + "/" + form.file;
    with_service(form, service, [&](BridgeHarness& h) {
      EXPECT_EQ(service.application_path(), executable.real) << form.name;

      auto query = h.call("plugin:autostart|is_enabled");
      EXPECT_TRUE(query.resolved) << form.name;
      EXPECT_EQ(query.value, Json(false)) << form.name;
      auto disable = h.call("plugin:autostart|disable");
      EXPECT_TRUE(disable.resolved) << form.name << ": " << disable.value;
      EXPECT_EQ(disable.value, Json(nullptr)) << form.name;
      // Disabling without an entry succeeds, and must not make the entry's folder as a side
      // effect.
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path())) << form.name;

      auto enable = h.call("plugin:autostart|enable");
      EXPECT_TRUE(enable.resolved) << form.name << ": " << enable.value;
      EXPECT_EQ(enable.value, Json(nullptr)) << form.name;
      // The text for a missing file keeps a missing entry from matching an expected content that
      // came out empty.
      EXPECT_EQ(read_file(file).value_or("<missing>"), form.expected_content(executable.real)) << form.name;
      EXPECT_EQ(h.call("plugin:autostart|is_enabled").value, Json(true)) << form.name;

      // Enabling again rewrites the same content.
      EXPECT_TRUE(h.call("plugin:autostart|enable").resolved) << form.name;
      EXPECT_EQ(read_file(file).value_or("<missing>"), form.expected_content(executable.real)) << form.name;

      EXPECT_TRUE(h.call("plugin:autostart|disable").resolved) << form.name;
      EXPECT_FALSE(std::filesystem::exists(file)) << form.name;
      EXPECT_EQ(h.call("plugin:autostart|is_enabled").value, Json(false)) << form.name;

      auto unknown = h.call("plugin:autostart|toggle");
      EXPECT_FALSE(unknown.resolved) << form.name;
      EXPECT_EQ(unknown.value, Json("Command toggle not found")) << form.name;
    });
  }
}

// The folder name holds & and <, which XML text cannot carry as they are. The escaped path is
// looked for in the raw file first; then plistutil has to parse the file and give the same path
// back.
TEST(LaunchAtLogin, the_launch_agent_is_a_property_list_plistutil_reads_with_the_canonical_path) {
  TemporaryHome home;
  make_folders(home.path() + "/Library");
  FakeExecutable executable("R&D <nightly> build");
  LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
  with_service(kForms[0], service, [&](BridgeHarness& h) { EXPECT_TRUE(h.call("plugin:autostart|enable").resolved); });
  const std::string file = home.path() + "/Library/LaunchAgents/tenquill.plist";
  auto content = read_file(file).value_or("");
  EXPECT_NE(content.find("/R&amp;D &lt;nightly&gt; build/tenquill</string></array>"), std::string::npos) << content;

  auto parsed = plistutil_rendering(file);
  EXPECT_NE(parsed.find("<key>Label</key>\n\t<string>tenquill</string>"), std::string::npos) << parsed;
  const std::string escaped_path = "/R&amp;D &lt;nightly&gt; build/tenquill";
  auto arguments = parsed.substr(parsed.find("<key>ProgramArguments</key>"));
  arguments = arguments.substr(0, arguments.find("</array>"));
  // The same first and last match means a single string. They would also agree if there were none,
  // which the next check rules out by asking for the path itself.
  EXPECT_EQ(arguments.find("<string>"), arguments.rfind("<string>")) << "exactly one argument: " << arguments;
  EXPECT_NE(arguments.find(executable.folder.path() + escaped_path + "</string>"), std::string::npos) << arguments;
}

// Spaces and & are reserved in the Exec key, so the whole path must stand in double quotes. The
// expected file is spelled out here because the form's own expected content leaves the path bare.
TEST(LaunchAtLogin, a_path_with_reserved_characters_is_quoted_in_the_autostart_entry) {
  TemporaryHome home;
  FakeExecutable executable("Ten Quill & Co");
  LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
  with_service(kForms[1], service, [&](BridgeHarness& h) { EXPECT_TRUE(h.call("plugin:autostart|enable").resolved); });
  EXPECT_EQ(read_file(home.path() + "/.config/autostart/tenquill.desktop").value_or(""),
            "[Desktop Entry]\nType=Application\nName=tenquill\nExec=\"" + executable.real + "\"\n");
}

// Both services share one home, so the second enable meets the entry of the first and has to
// replace it. The paths lie in an already resolved folder, so they can be compared directly.
TEST(LaunchAtLogin, enabling_from_a_moved_executable_rewrites_the_path) {
  for (const auto& form : kForms) {
    TemporaryHome home;
    make_folders(home.path() + "/Library");
    TemporaryFolder installs;
    make_folders(installs.path() + "/first");
    make_folders(installs.path() + "/second");
    const std::string first = installs.path() + "/first/tenquill";
    const std::string second = installs.path() + "/second/tenquill";
    write_file(first, "binary");
    const std::string file = home.path() + "/" + form.file;

    LaunchAtLoginService before(LauncherKind::launch_agent, {}, [&] { return support::Result<std::string>(first); });
    with_service(form, before, [&](BridgeHarness& h) { EXPECT_TRUE(h.call("plugin:autostart|enable").resolved); });
    EXPECT_EQ(read_file(file).value_or(""), form.expected_content(first)) << form.name;

    // `before` knows only the old path. Its next enable is called directly, as its harness is
    // gone, and must look at the disk again rather than write an entry that leads nowhere.
    std::filesystem::rename(first, second);
    // The shell that still runs from the old place finds its program gone.
    EXPECT_EQ(before.enable().error().message, "app path doesn't exist: " + first) << form.name;

    LaunchAtLoginService after(LauncherKind::launch_agent, {}, [&] { return support::Result<std::string>(second); });
    with_service(form, after, [&](BridgeHarness& h) { EXPECT_TRUE(h.call("plugin:autostart|enable").resolved); });
    EXPECT_EQ(read_file(file).value_or(""), form.expected_content(second)) << form.name;
  }
}

TEST(LaunchAtLogin, file_system_failures_reject_with_the_operating_systems_text) {
  struct Case {
    const char* name;
    std::size_t form;
    std::function<void(const std::string& home)> arrange;
    std::function<std::string(LaunchAtLoginService&)> act;
    std::string error;
  };
  auto enable = [](LaunchAtLoginService& s) {
    auto r = s.enable();
    return r ? std::string("ok") : r.error().message;
  };
  auto disable = [](LaunchAtLoginService& s) {
    auto r = s.disable();
    return r ? std::string("ok") : r.error().message;
  };
  const Case cases[] = {
      {"no Library folder: only the agents folder is made", 0, [](const std::string&) {}, enable,
       "No such file or directory"},
      {"the agents folder is a file", 0,
       [](const std::string& h) {
         make_folders(h + "/Library");
         write_file(h + "/Library/LaunchAgents", "x");
       },
       enable, "Not a directory"},
      {"the agent's name is taken by a folder", 0,
       [](const std::string& h) { make_folders(h + "/Library/LaunchAgents/tenquill.plist/inner"); }, enable,
       "Is a directory"},
      {"disable cannot delete a folder", 0,
       [](const std::string& h) { make_folders(h + "/Library/LaunchAgents/tenquill.plist/inner"); }, disable,
       "Is a directory"},
      {"the config folder is a file", 1, [](const std::string& h) { write_file(h + "/.config", "x"); }, enable,
       "Not a directory"},
      {"the entry's name is taken by a folder", 1,
       [](const std::string& h) { make_folders(h + "/.config/autostart/tenquill.desktop/inner"); }, enable,
       "Is a directory"},
  };
  for (const auto& c : cases) {
    TemporaryHome home;
    FakeExecutable executable("bin");
    c.arrange(home.path());
    LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
    with_service(kForms[c.form], service, [&](BridgeHarness&) { EXPECT_EQ(c.act(service), c.error) << c.name; });
  }
}

// The entry is written to a temporary beside it and moved into place. Whatever is
// planted where the temporary goes (a link to another file of the user's, a dangling
// link, a hard link) is neither followed nor written through: the write goes to a
// temporary of its own, and the planted file and its target stay as they were.
TEST(LaunchAtLogin, nothing_planted_at_the_temporary_path_is_followed_or_written_through) {
  enum class Plant { symbolic_link, dangling_link, hard_link };
  const std::pair<const char*, Plant> cases[] = {
      {"a symbolic link to a file", Plant::symbolic_link},
      {"a dangling symbolic link", Plant::dangling_link},
      {"a hard link to a file", Plant::hard_link},
  };
  for (const auto& form : kForms) {
    for (const auto& [name, kind] : cases) {
      SCOPED_TRACE(std::string(form.name) + ", " + name);
      TemporaryHome home;
      FakeExecutable executable("bin");
      make_folders(home.path() + "/Library");
      const std::string file = home.path() + "/" + form.file;
      const std::string folder = std::filesystem::path(file).parent_path().string();
      make_folders(folder);
      const std::string victim = home.path() + "/notes.txt";
      const std::string missing = home.path() + "/not-there.txt";
      write_file(victim, "the user's notes\n");
      auto plant = [&, kind = kind](const std::string& at) {
        switch (kind) {
          case Plant::symbolic_link: std::filesystem::create_symlink(victim, at); break;
          case Plant::dangling_link: std::filesystem::create_symlink(missing, at); break;
          case Plant::hard_link: std::filesystem::create_hard_link(victim, at); break;
        }
      };
      auto untouched = [&] {
        return read_file(victim) == std::optional<std::string>("the user's notes\n") &&
               !std::filesystem::exists(std::filesystem::symlink_status(missing));
      };

      // Through the page, with a link at the name a fixed temporary would have.
      const std::string fixed = file + ".partial";
      plant(fixed);
      LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
      with_service(form, service, [&](BridgeHarness& h) {
        auto enable = h.call("plugin:autostart|enable");
        EXPECT_TRUE(enable.resolved) << enable.value;
      });
      EXPECT_EQ(read_file(file).value_or("<missing>"), form.expected_content(executable.real));
      EXPECT_TRUE(untouched());
      std::vector<std::string> left;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left, (std::vector<std::string>{file, fixed})) << "only the entry and what was planted";

      // At the very name the writer draws first: it draws another.
      const std::string drawn = file + ".planted.partial";
      plant(drawn);
      std::vector<std::string> asked;
      auto names = [&](const std::string& path) -> support::Result<std::string> {
        asked.push_back(path);
        if (asked.size() == 1) return drawn;
        return platform::random_temporary_name(path);
      };
      auto written = platform::write_whole_file(file, "[Desktop Entry]\n", names);
      EXPECT_TRUE(written.ok()) << written.error().message;
      EXPECT_EQ(asked, (std::vector<std::string>{file, file}));
      EXPECT_EQ(read_file(file).value_or("<missing>"), "[Desktop Entry]\n");
      EXPECT_TRUE(untouched());

      // With every name taken the write fails and the entry stays as it was.
      auto taken = platform::write_whole_file(file, "replaced",
                                              [&](const std::string&) { return support::Result<std::string>(drawn); });
      ASSERT_FALSE(taken.ok());
      EXPECT_EQ(taken.error().message, "File exists");
      EXPECT_EQ(read_file(file).value_or("<missing>"), "[Desktop Entry]\n");
      EXPECT_TRUE(untouched());
    }
  }
}

TEST(LaunchAtLogin, read_only_folders_give_the_operating_systems_text) {
  struct Case {
    const char* name;
    std::size_t form;
    std::string read_only;  // relative to HOME, made beforehand
  };
  // A read-only upper folder stops the making of the lower one; a read-only lower folder stops the
  // writing of the entry.
  const Case cases[] = {
      {"launch agent: the Library folder is read-only", 0, "Library"},
      {"launch agent: the agents folder is read-only", 0, "Library/LaunchAgents"},
      {"autostart entry: the config folder is read-only", 1, ".config"},
      {"autostart entry: the autostart folder is read-only", 1, ".config/autostart"},
  };
  for (const auto& c : cases) {
    TemporaryHome home;
    FakeExecutable executable("bin");
    // mkdtemp makes folders that only their owner may enter. When the test runs as root, the user
    // it switches to must still reach the home and the program, or "Permission denied" would come
    // from the lookup and not from the write.
    chmod(home.path().c_str(), 0755);
    chmod(executable.folder.path().c_str(), 0755);
    chmod((executable.folder.path() + "/bin").c_str(), 0755);
    make_folders(home.path() + "/" + c.read_only);
    // Goes from the named folder up to the first level below HOME: Library/LaunchAgents, then
    // Library, where it stops for want of a slash. Mode 0555 keeps the folders searchable, so only
    // writing is refused.
    for (std::string level = c.read_only;; level = std::filesystem::path(level).parent_path().string()) {
      chmod((home.path() + "/" + level).c_str(), 0555);
      if (level.find('/') == std::string::npos) break;
    }
    LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
    with_service(kForms[c.form], service, [&](BridgeHarness&) {
      // The outcome travels as text because the work may run in a forked child, where a failed
      // expectation would be recorded in the child's memory and lost.
      std::string text = tenquill::testing::run_unprivileged([&] {
        auto enabled = service.enable();
        return enabled ? std::string("enabled") : enabled.error().message;
      });
      EXPECT_EQ(text, "Permission denied") << c.name;
    });
  }
}

TEST(LaunchAtLogin, a_missing_config_folder_is_made_private_along_with_the_autostart_folder) {
  TemporaryHome home;
  FakeExecutable executable("bin");
  LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
  with_service(kForms[1], service, [&](BridgeHarness& h) { EXPECT_TRUE(h.call("plugin:autostart|enable").resolved); });
  for (const char* folder : {"/.config", "/.config/autostart"}) {
    struct stat info {};
    ASSERT_EQ(stat((home.path() + folder).c_str(), &info), 0) << folder;
    // A fresh home has neither folder, so both modes come from enabling: 0700 lets in the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST(LaunchAtLogin, set_up_fails_when_the_executable_cannot_be_resolved_or_the_kind_is_not_offered) {
  struct Case {
    const char* name;
    LauncherKind kind;
    LaunchAtLoginService::ExecutablePath source;
    std::string error;
  };
  const Case cases[] = {
      {"the executable is gone", LauncherKind::launch_agent,
       [] { return support::Result<std::string>("/nonexistent/tenquill"); },
       "cannot resolve the running executable `/nonexistent/tenquill`: No such file or directory"},
      {"the system does not tell", LauncherKind::launch_agent,
       [] { return support::Result<std::string>(support::Error{"no /proc"}); },
       "cannot find the running executable: no /proc"},
      {"login items made by scripting",
       LauncherKind::apple_script,
       {},
       "login items made by scripting are not available: only the launch agent is"},
  };
  platform::headless::HeadlessPlatform platform;
  auto config = config::build_app_config().value();
  support::WorkerPool workers(1);
  bridge::App app(platform, config, workers);
  for (const auto& c : cases) {
    LaunchAtLoginService service(c.kind, {}, c.source);
    auto initialised = service.init(app);
    ASSERT_FALSE(initialised.ok()) << c.name;
    EXPECT_EQ(initialised.error().message, c.error) << c.name;
  }
  // The default source is the running test program itself.
  LaunchAtLoginService real(LauncherKind::launch_agent, {});
  ASSERT_TRUE(real.init(app).ok());
  EXPECT_EQ(real.application_path(), std::filesystem::canonical("/proc/self/exe").string());
}

// HOME on a small tmpfs of its own, read-only or full: enabling fails with the system's
// text and leaves no entry that would read as enabled, an entry already there stays
// whole, the shell answers on, and once the disk takes writes again enabling works.
TEST(LaunchAtLogin, a_read_only_or_full_home_fails_with_the_systems_text_and_loses_no_entry) {
  enum class Fault { read_only, full };
  struct Case {
    const char* name;
    Fault fault;
    std::string expected;
  };
  const Case cases[] = {
      {"read-only HOME", Fault::read_only,
       "enable: Read-only file system; is_enabled: false; version: ok; once writable: enabled, entry whole"},
      {"full HOME", Fault::full,
       "enable: No space left on device; is_enabled: false; rewrite: No space left on device, entry whole; "
       "version: ok; once there is room: enabled, entry whole"},
  };
  for (const auto& form : kForms) {
    for (const auto& row : cases) {
      SCOPED_TRACE(std::string(form.name) + ", " + row.name);
      TemporaryHome home;
      FakeExecutable executable("bin");
      const std::string file = home.path() + "/" + form.file;
      auto text = in_private_mounts([&]() -> std::string {
        if (mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=16k,mode=0700") != 0) return "cannot mount";
        // macOS always has the Library folder; the agents folder is made on demand.
        if (form.desktop == HeadlessDesktop::macos) make_folders(home.path() + "/Library");
        if (row.fault == Fault::read_only &&
            mount(nullptr, home.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=16k") != 0) {
          return "cannot make it read-only";
        }
        std::string report;
        LaunchAtLoginService service(LauncherKind::launch_agent, {}, executable.source());
        with_service(form, service, [&](BridgeHarness& h) {
          auto whole = [&] {
            return read_file(file) == form.expected_content(executable.real) ? "entry whole" : "entry damaged";
          };
          if (row.fault == Fault::full) fill_up(home.path());
          auto enable = h.call("plugin:autostart|enable");
          report += "enable: " + (enable.resolved ? std::string("ok") : enable.value.get<std::string>());
          report += "; is_enabled: " + support::to_json_text(h.call("plugin:autostart|is_enabled").value);
          if (row.fault == Fault::full) {
            // An entry written while there was room survives a rewrite that finds none.
            ::unlink((home.path() + "/filler").c_str());
            bool enabled = h.call("plugin:autostart|enable").resolved;
            fill_up(home.path());
            auto rewrite = h.call("plugin:autostart|enable");
            report += std::string("; rewrite: ") +
                      (!enabled           ? "first enable failed"
                       : rewrite.resolved ? "ok"
                                          : rewrite.value.get<std::string>()) +
                      ", " + whole();
          }
          report += "; version: " + std::string(h.call("plugin:app|version").resolved ? "ok" : "failed");
          if (row.fault == Fault::read_only) {
            if (mount(nullptr, home.path().c_str(), nullptr, MS_REMOUNT, "size=16k") != 0) {
              report += "; cannot remount";
              return;
            }
            report += "; once writable: ";
          } else {
            ::unlink((home.path() + "/filler").c_str());
            report += "; once there is room: ";
          }
          bool enabled =
              h.call("plugin:autostart|enable").resolved && h.call("plugin:autostart|is_enabled").value == Json(true);
          report += std::string(enabled ? "enabled" : "not enabled") + ", " + whole();
        });
        return report;
      });
      if (!text) GTEST_SKIP() << "this process may not mount a file system of its own";
      EXPECT_EQ(*text, row.expected);
    }
  }
}
