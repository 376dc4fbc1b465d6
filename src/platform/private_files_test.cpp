/*
 * Checks the private folder, the exclusive writer and the piecewise reader on real files, and then
 * the detached start of a program. Each test works in its own temporary folder and looks at the
 * result from outside: modes, contents and what a started script wrote down. The refusals matter
 * as much as the successes, so links, folders, FIFOs and missing paths are tried and the files
 * behind the links are read again afterwards.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/detached_start.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;
namespace fs = std::filesystem;

// Looks at the entry itself instead of following a link, and keeps only the permission bits.
fs::perms mode_of(const fs::path& path) {
  return fs::symlink_status(path).permissions() & fs::perms::mask;
}

TEST(PrivateFiles, FolderIsMadeTheUsersOwnAndEmptied) {
  TempFolder temp;
  const fs::path folder = temp / "dados" / "Morvala" / "atualizacao";
  // Neither the folder nor its two parents exist yet, so this covers the creation of all three.
  ASSERT_TRUE(prepare_private_folder(folder));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);

  write_file(folder / "velho.exe", "antigo");
  // An entry inside a subfolder shows that the emptying goes below the first level.
  write_file(folder / "sub" / "x", "y");
  // Opened to everyone, so the check below proves that a folder already there is narrowed again.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
  ASSERT_TRUE(prepare_private_folder(folder));
  EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(PrivateFiles, FolderRefusesWhatIsNotAFolderOfItsOwn) {
  TempFolder temp;
  const fs::path elsewhere = temp / "outra";
  fs::create_directories(elsewhere);
  // Would be deleted if the link were followed, because preparing a folder empties it.
  write_file(elsewhere / "guardado", "não apague");
  fs::create_directory_symlink(elsewhere, temp / "link");
  EXPECT_FALSE(prepare_private_folder(temp / "link"));
  EXPECT_EQ(read_file(elsewhere / "guardado"), "não apague");

  write_file(temp / "arquivo", "x");
  EXPECT_FALSE(prepare_private_folder(temp / "arquivo"));
}

TEST(PrivateFiles, WriterCreatesOnlyNewFiles) {
  TempFolder temp;
  const fs::path path = temp / "setup.exe";
  {
    auto writer = PrivateFileWriter::create(path);
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->write("#!/bin/sh\n"));
    ASSERT_TRUE(writer->write("exit 0\n"));
    ASSERT_TRUE(writer->finish());
    // After finish the writer holds no descriptor, so this is an error and the content read below
    // stays as it was.
    EXPECT_FALSE(writer->write("depois"));
  }
  EXPECT_EQ(read_file(path), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(mode_of(path), fs::perms::owner_all);
  // An entry already there, a link planted there included, is never opened.
  EXPECT_FALSE(PrivateFileWriter::create(path));
  write_file(temp / "alvo", "alvo");
  fs::create_symlink(temp / "alvo", temp / "link.exe");
  EXPECT_FALSE(PrivateFileWriter::create(temp / "link.exe"));
  // The refusal must also leave the link's target untouched, neither emptied nor overwritten.
  EXPECT_EQ(read_file(temp / "alvo"), "alvo");
}

TEST(PrivateFiles, ReadsBackInPiecesWithoutFollowingLinks) {
  TempFolder temp;
  // At 65536 bytes a piece this takes at least four: three full ones make 196608 and leave 3392.
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_file(temp / "setup.exe", content);
  std::string got;
  std::size_t pieces = 0;
  ASSERT_TRUE(read_file_pieces(temp / "setup.exe", [&](std::string_view piece) {
    EXPECT_LE(piece.size(), 64u * 1024);
    got.append(piece);
    ++pieces;
  }));
  EXPECT_EQ(got, content);
  EXPECT_GE(pieces, 4u);

  fs::create_symlink(temp / "setup.exe", temp / "link.exe");
  EXPECT_FALSE(read_file_pieces(temp / "link.exe", [](std::string_view) {}));
  EXPECT_FALSE(read_file_pieces(temp.path(), [](std::string_view) {}));
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  // The FIFO has no writer, so an open that waited for one would hang the test here instead of
  // failing.
  EXPECT_FALSE(read_file_pieces(temp / "fifo", [](std::string_view) {}));
  EXPECT_FALSE(read_file_pieces(temp / "nada", [](std::string_view) {}));
}

// Waits for a child this process started (start_detached does not wait).
int wait_child(int pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DetachedStart, RunsTheProgramInASessionOfItsOwnWithExactlyItsArguments) {
  TempFolder temp;
  const fs::path record = temp / "registro";
  const fs::path program = temp / "instalador";
  // A descriptor the launcher holds open must not reach the program.
  const int file = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(file, 0);
  // F_DUPFD picks the lowest free number from 200 up and leaves close-on-exec off, so a plain exec
  // would pass it on. The high number stays clear of those a shell opens for itself.
  const int held = ::fcntl(file, F_DUPFD, 200);
  ::close(file);
  ASSERT_GE(held, 200);
  // Records its arguments, whether it leads its own session, where its standard streams went
  // (read before any redirection of its own) and whether the held descriptor reached it.
  std::string script = R"sh(#!/bin/sh
fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)
r='@REGISTRO@'
echo "$#" > "$r"
for a in "$@"; do echo "[$a]" >> "$r"; done
[ "$(cut -d' ' -f6 /proc/$$/stat)" = "$$" ] && echo lider >> "$r"
echo "$fds" >> "$r"
[ -e /proc/$$/fd/@HELD@ ] && echo herdou >> "$r"
exit 0
)sh";
  // The lengths 10 and 6 are those of the two placeholders, markers included.
  script.replace(script.find("@REGISTRO@"), 10, record.string());
  script.replace(script.find("@HELD@"), 6, std::to_string(held));
  write_file(program, script);
  fs::permissions(program, fs::perms::owner_all);
  // The held descriptor is still open at this point and is closed only afterwards; otherwise there
  // would be nothing to inherit.
  const auto started = start_detached(program, {"--passive"});
  ::close(held);
  ASSERT_TRUE(started) << started.error();
  // Waiting for the exit makes sure the script has finished its record before it is read.
  ASSERT_EQ(wait_child(*started), 0);
  // One argument, its text, the line written when the session id equals the script's own process
  // id, and the three standard streams. A descriptor that got through would add a "herdou" line at
  // the end.
  EXPECT_EQ(read_file(record), "1\n[--passive]\nlider\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST(DetachedStart, ProgramsThatCannotRunAreReported) {
  TempFolder temp;
  write_file(temp / "sem-permissao", "#!/bin/sh\nexit 0\n");
  // Readable but not executable: the content is a valid script, so only the mode can stop it.
  fs::permissions(temp / "sem-permissao", fs::perms::owner_read | fs::perms::owner_write);
  // The literal is split so that the E is not read as another hex digit of \x7f. The 13 bytes are
  // that one and the 12 after it: the ELF signature without a usable header.
  write_file(temp / "lixo", std::string("\x7f"
                                        "ELF quebrado",
                                        13));
  fs::permissions(temp / "lixo", fs::perms::owner_all);
  for (const fs::path& path : {temp / "nada", temp / "sem-permissao", temp / "lixo"}) {
    SCOPED_TRACE(path.string());
    const auto started = start_detached(path, {"--passive"});
    // The failure must come back from the start itself, since a caller that does not wait would
    // never see the child's exit code.
    EXPECT_FALSE(started);
  }
}

}  // namespace
}  // namespace morvala
