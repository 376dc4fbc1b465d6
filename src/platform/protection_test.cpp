/*
 * Exercises the key file behind the protect and unprotect calls on a real file system. Each test
 * builds a `User`, which points the config folder at a folder of its own, so the first
 * `protect_for_user` there has to make a key. The tests then loosen the key file's mode, or plant
 * something else at its path beforehand, and check that the blob still opens and what now stands
 * at that path. The `User` must exist before either call, because the config folder is looked up
 * again on every call.
 */
#include "platform/protection.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>

#include "temp_folder.h"

namespace morvala {
namespace {

using test::TempFolder;
using test::write_file;

constexpr std::string_view kEntropy = "entropia de teste, 27 bytes";

// A user of its own: the key file lives in this test's config folder.
struct User {
  // Declared before the constructor body runs, so the path is ready when the variable is set. The
  // environment belongs to the whole process: the latest `User` built decides where the key is
  // sought.
  TempFolder config;
  User() { ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  std::filesystem::path key_file() const { return config / "Morvala" / "chave-local"; }
  unsigned mode() const {
    struct stat info {};
    // `lstat` reports on the entry itself, not on a link's target. The mask keeps the set-id bits,
    // so a leftover 04000 would show; a missing file gives 0.
    return ::lstat(key_file().c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
};

TEST(Protection, AKeyFileOthersCouldReadIsMadeTheUsersAloneAgain) {
  User user;
  const auto blob = protect_for_user("segredo", kEntropy);
  ASSERT_TRUE(blob);
  EXPECT_EQ(user.mode(), 0600u);
  // Each mode has at least one bit beyond the owner's read and write; 04600 differs from 0600 only
  // by its set-user-id bit.
  for (const unsigned wide : {0644u, 0666u, 0640u, 0700u, 04600u}) {
    SCOPED_TRACE(wide);
    ASSERT_EQ(::chmod(user.key_file().c_str(), wide), 0);
    EXPECT_EQ(unprotect_for_user(*blob, kEntropy), "segredo");  // the same key, still
    EXPECT_EQ(user.mode(), 0600u);
  }
  ASSERT_EQ(::chmod(user.key_file().c_str(), 0400), 0);  // narrower is left as it is
  EXPECT_EQ(unprotect_for_user(*blob, kEntropy), "segredo");
  EXPECT_EQ(user.mode(), 0400u);
}

TEST(Protection, AKeyFileThatIsNotARegularFileIsNeverReadThrough) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> plant;
    // A rename can take the place of a FIFO or a link but not of a folder, so the folder case ends
    // in an error.
    bool replaced;  // a new key takes the entry's place
  } const cases[] = {
      {"a FIFO (never waited on)",
       [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true},
      {"a link to /dev/zero",
       [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }, true},
      {"a folder", [](const auto& path) { std::filesystem::create_directories(path / "x"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    User user;
    std::filesystem::create_directories(user.key_file().parent_path());
    c.plant(user.key_file());
    const auto blob = protect_for_user("segredo", kEntropy);
    EXPECT_EQ(blob.has_value(), c.replaced);
    // Without a new key there is no blob, and reading `*blob` below would be invalid.
    if (!c.replaced) continue;
    EXPECT_EQ(unprotect_for_user(*blob, kEntropy), "segredo");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(user.key_file())));
    EXPECT_EQ(user.mode(), 0600u);
  }
}

TEST(Protection, ALinkedKeyFileIsNotFollowed) {
  User user;
  TempFolder elsewhere;
  // These 32 bytes have the exact length of a key, so content alone would not rule them out; only
  // refusing to follow the link does.
  write_file(elsewhere / "chave", std::string(32, 'k'));
  std::filesystem::create_directories(user.key_file().parent_path());
  std::filesystem::create_symlink(elsewhere / "chave", user.key_file());
  const auto blob = protect_for_user("segredo", kEntropy);
  ASSERT_TRUE(blob);
  EXPECT_EQ(test::read_file(elsewhere / "chave"), std::string(32, 'k'));  // not used, not changed
  // The rename replaces the link itself, leaving its target alone.
  EXPECT_FALSE(std::filesystem::is_symlink(user.key_file()));
  EXPECT_EQ(unprotect_for_user(*blob, kEntropy), "segredo");
}

}  // namespace
}  // namespace morvala
