// `cmake --install` puts the program, its desktop entry and its icon where a desktop finds them.
// (The package's other files and their validators: tests/packaging/package_test.py.)

#include <filesystem>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "support/shell.h"
#include "support/support.h"

namespace kestrin::test {
namespace {

TEST(Install, PutsTheProgramItsDesktopEntryAndItsIconInPlace) {
  test::TempTree prefix;
  auto installed =
      test::run({KESTRIN_CMAKE, "--install", KESTRIN_BUILD_DIR, "--prefix", prefix.root()});
  ASSERT_EQ(installed.status, 0) << installed.err;

  EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "bin/kestrin"));

  const std::string entry = prefix / "share/applications/" KESTRIN_APP_ID ".desktop";
  const std::string text = file_text(entry);
  for (const char* line :
       {"\nName=Kestrin\n", "\nExec=kestrin %f\n", "\nMimeType=inode/directory;\n",
        "\nIcon=" KESTRIN_APP_ID "\n", "\nCategories=System;Filesystem;\n", "\nType=Application\n"})
    EXPECT_NE(text.find(line), std::string::npos) << "missing" << line << "in\n" << text;
  if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
    auto validated = test::run({"/usr/bin/desktop-file-validate", entry});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
  }

  // The icon is a scalable image that the desktop's image loader can draw.
  const std::string icon = prefix / "share/icons/hicolor/scalable/apps/" KESTRIN_APP_ID ".svg";
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(icon.c_str(), 64, 64, &error);
  EXPECT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "no image");
  if (pixbuf != nullptr) g_object_unref(pixbuf);
  if (error != nullptr) g_error_free(error);
}

}  // namespace
}  // namespace kestrin::test
