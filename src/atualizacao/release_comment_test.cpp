/*
 * Runs tables of comments and addresses through the two parsing functions and compares values as
 * well as exact error texts. Changing the wording of an error therefore breaks these cases.
 */
#include "atualizacao/release_comment.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

TEST(ReleaseComment, ReadsTheVersionAndFileAmongOtherFields) {
  struct Case {
    const char* name;
    const char* comment;
    std::expected<ReleaseComment, std::string> expected;
  };
  const Case cases[] = {
      {"both", "versao:0.6.0 arquivo:Morvala_0.6.0_x64-setup.exe",
       ReleaseComment{"0.6.0", "Morvala_0.6.0_x64-setup.exe"}},
      {"with minisign's own fields, tabs",
       "timestamp:1746100800\tarquivo:morvala.run\tversao:1.0.0-rc.1+b.7\thashed",
       ReleaseComment{"1.0.0-rc.1+b.7", "morvala.run"}},
      {"spaces around", "  versao:1.0.0   arquivo:a  ", ReleaseComment{"1.0.0", "a"}},
      {"no version", "arquivo:a", std::unexpected("falta \"versao:\"")},
      {"no file", "versao:1.0.0", std::unexpected("falta \"arquivo:\"")},
      {"empty values", "versao: arquivo:", std::unexpected("falta \"versao:\"")},
      {"minisign's default", "timestamp:1 file:setup.exe hashed",
       std::unexpected("falta \"versao:\"")},
      {"a free text", "Morvala 0.6.0 (demonstração)", std::unexpected("falta \"versao:\"")},
      {"empty", "", std::unexpected("falta \"versao:\"")},
      {"version twice", "versao:1.0.0 arquivo:a versao:9.9.9",
       std::unexpected("\"versao:\" aparece duas vezes")},
      {"file twice", "arquivo:a versao:1.0.0 arquivo:b",
       std::unexpected("\"arquivo:\" aparece duas vezes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_release_comment(c.comment);
    // The assertion ends the test on a mismatch, so the branches below can read the expected value
    // or error knowing that both sides hold the same kind.
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(read->versao, c.expected->versao);
      EXPECT_EQ(read->arquivo, c.expected->arquivo);
    } else {
      EXPECT_EQ(read.error(), c.expected.error());
    }
  }
}

TEST(ReleaseComment, TheFileNameIsTheAddresssLastSegment) {
  EXPECT_EQ(release_file_name("https://x/launcher/setup.exe"), "setup.exe");
  // The cut at "?" comes before the search for the last slash; otherwise the slash in "#a/b" would
  // give "b".
  EXPECT_EQ(release_file_name("https://x/launcher/setup.exe?v=2#a/b"), "setup.exe");
  // With a trailing slash the segment starts exactly at the text's end, which substr accepts and
  // answers with an empty view.
  EXPECT_EQ(release_file_name("https://x/launcher/"), "");
}

}  // namespace
}  // namespace morvala
