// The private folders made inside the user's base folders of freedesktop systems.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/user_folders.hpp"
#include "temporary_home.hpp"

namespace {

using tenquill::testing::TemporaryFolder;

unsigned mode_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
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
