/*
 * Exercises the file reader and writer on real entries in a temporary folder, then checks the
 * SHA-256 helper. The stream tests first try entries that must be refused, then follow a regular
 * file through repeated opens or partial reads and compare the bytes. The digest test feeds the
 * same data in pieces of several sizes and expects one result.
 */
#include "platform/file_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pattern.h"
#include "platform/digest.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

TEST(FileStream, WritesTruncateOrAppendAndNeverGoThroughALink) {
  TempFolder folder;
  write_file(folder / "alvo", "do jogador");
  std::filesystem::create_symlink(folder / "alvo", folder / "link");
  std::filesystem::create_directory(folder / "pasta");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

  // Each refused entry is tried in both modes, since truncating has a step of its own after the
  // open.
  for (const char* recusado : {"link", "pasta", "fifo"}) {
    SCOPED_TRACE(recusado);
    for (const WriteMode mode : {WriteMode::truncate, WriteMode::append}) {
      const auto writer = FileWriter::open(folder / recusado, mode);
      ASSERT_FALSE(writer.has_value());
      EXPECT_FALSE(writer.error().empty());
    }
  }
  // An open that followed the link in truncate mode would have emptied this file.
  EXPECT_EQ(read_file(folder / "alvo"), "do jogador");

  auto writer = FileWriter::open(folder / "novo", WriteMode::append);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE(writer->write("abc"));
  ASSERT_TRUE(writer->close());
  // Assigning over the closed writer closes nothing, because its close already gave up the
  // descriptor.
  writer = FileWriter::open(folder / "novo", WriteMode::append);
  ASSERT_TRUE(writer->write("def"));
  ASSERT_TRUE(writer->close());
  EXPECT_EQ(read_file(folder / "novo"), "abcdef");
  writer = FileWriter::open(folder / "novo", WriteMode::truncate);
  ASSERT_TRUE(writer->write("x"));
  ASSERT_TRUE(writer->close());
  EXPECT_EQ(read_file(folder / "novo"), "x");

  // Creating a file does not create its parent folders, so the absent "sem" makes the open fail.
  EXPECT_EQ(FileWriter::open(folder / "sem" / "pasta", WriteMode::truncate).error(),
            "No such file or directory");
}

TEST(FileStream, ReadsInPiecesOnlyRegularFiles) {
  TempFolder folder;
  test::write_pattern_file(folder / "padrao", 100000);
  std::filesystem::create_symlink(folder / "padrao", folder / "link");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  for (const char* recusado : {"link", "fifo", "nada"}) {
    SCOPED_TRACE(recusado);
    EXPECT_FALSE(FileReader::open(folder / recusado).has_value());
  }

  auto reader = FileReader::open(folder / "padrao");
  ASSERT_TRUE(reader.has_value()) << reader.error();
  std::string all;
  // The size does not divide 100000: full reads give 14 pieces of 7001 bytes and a last one of
  // 1986, so a short final read is covered.
  char buffer[7001];
  for (;;) {
    const auto got = reader->read(buffer);
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    all.append(buffer, *got);
  }
  EXPECT_EQ(all, test::pattern_bytes(0, 100000));
}

TEST(Sha256, PieceByPieceEqualsTheWholeAndTheKnownDigest) {
  EXPECT_EQ(hex_lower(Sha256().finish()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string bytes = test::pattern_bytes(0, 1000003);
  // SHA-256 works on 64-byte blocks, so 63 and 64 fall just below and exactly on a block, while
  // 1000003 passes everything in one update.
  for (const std::size_t piece : {1u, 63u, 64u, 65536u, 1000003u}) {
    SCOPED_TRACE(piece);
    Sha256 digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      // substr shortens the last piece: with 64 the final update gets 3 bytes, as 15625 * 64 is
      // 1000000.
      digest.update(std::string_view(bytes).substr(at, piece));
    }
    const std::string result = digest.finish();
    EXPECT_EQ(result, sha256(bytes));
    EXPECT_EQ(hex_lower(result), test::pattern_sha256(1000003));
  }
  // The explicit length is needed because the first byte is NUL, which would otherwise end the
  // string at once.
  EXPECT_EQ(hex_lower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
}

}  // namespace
}  // namespace morvala
