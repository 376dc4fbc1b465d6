/*
 * Exercises folder listing, single-entry kinds, file reading and tree removal against real entries
 * on disk. Each test builds its own temporary folder, fills it with files, folders, links or
 * pipes, calls the function under test and compares the outcome with what was put there. Two
 * helpers serve the tests: one picks a listed entry by name, the other drains a reader into a
 * string. The POSIX call for making pipes ties these tests to systems that have it. A thread
 * common to them is that a symbolic link counts as itself, not as its target.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "temp_folder.h"

namespace morvala {
namespace {

using test::TempFolder;
using test::write_file;

const FolderEntry* find(const std::vector<FolderEntry>& entries, const std::string& name) {
  const auto it = std::ranges::find(entries, name, &FolderEntry::name);
  // The pointer goes into the caller's vector, so it is good only while that vector lives
  // unchanged.
  return it == entries.end() ? nullptr : &*it;
}

std::string read_all(FileReader& reader) {
  std::string out;
  // A deliberately small block forces several reads: the 19 UTF-8 bytes of "conteúdo de um log"
  // need at least three, plus the one that returns 0 for the end.
  char block[7];
  for (;;) {
    auto n = reader.read(block);
    // A read error becomes part of the returned text, so the caller's comparison fails and prints
    // the reason.
    if (!n) return "erro: " + n.error();
    if (*n == 0) return out;
    out.append(block, *n);
  }
}

TEST(Folders, ListingTellsKindsSizesAndNeverFollowsLinks) {
  TempFolder folder;
  write_file(folder / "dump.dmp", "12345");
  std::filesystem::create_directory(folder / "sub");
  std::filesystem::create_symlink(folder / "dump.dmp", folder / "link-arquivo");
  std::filesystem::create_directory_symlink(folder / "sub", folder / "link-pasta");
  std::filesystem::create_symlink(folder / "nada", folder / "link-quebrado");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  const auto entries = list_folder(folder.path());
  ASSERT_TRUE(entries) << entries.error();
  // The exact count catches unexpected extra entries, which the lookups by name below would miss.
  EXPECT_EQ(entries->size(), 6u);  // no "." or ".."
  struct Case {
    const char* name;
    EntryKind kind;
    std::uint64_t size;
  } const cases[] = {
      {"dump.dmp", EntryKind::file, 5},      {"sub", EntryKind::folder, 0},
      {"link-arquivo", EntryKind::link, 0},  {"link-pasta", EntryKind::link, 0},
      {"link-quebrado", EntryKind::link, 0}, {"fifo", EntryKind::other, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looking entries up by name keeps the test independent of the order in which the system lists
    // them.
    const FolderEntry* entry = find(*entries, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, c.kind);
    // The link to dump.dmp must report 0, not the 5 bytes of its target.
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->path, folder / c.name);
  }
}

// Rounding down differs from plain integer division only for negative times: -500 µs divided
// towards zero would give 0, while the expected value is -1.
TEST(Folders, LastWriteTimeInMillisecondsRoundedDownAlsoBefore1970) {
  TempFolder folder;
  using namespace std::chrono;
  struct Case {
    const char* name;
    system_clock::time_point when;
    std::int64_t ms;
  } const cases[] = {
      {"depois", system_clock::time_point(milliseconds(1'741'194'180'123) + microseconds(999)),
       1'741'194'180'123},
      {"epoca", system_clock::time_point(), 0},
      // Half a millisecond before 1970 rounds down to -1, one day before to -86400000.
      {"antes-meio", system_clock::time_point(-microseconds(500)), -1},
      {"antes-dia", system_clock::time_point(-days(1)), -86'400'000},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directory(folder / c.name);
    // The time is set after the folder is created, because creation stamps it with the current
    // time.
    std::filesystem::last_write_time(folder / c.name,
                                     std::filesystem::file_time_type::clock::from_sys(c.when));
  }
  const auto entries = list_folder(folder.path());
  ASSERT_TRUE(entries) << entries.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderEntry* entry = find(*entries, c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->written_ms, c.ms);
  }
}

TEST(Folders, ListingAMissingFolderOrAFileFails) {
  TempFolder folder;
  write_file(folder / "arquivo", "x");
  EXPECT_FALSE(list_folder(folder / "nada"));
  // A plain file must give an error rather than an empty list, so callers can tell it from an
  // empty folder.
  EXPECT_FALSE(list_folder(folder / "arquivo"));
}

TEST(Folders, ListingStopsAtTheNumberAsked) {
  TempFolder folder;
  for (int i = 0; i < 5; ++i) write_file(folder / ("f" + std::to_string(i)), "x");
  for (const std::size_t most : {std::size_t{0}, std::size_t{3}, std::size_t{5}, std::size_t{9}}) {
    const auto entries = list_folder(folder.path(), most);
    ASSERT_TRUE(entries) << entries.error();
    // With five files, limits of 0, 3, 5 and 9 give 0, 3, 5 and 5 entries; reaching the limit is a
    // success. Only the count is checked, since which entries come first is up to the system.
    EXPECT_EQ(entries->size(), std::min<std::size_t>(most, 5)) << most;
  }
}

TEST(Folders, ReaderOpensOnlyRegularFiles) {
  TempFolder folder;
  write_file(folder / "comum", "conteúdo de um log");
  std::filesystem::create_directory(folder / "pasta");
  // Opening a pipe for reading normally waits for a writer, so an implementation that opened it
  // that way would hang here instead of failing.
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(folder / "comum", folder / "link");
  // The target never ends, so a reader that followed this link would have no end of data to reach.
  std::filesystem::create_symlink("/dev/zero", folder / "zero");

  auto reader = FileReader::open(folder / "comum");
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(read_all(*reader), "conteúdo de um log");

  for (const char* name : {"pasta", "fifo", "link", "zero", "nada"}) {
    SCOPED_TRACE(name);
    const auto refused = FileReader::open(folder / name);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().empty());
  }
  // Links have a message of their own; for the other refusals the loop only requires some text.
  EXPECT_EQ(FileReader::open(folder / "link").error(), "é um link simbólico");
}

TEST(Folders, EntryKindIsTheEntryItself) {
  TempFolder folder;
  write_file(folder / "arquivo", "x");
  std::filesystem::create_directory(folder / "pasta");
  std::filesystem::create_directory_symlink(folder / "pasta", folder / "link");
  EXPECT_EQ(entry_kind(folder / "arquivo"), EntryKind::file);
  EXPECT_EQ(entry_kind(folder / "pasta"), EntryKind::folder);
  EXPECT_EQ(entry_kind(folder / "link"), EntryKind::link);
  // A missing entry has no kind at all, which is distinct from EntryKind::other.
  EXPECT_EQ(entry_kind(folder / "nada"), std::nullopt);
}

// Links inside a tree being removed go as links; what they point to keeps every file.
TEST(Folders, RemoveTreeNeverEntersLinks) {
  TempFolder folder;
  const auto fora = folder / "fora";
  write_file(fora / "perfil" / "fotos.txt", "do jogador");
  write_file(fora / "solto.txt", "solto");
  const auto arvore = folder / "client.velho";
  write_file(arvore / "bin" / "ArcaneMP.dll", "dll");
  std::filesystem::create_directory_symlink(fora, arvore / "bin" / "pasta-link");
  std::filesystem::create_symlink(fora / "solto.txt", arvore / "arquivo-link");
  std::filesystem::create_symlink(folder / "nenhum", arvore / "link-quebrado");

  ASSERT_TRUE(remove_tree(arvore));
  // symlink_status looks at the entry itself, so even a dangling link left behind would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(arvore)));
  EXPECT_EQ(test::read_file(fora / "perfil" / "fotos.txt"), "do jogador");
  EXPECT_EQ(test::read_file(fora / "solto.txt"), "solto");

  // A link at the top is removed as itself too.
  std::filesystem::create_directory_symlink(fora, folder / "atualizacao");
  ASSERT_TRUE(remove_tree(folder / "atualizacao"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / "atualizacao")));
  // Only the link may have gone: the folder it pointed to must still hold its files.
  EXPECT_TRUE(std::filesystem::exists(fora / "perfil" / "fotos.txt"));

  EXPECT_TRUE(remove_tree(folder / "nada"));  // nothing there is success
}

}  // namespace
}  // namespace morvala
