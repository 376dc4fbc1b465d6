// The Windows side of what the client install, the status probe and the self-update use, run
// under Wine: file streams and private files over CreateFileW, free space, the plain TCP
// exchange over Winsock against a loopback peer, the detached start and the release platform.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/detached_start.h"
#include "platform/disk_space.h"
#include "platform/file_stream.h"
#include "platform/private_files.h"
#include "platform/target_platform.h"
#include "platform/tcp_exchange.h"
#include "symbolic_link.h"
#include "tcp_peer.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Collects until a read of zero bytes, which marks the end of the file. "novo e mais" has 11 bytes
// and so comes as 7, 4 and 0. A failed read is recorded as a test failure and ends the loop too.
std::string read_all(FileReader& reader) {
  std::string out;
  char buffer[7];  // small, so the file comes in several reads
  for (;;) {
    const auto n = reader.read(buffer);
    EXPECT_TRUE(n);
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

TEST(WindowsFileStreams, WriteTruncatesOrAppendsAndReadGivesItBack) {
  TempFolder folder;
  // Longer than the "novo" written next, so a writer that did not truncate would leave a visible
  // tail.
  write_file(folder / "arquivo", "conteúdo antigo e longo");
  {
    auto writer = FileWriter::open(folder / "arquivo", WriteMode::truncate);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->write("novo"));
    ASSERT_TRUE(writer->close());
  }
  {
    // This writer is never closed by hand; leaving the block destroys it, and the text must still
    // be in the file when it is read below.
    auto writer = FileWriter::open(folder / "arquivo", WriteMode::append);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->write(" e mais"));
  }
  auto appended = FileWriter::open(folder / "criado", WriteMode::append);
  ASSERT_TRUE(appended);
  ASSERT_TRUE(appended->write("desde o zero"));
  ASSERT_TRUE(appended->close());

  auto reader = FileReader::open(folder / "arquivo");
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(read_all(*reader), "novo e mais");
  EXPECT_EQ(read_file(folder / "criado"), "desde o zero");
}

TEST(WindowsFileStreams, OnlyRegularFilesOpenAndLinksAreNotFollowed) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "pasta");
  write_file(folder / "alvo", "segredo");
  EXPECT_FALSE(FileReader::open(folder / "nada"));
  EXPECT_FALSE(FileReader::open(folder / "pasta"));
  EXPECT_FALSE(FileWriter::open(folder / "pasta", WriteMode::append));
  // Windows takes NUL as the null device even behind a folder path, so the name opens something
  // that is not a regular file.
  EXPECT_FALSE(FileReader::open(folder / "NUL"));
  EXPECT_FALSE(FileWriter::open(folder / "NUL", WriteMode::truncate));
  // The link cases come last because GTEST_SKIP leaves the test at once; everything above is
  // checked even where links cannot be made.
  if (!test::make_symbolic_link(folder / "alvo", folder / "link")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(FileReader::open(folder / "link"));
  EXPECT_FALSE(FileWriter::open(folder / "link", WriteMode::truncate));
  // Opening with truncate through the link would have emptied the target, so its content shows
  // that the link was not followed.
  EXPECT_EQ(read_file(folder / "alvo"), "segredo");
}

TEST(WindowsPrivateFiles, FolderIsEmptiedFileIsExclusiveFlushedAndReadInPieces) {
  TempFolder area;
  const auto folder = area / "Morvala" / "atualizacao";
  write_file(folder / "antigo.exe", "de antes");
  // A folder within a folder, so emptying has to go down the tree and not just delete files at the
  // top.
  std::filesystem::create_directories(folder / "sobra" / "dentro");
  ASSERT_TRUE(prepare_private_folder(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  // 200 KiB is three pieces of 64 KiB and a rest of 8 KiB, so the reader must call back several
  // times and the pieces must join up in order.
  const std::string bytes(200 * 1024, 'm');
  auto writer = PrivateFileWriter::create(folder / "setup.exe");
  ASSERT_TRUE(writer) << writer.error();
  EXPECT_FALSE(PrivateFileWriter::create(folder / "setup.exe"));  // never opened twice
  ASSERT_TRUE(writer->write(bytes));
  ASSERT_TRUE(writer->finish());
  EXPECT_FALSE(writer->finish());

  std::vector<std::size_t> pieces;
  std::string read;
  ASSERT_TRUE(read_file_pieces(folder / "setup.exe", [&](std::string_view piece) {
    pieces.push_back(piece.size());
    read += piece;
  }));
  EXPECT_EQ(read, bytes);
  EXPECT_EQ(pieces.front(), 64u * 1024);
  EXPECT_FALSE(read_file_pieces(folder / "nada.exe", [](std::string_view) {}));
  EXPECT_FALSE(read_file_pieces(folder, [](std::string_view) {}));
  remove_private_file(folder / "setup.exe");
  EXPECT_FALSE(std::filesystem::exists(folder / "setup.exe"));
  remove_private_file(folder / "setup.exe");  // already gone: no error
}

// Emptying the folder through the link would delete files that live elsewhere; the file behind it
// must survive the refusal.
TEST(WindowsPrivateFiles, AFolderLinkInItsPlaceIsRefused) {
  TempFolder area;
  std::filesystem::create_directory(area / "outro");
  write_file(area / "outro" / "deixe", "intacto");
  if (!test::make_symbolic_link(area / "outro", area / "atualizacao", true)) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(prepare_private_folder(area / "atualizacao"));
  EXPECT_EQ(read_file(area / "outro" / "deixe"), "intacto");
}

TEST(WindowsDiskSpace, TheVolumeOfAFolderHasRoomAndAMissingDriveHasNoAnswer) {
  TempFolder folder;
  const auto free = system_free_space(folder.path());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  // No answer is nullopt, which a caller can tell apart from a full disk with zero bytes free.
  EXPECT_EQ(system_free_space(folder / "nao" / "existe"), std::nullopt);
}

TEST(WindowsTcpExchange, RequestGoesAndOneReadComesBack) {
  test::TcpPeer peer({.mode = test::TcpPeer::Mode::answer, .answer = "pong"});
  const Ipv4Endpoint to{{127, 0, 0, 1}, peer.port()};
  const auto got = tcp_exchange(to, "ping\r\n\r\n", 64, {.connect = 5s, .read = 5s});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "pong");
  EXPECT_TRUE(peer.wait_for([&] { return !peer.received().empty(); }));
  // The request is 8 bytes long: four letters and two CR LF pairs.
  EXPECT_EQ(peer.received().front().substr(0, 8), "ping\r\n\r\n");
}

TEST(WindowsTcpExchange, ClosedPortSilentPeerAndStopEachEndTheExchange) {
  const Ipv4Endpoint closed{{127, 0, 0, 1}, test::unused_port()};
  const auto refused = tcp_exchange(closed, "x", 16, {.connect = 5s, .read = 5s});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());

  test::TcpPeer silent({.mode = test::TcpPeer::Mode::silent});
  const Ipv4Endpoint quiet{{127, 0, 0, 1}, silent.port()};
  EXPECT_EQ(tcp_exchange(quiet, "x", 16, {.connect = 5s, .read = 50ms}),
            std::unexpected(std::string("tempo esgotado ao ler")));

  // The 50 ms exchange above was the silent peer's first connection, so a count of 2 means the
  // exchange below has connected. Its read limit of 60 seconds leaves the stop as what ends it.
  std::stop_source stop;
  std::jthread stopper([&] {
    silent.wait_for([&] { return silent.connections() >= 2; });
    stop.request_stop();
  });
  EXPECT_EQ(tcp_exchange(quiet, "x", 16, {.connect = 5s, .read = 60s}, stop.get_token()),
            std::unexpected(std::string("interrompido")));

  test::TcpPeer closing({.mode = test::TcpPeer::Mode::close});
  const auto empty =
      tcp_exchange({{127, 0, 0, 1}, closing.port()}, "x", 16, {.connect = 5s, .read = 5s});
  // A peer that closes at once: nothing read, or the reset the system reports.
  if (empty) EXPECT_EQ(*empty, "");
}

TEST(WindowsDetachedStart, TheProgramGetsExactlyItsArguments) {
  TempFolder folder;
  const auto record = folder / "registro.txt";
  // The child inherits the environment at its start and learns from this variable where to write
  // its record. The variable can therefore be cleared right after the start, before an assertion
  // could leave the test early.
  SetEnvironmentVariableW(L"MORVALA_SONDA_REGISTRO", record.wstring().c_str());
  const auto program = folder / "Instalador Morvala" / "setup.exe";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(MORVALA_WINDOWS_PROBE_EXE, program);
  // These arguments are hard to quote on a Windows command line: a backslash before the closing
  // quote would escape it, and a quote inside an argument has to be escaped itself.
  const auto pid = start_detached(program, {"--passive", "C:\\pasta com espaço\\", "a\"b"});
  SetEnvironmentVariableW(L"MORVALA_SONDA_REGISTRO", nullptr);
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_GT(*pid, 0);
  // The start does not wait for the program, so its record is polled for, up to 1000 times 10 ms,
  // or 10 seconds.
  for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(10ms);
  const std::string text = read_file(record);
  // The record holds the argument count and then one argument per line. What follows from
  // "(nenhuma)" on is left out of the comparison.
  EXPECT_EQ(text.substr(0, text.find("(nenhuma)")), "3\n--passive\nC:\\pasta com espaço\\\na\"b\n");

  const auto missing = start_detached(folder / "nada.exe", {"--passive"});
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

TEST(WindowsTargetPlatform, NamesWindowsOnX86_64) {
  EXPECT_EQ(release_platform(), "windows-x86_64");
}

}  // namespace
}  // namespace morvala
