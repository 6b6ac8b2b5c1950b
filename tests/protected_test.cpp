#include "cleaner/protected.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/home.h"

namespace kestrin {
namespace {

TEST(Protected, ListNamesDepthAndEndings) {
  const std::string home = "/Users/ann";
  struct Case {
    std::string path;
    bool expected;
  };
  // The leading "/" counts as a component: "/Users/bob" has three and is protected by depth,
  // "/Users/bob/Projects" has four and is not.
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
  // Four components, so depth cannot explain the answer; the listed place must match despite the
  // slash.
  EXPECT_TRUE(cleaner::is_protected("/home/ann/Downloads", "/home/ann/"));
  EXPECT_TRUE(cleaner::is_protected("/home/ann", "/home/ann/"));
}

// user-dirs.dirs, line by line, as the desktop reads it: a value in double quotes that starts
// with "$HOME/" or "/", the shell's backslash escapes, blanks before the name and around "=".
TEST(UserDirs, ReadAsTheDesktopReadsThem) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> key, path;
  };
  const Case cases[] = {
      {R"(XDG_DOCUMENTS_DIR="$HOME/Dokumente")", "DOCUMENTS", "/home/ann/Dokumente"},
      {R"(XDG_PICTURES_DIR="$HOME//Bilder")", "PICTURES", "/home/ann/Bilder"},
      {R"(   XDG_MUSIC_DIR="$HOME/Musik")", "MUSIC", "/home/ann/Musik"},
      {"\tXDG_VIDEOS_DIR = \"/srv/media//Filme/\"", "VIDEOS", "/srv/media/Filme"},
      {R"(XDG_TEMPLATES_DIR="$HOME/Vor\"lagen")", "TEMPLATES", "/home/ann/Vor\"lagen"},
      {R"(XDG_PUBLICSHARE_DIR="$HOME/\$Public")", "PUBLICSHARE", "/home/ann/$Public"},
      {R"(XDG_DOWNLOAD_DIR="$HOME/Neue Downloads" # moved)", "DOWNLOAD",
       "/home/ann/Neue Downloads"},
      // the home itself marks a folder as disabled; a folder above it would hold all of it
      {R"(XDG_DESKTOP_DIR="$HOME")", std::nullopt, std::nullopt},
      {R"(XDG_DESKTOP_DIR="$HOME/")", std::nullopt, std::nullopt},
      {R"(XDG_DESKTOP_DIR="/home")", std::nullopt, std::nullopt},
      {R"(XDG_DESKTOP_DIR="/")", std::nullopt, std::nullopt},
      // comments and lines of any other form name nothing
      {R"(# XDG_DOWNLOAD_DIR="$HOME/Downloads")", std::nullopt, std::nullopt},
      {R"(XDG_DOWNLOAD_DIR=$HOME/Downloads)", std::nullopt, std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="Downloads")", std::nullopt, std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="~/Downloads")", std::nullopt, std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="$HOME/Downloads)", std::nullopt, std::nullopt},
      {R"(XDG__DIR="$HOME/Nothing")", std::nullopt, std::nullopt},
      {R"(export XDG_DOWNLOAD_DIR="$HOME/Downloads")", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto folders = platform::parse_user_dirs(c.line, "/home/ann");
    if (!c.key) {
      EXPECT_TRUE(folders.empty());
      continue;
    }
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].key, *c.key);
    EXPECT_EQ(folders[0].path, *c.path);
  }
  // A whole file: one folder per line that names one, in order.
  const auto file = platform::parse_user_dirs(
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"",
      "/home/ann");
  ASSERT_EQ(file.size(), 2u);
  EXPECT_EQ(file[1].path, "/home/ann/Dokumente");
}

}  // namespace
}  // namespace kestrin
