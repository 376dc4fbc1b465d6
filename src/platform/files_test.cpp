/*
 * Checks reading, replacing and appending against real files, folders, FIFOs and links in a
 * temporary folder. Where a link is involved, the test also reads the file it points to, or the
 * result itself, because a success or failure value alone would not show that the link was left
 * unfollowed.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

TEST(Files, ReadTakesOnlyRegularFilesUpToTheCap) {
  TempFolder folder;
  write_file(folder / "comum", "conteúdo");
  // One byte past the cap of 100 used below, the smallest size that must be refused.
  write_file(folder / "grande", std::string(101, 'x'));
  std::filesystem::create_directory(folder / "pasta");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / "comum", folder / "link");
  // This device never runs out of bytes, so following the link would show up as a read up to the
  // cap.
  std::filesystem::create_symlink("/dev/zero", folder / "zero");

  struct Case {
    const char* name;
    const char* file;
    bool read;
    bool missing;
  } const cases[] = {
      {"regular file", "comum", true, false},
      {"missing", "nada", false, true},
      {"past the cap", "grande", false, false},
      {"a folder", "pasta", false, false},
      {"a FIFO (never waits for a writer)", "fifo", false, false},
      {"a link to a regular file", "link", false, false},
      {"a link to /dev/zero", "zero", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_own_file(folder / c.file, 100);
    EXPECT_EQ(got.has_value(), c.read);
    if (got) {
      EXPECT_EQ(*got, "conteúdo");
    } else {
      // Only an absent entry sets the flag; entries that exist but are refused must leave it
      // false.
      EXPECT_EQ(got.error().missing, c.missing);
      EXPECT_FALSE(got.error().text.empty());
    }
  }
}

TEST(Files, ReplaceWritesAPrivateFileAndNeverFollowsAPlantedLink) {
  TempFolder folder;
  const auto target = folder / "conta.dat";
  const auto victim = folder / "vitima";
  write_file(victim, "intacto");
  // The link sits at exactly the temporary name that replace_file derives from the target.
  std::filesystem::create_symlink(victim, folder / "conta.dat.tmp");

  ASSERT_TRUE(replace_file(target, "novo"));
  EXPECT_EQ(read_file(target), "novo");
  EXPECT_EQ(read_file(victim), "intacto");
  // Had the planted link been kept and renamed, the target would now be a link.
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat.tmp"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The mask keeps only the permission bits, since st_mode also holds the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(replace_file(target, "mais novo"));
  EXPECT_EQ(read_file(target), "mais novo");
  // The parent folder is absent, so even the temporary file cannot be created.
  EXPECT_FALSE(replace_file(folder / "nao-existe" / "x", "y"));
}

TEST(Files, AppendCreatesAndExtendsButRefusesALink) {
  TempFolder folder;
  ASSERT_TRUE(append_to_file(folder / "lista.txt", "a\n"));
  ASSERT_TRUE(append_to_file(folder / "lista.txt", "b\n"));
  EXPECT_EQ(read_file(folder / "lista.txt"), "a\nb\n");
  write_file(folder / "alvo", "x");
  std::filesystem::create_symlink(folder / "alvo", folder / "ligado.txt");
  EXPECT_FALSE(append_to_file(folder / "ligado.txt", "y"));
  // The failure must also leave the linked file untouched, with no "y" added.
  EXPECT_EQ(read_file(folder / "alvo"), "x");
}

}  // namespace
}  // namespace morvala
