// The tray icon's file: a new file of the owner's only, in its folder, never written
// through a symbolic link or over a file that is already there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gtk/png_writer.hpp"

namespace {

using tenquill::platform::Image;
using tenquill::platform::gtk::write_png;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PngWriter, writes_a_new_file_of_the_owner_only_and_never_through_a_link_or_over_a_file) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/tenquill-png-XXXXXX";
  // mkdtemp replaces the X characters in place, so the folder's real name is in the pattern after
  // this call and can be copied from it.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  const Image pixel{1, 1, std::vector<std::uint8_t>{255, 0, 0, 255}};
  const std::string victim = folder + "/victim";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // links to it are made.
  std::ofstream(victim) << "keep";

  ASSERT_TRUE(write_png(folder, "icon.png", pixel).ok());
  struct stat info {};
  ASSERT_EQ(::stat((folder + "/icon.png").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A PNG file starts with one byte outside ASCII, followed by the letters PNG, hence the offset
  // of 1.
  EXPECT_EQ(contents(folder + "/icon.png").substr(1, 3), "PNG");

  struct Case {
    const char* name;
    std::string folder;
    std::string file;
    std::string reason;
  };
  ASSERT_EQ(::symlink(victim.c_str(), (folder + "/link.png").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((folder + "/real").c_str(), (folder + "/folder-link").c_str()), 0);
  // The first row relies on the icon.png written above; the other two rely on the links just made.
  const Case cases[] = {
      {"a file already there", folder, "icon.png", "File exists"},
      {"a link to another file", folder, "link.png", "File exists"},
      {"a folder that is a link", folder + "/folder-link", "icon.png", "Not a directory"},
  };
  for (const auto& c : cases) {
    auto written = write_png(c.folder, c.file, pixel);
    ASSERT_FALSE(written.ok()) << c.name;
    EXPECT_EQ(written.error().message, "cannot write " + c.folder + "/" + c.file + ": " + c.reason) << c.name;
  }
  // Had the write followed link.png, this text would have been replaced; had it followed
  // folder-link, an icon would now be in the real folder.
  EXPECT_EQ(contents(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(folder + "/real/icon.png"));
  std::filesystem::remove_all(folder);
}

}  // namespace
