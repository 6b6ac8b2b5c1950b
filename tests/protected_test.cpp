#include "cleaner/protected.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(Protected, ListNamesDepthAndEndings) {
  const std::string home = "/Users/ann";
  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {"/Users/ann", true},
      {"/Users/ann/", true},
      {"/Users/ann/Desktop", true},
      {"/Users/ann/Documents/", true},
      {"/Users/ann//Documents/.", true},
      {"/Users/ann/documents", false},  // case-sensitive, four components
      {"/Users/ann/Documents/report.txt", false},
      {"/Users/ann/Library", true},
      {"/Users/ann/Library/Mail", true},
      {"/Users/ann/Library/Messages", true},
      {"/Users/ann/Library/Application Support", true},
      {"/Users/ann/Library/Application Support/SomeApp", false},
      {"/Users/ann/Library/Caches", false},
      {"/Users/ann/Library/..", false},  // ".." is a component of its own
      {"/Library/Caches", true},         // three components
      {"/", true},
      {"/Volumes", true},
      {"/Users/bob", true},
      {"/Users/bob/Projects", false},
      {"/Users/ann/Music/Old.MusicLibrary", true},
      {"/data/x/Photos Library.photoslibrary", true},
      {"/data/x/Project.FCPBundle", true},
      {"/data/x/y/Film.imovielibrary/", true},
      {"/data/x/TV.tvlibrary", true},
      {"/data/x/notes.photoslibrary.txt", false},
      {"/data/x/Fotos \xc3\x9c"
       "berall.PhotosLibrary",
       true},  // a name that is not ASCII
      {"/data/x/\xc3\x84.\xc3\x84photoslibrary", false},
      {"/data/x/deep/er/and/deeper/Documents", false},  // a place's name, not its place
      {"a/b/c", true},                                  // relative, three names
      {"a/b/c/d", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cleaner::is_protected(c.path, home), c.expected) << c.path;
}

// Root's home lies one level nearer the top than /home/name: its own entries are judged as any
// home's are, while the depth test still guards everything else that shallow.
TEST(Protected, ShallowHome) {
  struct Case {
    const char* home;
    const char* path;
    bool expected;
  };
  const Case cases[] = {
      {"/root", "/root", true},
      {"/root", "/root/", true},
      {"/root", "/root/.npm", false},
      {"/root", "/root/.cache/", false},
      {"/root", "/root/Documents", true},
      {"/root", "/root/.ssh", true},
      {"/root", "/root/.config", true},
      {"/root", "/root/..", false},  // ".." is a name of its own, as everywhere paths compare
      {"/root", "/rootx/cache", true},
      {"/root", "/var/cache", true},
      {"/root", "/", true},
      {"/root/", "/root/.npm", false},
      {"/", "/var/cache", true},  // a home at the top frees nothing from the depth test
      {"/", "/x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cleaner::is_protected(c.path, c.home), c.expected) << c.home << " " << c.path;
}

TEST(Protected, HomeWithTrailingSeparator) {
  EXPECT_TRUE(cleaner::is_protected("/home/ann/Downloads", "/home/ann/"));
  EXPECT_TRUE(cleaner::is_protected("/home/ann", "/home/ann/"));
}

}  // namespace
}  // namespace kestrin
