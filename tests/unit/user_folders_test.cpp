// The user's base folders of freedesktop systems: the XDG variables, their fallbacks
// under home, and the private folders made inside them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/user_folders.hpp"
#include "temporary_home.hpp"

namespace {

using tenquill::testing::TemporaryFolder;
using tenquill::testing::TemporaryHome;

// Sets or unsets one variable for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  ~ScopedVariable() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

unsigned mode_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

TEST(UserFolders, data_and_cache_homes_follow_absolute_xdg_variables_and_fall_back_under_home) {
  TemporaryHome home;
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string data;
    std::string cache;
  };
  const Case cases[] = {
      {"unset", std::nullopt, home.path() + "/.local/share", home.path() + "/.cache"},
      {"empty", "", home.path() + "/.local/share", home.path() + "/.cache"},
      {"relative", "relative/folder", home.path() + "/.local/share", home.path() + "/.cache"},
      {"absolute", "/srv/base", "/srv/base", "/srv/base"},
  };
  for (const Case& row : cases) {
    ScopedVariable data("XDG_DATA_HOME", row.value);
    ScopedVariable cache("XDG_CACHE_HOME", row.value);
    auto data_home = tenquill::platform::data_home_directory();
    auto cache_home = tenquill::platform::cache_home_directory();
    ASSERT_TRUE(data_home.ok() && cache_home.ok()) << row.name;
    EXPECT_EQ(*data_home, row.data) << row.name;
    EXPECT_EQ(*cache_home, row.cache) << row.name;
  }
}

TEST(UserFolders, private_folders_make_every_missing_level_0700_and_leave_existing_ones_alone) {
  TemporaryFolder root;
  const std::string existing = root.path() + "/existing";
  ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(existing.c_str(), 0755), 0);  // whatever the umask made of it
  const std::string target = existing + "/new/app.example";

  ASSERT_TRUE(tenquill::platform::make_private_folders(target).ok());
  EXPECT_EQ(mode_of(existing), 0755u);
  EXPECT_EQ(mode_of(existing + "/new"), 0700u);
  EXPECT_EQ(mode_of(target), 0700u);
  EXPECT_TRUE(tenquill::platform::make_private_folders(target).ok()) << "a folder that exists is success";

  const std::string file = root.path() + "/file";
  tenquill::testing::write_file(file, "x");
  auto below_file = tenquill::platform::make_private_folders(file + "/inside");
  ASSERT_FALSE(below_file.ok());
  EXPECT_EQ(below_file.error().message, "Not a directory");
}

}  // namespace
