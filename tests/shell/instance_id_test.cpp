/*
 * Checks that the application id made from a data folder is valid for GApplication, equal for
 * different spellings of one folder and different for other folders.
 */
#include "shell/instance_id.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.hpp"

namespace fs = std::filesystem;

namespace quorvel::shell {
namespace {

TEST(InstanceId, OneIdPerDataFolderWhateverItsSpelling) {
  const test_support::TempDir tmp;
  const fs::path& base = tmp.path();
  const fs::path data = base / "share" / "app.quorvel.desktop";
  fs::create_directories(data);
  fs::create_directory_symlink(base / "share", base / "share-link");

  const std::string id = instance_application_id(data);
  EXPECT_TRUE(g_application_id_is_valid(id.c_str())) << id;
  EXPECT_EQ(id.rfind("app.quorvel.desktop.d", 0), 0u) << id;
  // After the prefix come 16 characters. Its final d keeps that element from starting with a
  // digit, which a valid id may not do.
  EXPECT_EQ(id.size(), std::string("app.quorvel.desktop.d").size() + 16);
  // A trailing slash, a directory link, and a ".." behind a folder x that does not exist must all
  // lead to the same id.
  for (const fs::path& same :
       {base / "share" / "app.quorvel.desktop" / "", base / "share-link" / "app.quorvel.desktop",
        base / "share" / "x" / ".." / "app.quorvel.desktop"})
    EXPECT_EQ(instance_application_id(same), id) << same;
  // A folder not made yet, named through the link and directly.
  EXPECT_EQ(instance_application_id(base / "share-link" / "later"),
            instance_application_id(base / "share" / "later"));
  for (const fs::path& other : {base / "share" / "app.quorvel.desktop-x", base / "other",
                                base / "share" / "later", fs::path("/")})
    EXPECT_NE(instance_application_id(other), id) << other;
}

}  // namespace
}  // namespace quorvel::shell
