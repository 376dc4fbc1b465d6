/*
 * Checks the packages built from real temporary folders by reading them back through libzip and,
 * in one test, the `unzip` program. The tests cover the report's text, entry order and
 * compression, the choice of dumps, what is left out, name conversion, the file cap and the error
 * texts. Each test makes its own folder, so they can run in any order. Expected error texts are
 * compared in full or matched as a pattern, so a change of wording in the package code must be
 * made here too.
 */
#include "crash/crash_package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "crash_test_support.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_zip;
using test::TempFolder;
using test::unzip_test;
using test::write_file;
using test::zip_names;
using test::ZipItem;

// Bytes that deflate well but not to nothing, longer than one 8 KiB block.
std::string content(std::size_t size, char seed) {
  // The pattern moves on by one after every 97 bytes, so it is not a plain repetition of 23 bytes.
  // Offsets from `seed` stay between 0 and 22: index 0 gives 0, index 1 gives 31 % 23 = 8, and
  // index 97 gives (3007 + 1) % 23 = 18.
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(seed + (i * 31 + i / 97) % 23);
  return out;
}

const json kRelato = {{"crash", "UECC-A"},       {"endereco", "jogo.morvala.com.br:27014"},
                      {"launcher", "0.5.4"},     {"nota", ""},
                      {"quando", 1741194180250}, {"servidor", "principal"}};

// Compares the whole text, so indentation, the escaping of quotes and line breaks, and accented
// letters left as UTF-8 are all fixed by this one literal.
TEST(CrashPackage, ReportTextHasSortedMembersAndTwoSpaceIndent) {
  // Written out of order on purpose: the text sorts them byte-wise ("semDump" before "servidor").
  const json relato = {
      {"servidor", "teste-1"},   {"semDump", "O dump passava de 32 MB e ficou de fora."},
      {"quando", 1741194180250}, {"nota", "Abri o inventário.\nE \"fechou\"."},
      {"launcher", "0.5.4"},     {"endereco", "t.morvala.com.br:7778"},
      {"crash", "UECC-A"}};
  EXPECT_EQ(relato_texto(relato), R"({
  "crash": "UECC-A",
  "endereco": "t.morvala.com.br:7778",
  "launcher": "0.5.4",
  "nota": "Abri o inventário.\nE \"fechou\".",
  "quando": 1741194180250,
  "semDump": "O dump passava de 32 MB e ficou de fora.",
  "servidor": "teste-1"
})");
}

TEST(CrashPackage, FilesSortedByNameStoredOrDeflatedThenTheReport) {
  TempFolder pasta;
  // The sizes matter: 100,000, 20,000 and 9,000 bytes need several reads of 8 KiB, while the empty
  // file ends at its first read. The three names with compressed endings cover each suffix that
  // `stored` knows.
  const std::map<std::string, std::string> files = {
      {"UEMinidump.dmp", content(100'000, 'a')},
      {"CrashContext.runtime-xml", content(20'000, '<')},
      {"Hogwarts.log", content(9'000, 'L')},
      {"b.gz", content(5'000, 'g')},
      {"A.zip", content(3'000, 'z')},
      {"Z.gzip", content(3'000, 'Z')},
      {"ação.txt", "nome em UTF-8"},
      {"CrashUserData.json", R"({"ErrorMessage": "x"})"},
      {"vazio.txt", ""},
  };
  for (const auto& [name, bytes] : files) write_file(pasta / name, bytes);

  const auto pacote = empacotar_crash(pasta.path(), kRelato, true);
  ASSERT_TRUE(pacote) << pacote.error();
  // Takes the content from `files`, so each entry is compared with the bytes that were written to
  // disk.
  const auto expected = [&](const std::string& name, bool stored) {
    return ZipItem{.name = name, .stored = stored, .content = files.at(name)};
  };
  // Byte-wise order puts capitals before small letters, so "Z.gzip" comes before the accented name
  // and "b.gz". The report is added after the sorted files, which is why "relato.json" follows
  // "vazio.txt" although r sorts before v.
  EXPECT_EQ(read_zip(*pacote), (std::vector<ZipItem>{
                                   expected("A.zip", true),
                                   expected("CrashContext.runtime-xml", false),
                                   expected("CrashUserData.json", false),
                                   expected("Hogwarts.log", false),
                                   expected("UEMinidump.dmp", false),
                                   expected("Z.gzip", true),
                                   expected("a\xC3\xA7\xC3\xA3o.txt", false),
                                   expected("b.gz", true),
                                   expected("vazio.txt", false),
                                   ZipItem{"relato.json", false, relato_texto(kRelato)},
                               }));
  // A second reader, independent of the library that wrote the archive, also checks the checksums
  // of the entries.
  const auto unzip = unzip_test(*pacote);
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
  // Deflate did its work: the package is far smaller than the files.
  EXPECT_LT(pacote->size(), 100'000u);
}

TEST(CrashPackage, DumpsTakenLeftOutOrReplacedByTheCompressedOne) {
  // `files` are created in the folder, and `entries` are the names expected in the archive, in
  // order and with the report last.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool com_dumps;
    std::vector<std::string> entries;
  } const cases[] = {
      {"raw dump, with dumps",
       {"a.dmp", "b.log", "c.runtime-xml"},
       true,
       {"a.dmp", "b.log", "c.runtime-xml", "relato.json"}},
      {"raw dump, without dumps",
       {"a.dmp", "b.log", "c.runtime-xml"},
       false,
       {"b.log", "c.runtime-xml", "relato.json"}},
      {"both dumps: only the compressed one",
       {"a.dmp", "a.dmp.gzip", "b.log"},
       true,
       {"a.dmp.gzip", "b.log", "relato.json"}},
      {"both dumps, without dumps",
       {"a.dmp", "a.dmp.gzip", "b.log"},
       false,
       {"b.log", "relato.json"}},
      {"upper case names",
       {"X.DMP", "Y.Dmp.GZip", "Z.LOG"},
       true,
       {"Y.Dmp.GZip", "Z.LOG", "relato.json"}},
      {"a compressed dump replaces every raw one",
       {"a.dmp", "b.dmp", "c.dmp.gzip"},
       true,
       {"c.dmp.gzip", "relato.json"}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure message, since every case fails on the same lines.
    SCOPED_TRACE(c.name);
    TempFolder pasta;
    for (const auto& name : c.files) write_file(pasta / name, "conteúdo de " + name);
    const auto pacote = empacotar_crash(pasta.path(), kRelato, c.com_dumps);
    ASSERT_TRUE(pacote) << pacote.error();
    EXPECT_EQ(zip_names(*pacote), c.entries);
  }
  // The compressed dump is stored as it is, not compressed again.
  TempFolder pasta;
  // The raw dump is there to be replaced: two items are expected, the compressed dump and the
  // report.
  write_file(pasta / "a.dmp", "cru");
  write_file(pasta / "a.dmp.gzip", content(10'000, 'q'));
  const auto items = read_zip(*empacotar_crash(pasta.path(), kRelato, true));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (ZipItem{"a.dmp.gzip", true, content(10'000, 'q')}));
}

TEST(CrashPackage, HugeFilesSubfoldersLinksAndSpecialFilesAreLeftOut) {
  // Stands outside the packed folder. Its marker must not appear in the package, which would mean
  // that a link had been followed.
  TempFolder fora;
  const std::string marker = "SEGREDO-DE-FORA-" + content(64, 'S');
  write_file(fora / "segredo.txt", marker);
  TempFolder pasta;
  write_file(pasta / "Hogwarts.log", "log");
  // 300 MB, sparse: above the 256 MiB limit by its listed size.
  write_file(pasta / "enorme.dmp", "");
  // Extends the empty file to 300,000,000 bytes, above the limit of 268,435,456, without writing
  // them. Since its name ends in ".dmp" and dumps are wanted here, only its size can keep it out.
  std::filesystem::resize_file(pasta / "enorme.dmp", 300'000'000);
  // The same marker inside a subfolder shows that the listing does not go down into folders.
  write_file(pasta / "sub" / "dentro.log", marker);
  std::filesystem::create_symlink(fora / "segredo.txt", pasta / "link.log");
  std::filesystem::create_symlink(fora / "segredo.txt", pasta / "link.dmp");
  std::filesystem::create_directory_symlink(fora.path(), pasta / "link-pasta");
  ASSERT_EQ(::mkfifo((pasta / "fila.log").c_str(), 0600), 0);  // opening it would wait forever

  const auto pacote = empacotar_crash(pasta.path(), kRelato, true);
  ASSERT_TRUE(pacote) << pacote.error();
  EXPECT_EQ(zip_names(*pacote), (std::vector<std::string>{"Hogwarts.log", "relato.json"}));
  for (const ZipItem& item : read_zip(*pacote)) {
    EXPECT_EQ(item.content.find("SEGREDO"), std::string::npos) << item.name;
  }
  // Searches the raw archive as well, which covers entry names and stored data. Deflated content
  // would not show the marker here, hence the search through each unpacked item above.
  EXPECT_EQ(pacote->find("SEGREDO"), std::string::npos);
}

TEST(CrashPackage, ANameThatIsNotUtf8IsReadAndNamedWithReplacements) {
  TempFolder pasta;
  // The byte FF is not valid anywhere in UTF-8. In the archive it becomes the three bytes EF BF
  // BD, the replacement character U+FFFD, while the matching content shows that the file was still
  // opened by its real name.
  write_file(pasta / "log-\xff.txt", "conteúdo");
  const auto pacote = empacotar_crash(pasta.path(), kRelato, true);
  ASSERT_TRUE(pacote) << pacote.error();
  const auto items = read_zip(*pacote);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (ZipItem{"log-\xEF\xBF\xBD.txt", false, "conteúdo"}));
}

TEST(CrashPackage, AFolderWithMoreFilesThanTheCapIsRefusedAndOneAtTheCapIsPacked) {
  TempFolder pasta;
  for (std::size_t i = 0; i < kMaisArquivosDoCrash; ++i) {
    write_file(pasta / ("f" + std::to_string(i) + ".log"), "x");
  }
  // Folders do not count: only the files that would go in.
  std::filesystem::create_directories(pasta / "sub");
  // There are 10,001 entries but 10,000 files, which is exactly the cap and so accepted.
  const auto no_limite = empacotar_crash(pasta.path(), {{"crash", "x"}}, true);
  ASSERT_TRUE(no_limite) << no_limite.error();

  // One more file makes 10,001. The listing is still below its own limit of 11,024 entries, so the
  // message can give the exact number.
  write_file(pasta / "um-a-mais.log", "x");
  const auto demais = empacotar_crash(pasta.path(), {{"crash", "x"}}, true);
  ASSERT_FALSE(demais);
  EXPECT_EQ(demais.error(),
            "A pasta do crash tem 10001 arquivos; o launcher envia no máximo 10000.");

  // Far more: the listing stops before it holds them all, so the count is not known.
  for (int i = 0; i < 1100; ++i) write_file(pasta / ("g" + std::to_string(i) + ".log"), "x");
  // With 11,101 files and one folder the listing reaches 11,024 entries, and the message changes
  // to "mais de 10000".
  const auto muito_demais = empacotar_crash(pasta.path(), {{"crash", "x"}}, true);
  ASSERT_FALSE(muito_demais);
  EXPECT_EQ(muito_demais.error(),
            "A pasta do crash tem mais de 10000 arquivos; o launcher envia no máximo 10000.");
}

TEST(CrashPackage, AFolderThatCannotBeListedFails) {
  TempFolder pasta;
  // "sumiu" is never created, so the listing itself fails and the system's text follows the fixed
  // beginning of the message.
  const auto pacote = empacotar_crash(pasta / "sumiu", kRelato, true);
  ASSERT_FALSE(pacote);
  EXPECT_EQ(pacote.error(), "Não deu para ler a pasta do crash: No such file or directory");
}

// The unreadable file passes the listing and fails only when libzip opens it during the close, so
// this follows the path through `failure`. The child process ends with 0 when packing failed as
// expected, 1 when a package was made and 2 when it could not change user.
TEST(CrashPackage, AFileThatCannotBeReadFailsThePackage) {
  TempFolder pasta;
  // A readable file sorted before the other one shows that the error names the file that failed,
  // not the first in the package.
  write_file(pasta / "a.log", "legível");
  write_file(pasta / "segredo.log", "ilegível");
  std::filesystem::permissions(pasta / "segredo.log", std::filesystem::perms::none);
  // Run as a user without the administrator's power to read anything (the tests may run as
  // root), in a child process of its own.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
        const auto pacote = empacotar_crash(pasta.path(), kRelato, true);
        std::fputs(pacote ? "pacote feito" : pacote.error().c_str(), stderr);
        std::_Exit(pacote ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "Não deu para ler segredo.log: Permission denied");
}

}  // namespace
}  // namespace morvala
