/*
 * Runs KeyStore over real files in temporary folders with the platform's own protection, wrapped
 * in lambdas where a test needs a failure or a count. The user's protection key is found through
 * XDG_CONFIG_HOME, so changing that variable stands in for changing user. Several tests put a
 * second store over the same folder, to tell what is on disk from what the first store holds in
 * memory.
 */
#include "conta/key_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/protection.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// Each test gets its own user: a config folder of its own, so its own protection key.
class KeyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { become(user); }
  // Changes the environment of the whole process, so it must run before the protection that should
  // see this user is used.
  static void become(const TempFolder& config) {
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  }

  TempFolder user;
  TempFolder data;
  // Built from `data`, so it must stay declared after it.
  std::filesystem::path folder = data / "Morvala";
};

TEST_F(KeyStoreTest, SavedKeySurvivesARestartAndIsNotKeptInClear) {
  const std::string key = "lk_7f3a9c-chave-do-launcher";
  {
    KeyStore store(folder, user_protection());
    ASSERT_TRUE(store.save(key));
    EXPECT_EQ(store.load(), key);
  }
  const std::string blob = read_file(folder / "conta.dat");
  EXPECT_FALSE(blob.empty());
  EXPECT_EQ(blob.find(key), std::string::npos);
  // The mask keeps the nine rwx bits, so the mode must be exactly 0600, with nothing for group or
  // others.
  EXPECT_EQ(
      std::filesystem::status(folder / "conta.dat").permissions() & std::filesystem::perms::all,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const auto user_key = user / "Morvala" / "chave-local";
  EXPECT_EQ(std::filesystem::file_size(user_key), 32u);
  EXPECT_EQ(std::filesystem::status(user_key).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  KeyStore restarted(folder, user_protection());  // a new process over the same files
  // This store has no copy yet, so the key can only come from opening the file.
  EXPECT_EQ(restarted.load(), key);
}

TEST_F(KeyStoreTest, SaveCreatesTheFolderAndItsParents) {
  const auto deep = data / "a" / "b" / "Morvala";
  KeyStore store(deep, user_protection());
  ASSERT_TRUE(store.save("chave"));
  EXPECT_TRUE(std::filesystem::exists(deep / "conta.dat"));
}

TEST_F(KeyStoreTest, DeletedFileIsStillAnsweredByTheCopyUntilRestart) {
  KeyStore store(folder, user_protection());
  ASSERT_TRUE(store.save("chave"));
  std::filesystem::remove(folder / "conta.dat");
  EXPECT_EQ(store.load(), "chave");
  EXPECT_EQ(KeyStore(folder, user_protection()).load(), std::nullopt);
}

TEST_F(KeyStoreTest, FilesThatDoNotOpenAreDeletedOnLoad) {
  TempFolder other_user;
  become(other_user);
  const std::string foreign = *user_protection().protect("chave-de-outra-pessoa");
  // Back to the test's user before `own` is made; otherwise the damaged and cut blobs would be
  // foreign too and fail for the wrong reason.
  become(user);
  const std::string own = *user_protection().protect("chave");
  std::string flipped = own;
  flipped[flipped.size() / 2] ^= 0x01;

  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {
      {"another user's key", foreign},
      {"zero bytes", ""},
      {"damaged", flipped},
      {"cut short", own.substr(0, own.size() - 1)},
      {"bound to other entropy", *protect_for_user("chave", "outra entropia de 27 bytes!")},
      {"opens to an empty text", *user_protection().protect("")},
      {"opens to invalid UTF-8", *user_protection().protect("chave\xff")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(folder / "conta.dat", c.bytes);
    // A new store per case has no copy to answer from, so load must open the bytes just written.
    KeyStore store(folder, user_protection());
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat"));
  }
}

TEST_F(KeyStoreTest, MissingFileIsLeftAloneAndTriedAgain) {
  KeyStore store(folder, user_protection());
  EXPECT_EQ(store.load(), std::nullopt);
  // A key written meanwhile (another launcher) is found by the next load.
  ASSERT_TRUE(KeyStore(folder, user_protection()).save("chave-nova"));
  // The earlier miss was not remembered: without a copy, load goes back to the file.
  EXPECT_EQ(store.load(), "chave-nova");
}

TEST_F(KeyStoreTest, EraseForgetsTheKeyAndIsSilentWithoutAFile) {
  KeyStore store(folder, user_protection());
  store.erase();  // nothing there: no error
  ASSERT_TRUE(store.save("chave"));
  store.erase();
  EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat"));
  // Needs both halves of erase: with only the file gone, the copy would still answer "chave".
  EXPECT_EQ(store.load(), std::nullopt);
  store.erase();
}

TEST_F(KeyStoreTest, FailedProtectionKeepsTheCopyAndNamesNoKey) {
  std::atomic<bool> fail{false};
  Protection protection = user_protection();
  // The lambda holds `fail` and `protection` by reference; both are declared before the store and
  // so outlive it.
  Protection failing{
      .protect = [&](std::string_view text) -> std::expected<std::string, std::string> {
        if (fail) return std::unexpected(std::string("sem chave"));
        return protection.protect(text);
      },
      .unprotect = protection.unprotect,
  };
  KeyStore store(folder, failing);
  ASSERT_TRUE(store.save("chave-antiga"));
  fail = true;
  const auto result = store.save("chave-nova-secreta");
  ASSERT_FALSE(result);
  // The player gets this fixed sentence, not the protection's own "sem chave".
  EXPECT_EQ(result.error(), "Não foi possível cifrar a chave do launcher.");
  EXPECT_EQ(store.load(), "chave-antiga");
}

TEST_F(KeyStoreTest, FolderThatCannotBeCreatedGivesTheSystemsText) {
  // A regular file stands where a parent folder is needed, so creating the folder must fail.
  write_file(data / "arquivo", "x");
  KeyStore store(data / "arquivo" / "Morvala", user_protection());
  const auto result = store.save("chave-secreta");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(result.error().find("chave-secreta"), std::string::npos);
  EXPECT_FALSE(result.error().starts_with("Não foi possível"));  // the system's words only
}

TEST_F(KeyStoreTest, ConcurrentFirstLoadsOpenTheFileOnce) {
  ASSERT_TRUE(KeyStore(folder, user_protection()).save("chave"));
  std::atomic<int> opened{0};
  Protection counting = user_protection();
  // Taken before the member is replaced: calling counting.unprotect inside the lambda would
  // recurse without end.
  const auto unprotect = counting.unprotect;
  counting.unprotect = [&](std::string_view blob) {
    ++opened;
    return unprotect(blob);
  };
  KeyStore store(folder, counting);
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (store.load() == "chave") ++right;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right.load(), 8);
  // One load opened the file; the other seven were answered by the copy it left.
  EXPECT_EQ(opened.load(), 1);
}

}  // namespace
}  // namespace morvala
