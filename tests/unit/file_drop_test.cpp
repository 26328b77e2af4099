// The paths of the files in a dragged URI list.
#include "platform/gtk/file_drop.hpp"

#include <gtest/gtest.h>

using tenquill::platform::gtk::file_paths_of_uris;

TEST(FileDrop, a_uri_list_gives_the_paths_of_its_local_files_only) {
  EXPECT_EQ(
      file_paths_of_uris({"file:///home/u/notes%20one.md", "file://localhost/tmp/b.txt", "https://example.org/page",
                          "file://elsewhere.example/share/c", "not a uri", "file:///home/u/%C3%A9t%C3%A9.txt"}),
      (std::vector<std::string>{"/home/u/notes one.md", "/tmp/b.txt", "/home/u/\u00e9t\u00e9.txt"}));
  EXPECT_TRUE(file_paths_of_uris({}).empty());
}
