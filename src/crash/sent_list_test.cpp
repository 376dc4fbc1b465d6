/*
 * Runs the sent list functions against literal texts and against files in a temporary folder. The
 * file tests look at the raw bytes as well as the parsed ids, because a needless rewrite or a
 * doubled line could leave the same set of ids.
 */
#include "crash/sent_list.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// The text ending in UECC-C has no final line feed, so its last id comes from the branch that
// finds no further line end.
TEST(SentList, LinesAreTrimmedAndEmptyOnesDropped) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ids;
  } const cases[] = {
      {"one per line", "UECC-A\nUECC-B\n", {"UECC-A", "UECC-B"}},
      {"carriage returns and spaces",
       "UECC-A\r\n  UECC-B  \r\n\tUECC-C",
       {"UECC-A", "UECC-B", "UECC-C"}},
      {"empty and blank lines", "\n\n  \r\nUECC-A\n\n", {"UECC-A"}},
      {"nothing", "", {}},
      {"case kept", "uecc-a\nUECC-A\n", {"uecc-a", "UECC-A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_enviados(c.text), c.ids);
  }
}

TEST(SentList, MissingOrUnreadableFileIsAnEmptyList) {
  TempFolder data;
  EXPECT_TRUE(ler_enviados(data / "Morvala").empty());
  // A directory under the list's own name: the path exists, unlike in the check above, but there
  // is no text to read.
  std::filesystem::create_directories(data / "Morvala" / "crashes-enviados.txt");  // a folder
  EXPECT_TRUE(ler_enviados(data / "Morvala").empty());
}

TEST(SentList, MarkingAppendsOnceAndCreatesTheFolder) {
  TempFolder data;
  const auto folder = data / "Morvala";
  const auto file = folder / "crashes-enviados.txt";
  marcar_enviado(folder, "UECC-A");
  EXPECT_EQ(read_file(file), "UECC-A\n");
  marcar_enviado(folder, "UECC-B");
  // The second mark of UECC-A finds it in the first line and returns before appending.
  marcar_enviado(folder, "UECC-A");
  EXPECT_EQ(read_file(file), "UECC-A\nUECC-B\n");
  EXPECT_EQ(ler_enviados(folder), (std::vector<std::string>{"UECC-A", "UECC-B"}));

  // An id already there with a carriage return and spaces: the file is not changed.
  write_file(file, "UECC-C  \r\n");
  // The stored line is trimmed before it is compared, so it equals the plain id and nothing is
  // appended.
  marcar_enviado(folder, "UECC-C");
  EXPECT_EQ(read_file(file), "UECC-C  \r\n");

  // A last line without its line feed keeps its id apart from the new one.
  write_file(file, "UECC-D");
  // The text appended is a line feed, UECC-E and a line feed. Without the first one the list would
  // hold the single id UECC-DUECC-E.
  marcar_enviado(folder, "UECC-E");
  EXPECT_EQ(ler_enviados(folder), (std::vector<std::string>{"UECC-D", "UECC-E"}));
}

TEST(SentList, ALinkInPlaceOfTheFileIsNeitherReadNorWritten) {
  TempFolder data;
  const auto folder = data / "Morvala";
  write_file(data / "outro.txt", "UECC-A\n");
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(data / "outro.txt", folder / "crashes-enviados.txt");
  EXPECT_TRUE(ler_enviados(folder).empty());
  // The refused read counts as no list, so the append is still tried; the checks below show that
  // it neither reached the target nor replaced the link.
  marcar_enviado(folder, "UECC-B");  // fails quietly
  EXPECT_EQ(read_file(data / "outro.txt"), "UECC-A\n");
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "crashes-enviados.txt"));
}

}  // namespace
}  // namespace morvala
