/*
 * Checks the error texts and the folders derived from the environment, which the second test
 * changes for the whole process.
 */
#include <errno.h>
#include <locale.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/folders.hpp"
#include "platform/os_error.hpp"

namespace quorvel::platform {
namespace {

TEST(OsError, EnglishTextWithNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(Folders, FollowXdgVariablesAndFallBackToHome) {
  setenv("XDG_DATA_HOME", "/tmp/qv-data", 1);
  // XDG paths must be absolute, so this one is passed over and the cache falls back to .cache
  // under HOME.
  setenv("XDG_CACHE_HOME", "relative/not/used", 1);
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(data_dir().value(), "/tmp/qv-data/app.quorvel.desktop");
  EXPECT_EQ(cache_dir().value(), "/home/ana/.cache/app.quorvel.desktop");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir().value(), "/home/ana/.local/share/app.quorvel.desktop");
}

}  // namespace
}  // namespace quorvel::platform
