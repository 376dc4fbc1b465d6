// The Windows side of the platform interfaces, run under Wine: the launcher's own files and
// folder listings through CreateFileW and FindFirstFileExW, DPAPI, BCryptGenRandom, the
// environment in UTF-16, the data folder, the Winsock listener and the resolver.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/data_folder.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/loopback_listener.h"
#include "platform/protection.h"
#include "platform/random.h"
#include "platform/resolver.h"
#include "platform/system_error_text.h"
#include "platform/windows_text.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "wine.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// The cap is 100 bytes and "grande" has 101, one too many. Each refusal must carry a text, and
// `missing` must be set only when the file is not there, so a caller can tell an absent file from
// one it could not read.
TEST(WindowsFiles, ReadTakesOnlyRegularFilesUpToTheCap) {
  TempFolder folder;
  write_file(folder / "comum", "conteúdo");
  write_file(folder / "grande", std::string(101, 'x'));
  std::filesystem::create_directory(folder / "pasta");
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool read;
    // Also true when a folder on the way is absent, which Windows reports with a different code
    // than an absent file.
    bool missing;
  } const cases[] = {
      {"regular file", folder / "comum", true, false},
      {"missing", folder / "nada", false, true},
      {"missing folder on the way", folder / "sem" / "nada", false, true},
      {"past the cap", folder / "grande", false, false},
      {"a folder", folder / "pasta", false, false},
      {"the NUL device", folder / "NUL", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_own_file(c.path, 100);
    EXPECT_EQ(got.has_value(), c.read);
    if (got) EXPECT_EQ(*got, "conteúdo");
    if (!got) {
      EXPECT_EQ(got.error().missing, c.missing);
      EXPECT_FALSE(got.error().text.empty());
    }
  }
}

TEST(WindowsFiles, ALinkIsNeverFollowed) {
  TempFolder folder;
  write_file(folder / "alvo", "segredo");
  if (!test::make_symbolic_link(folder / "alvo", folder / "link")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(read_own_file(folder / "link", 100));
  EXPECT_FALSE(append_to_file(folder / "link", "x"));
  EXPECT_EQ(read_file(folder / "alvo"), "segredo");
  auto opened = FileReader::open(folder / "link");
  EXPECT_FALSE(opened);
  const auto listed = list_folder(folder.path());
  ASSERT_TRUE(listed);
  // The listing must show the link as an entry of its own kind, not as the file it points to.
  const auto link = std::ranges::find(*listed, std::string("link"), &FolderEntry::name);
  ASSERT_NE(link, listed->end());
  EXPECT_EQ(link->kind, EntryKind::link);
}

TEST(WindowsFiles, ReplaceSwapsWholeFilesAndRemovesWhatSitsAtTheTemporaryName) {
  TempFolder folder;
  const auto target = folder / "conta.dat";
  // A leftover at the temporary name must not block the write, and nothing may remain at that name
  // afterwards.
  write_file(folder / "conta.dat.tmp", "restos de uma escrita interrompida");
  ASSERT_TRUE(replace_file(target, "novo"));
  EXPECT_EQ(read_file(target), "novo");
  EXPECT_FALSE(std::filesystem::exists(folder / "conta.dat.tmp"));

  // The parent folder does not exist; the call fails with a text instead of creating it.
  const auto failed = replace_file(folder / "nao-existe" / "x", "y");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

// Windows lets a file be replaced while it is open only if the open handle shares delete access.
// This handle does, so the swap succeeds while the reader is still there.
TEST(WindowsFiles, AReaderSharingDeleteDoesNotStopTheSwap) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine refuses to rename over a file open with delete sharing";
  }
  TempFolder folder;
  const auto target = folder / "conta.dat";
  ASSERT_TRUE(replace_file(target, "novo"));
  // As the launcher's own reads open it.
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(replace_file(target, "mais novo"));
  CloseHandle(reader);
  EXPECT_EQ(read_file(target), "mais novo");
}

TEST(WindowsFiles, AppendCreatesAndExtends) {
  TempFolder folder;
  ASSERT_TRUE(append_to_file(folder / "lista.txt", "a\n"));
  ASSERT_TRUE(append_to_file(folder / "lista.txt", "b\n"));
  EXPECT_EQ(read_file(folder / "lista.txt"), "a\nb\n");
  // A folder at the path is a failure, not something to append to.
  std::filesystem::create_directory(folder / "pasta");
  EXPECT_FALSE(append_to_file(folder / "pasta", "x"));
}

TEST(WindowsFolders, ListingGivesUtf8NamesKindsSizesAndTimes) {
  TempFolder folder;
  // A narrow std::string would be read in the ANSI code page; the name is given in UTF-8.
  const auto relatorio = folder.path() / std::filesystem::path(u8"relatório.json");
  write_file(relatorio, "12345");
  std::filesystem::create_directory(folder / "Crashes");
  // 2001-09-09 01:46:40.123 UTC
  HANDLE file =
      CreateFileW(relatorio.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // FILETIME counts steps of 100 ns from 1601, so milliseconds are multiplied by 10,000 and the
  // distance to 1970 is added: 126444736001230000 here. The 123 ms at the end show whether the
  // listing keeps fractions of a second.
  const std::uint64_t ticks = (1'000'000'000'123ull * 10'000) + 116444736000000000ull;
  // FILETIME takes the low 32 bits first, which the cast cuts out, and then the high 32 bits.
  const FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);

  const auto listed = list_folder(folder.path());
  ASSERT_TRUE(listed);
  // Exactly the two entries made above: the "." and ".." that Windows returns in a folder search
  // must be left out.
  ASSERT_EQ(listed->size(), 2u);
  const auto report = std::ranges::find(*listed, std::string("relatório.json"), &FolderEntry::name);
  ASSERT_NE(report, listed->end());
  EXPECT_EQ(report->kind, EntryKind::file);
  EXPECT_EQ(report->size, 5u);
  EXPECT_EQ(report->written_ms, 1'000'000'000'123);
  const auto crashes = std::ranges::find(*listed, std::string("Crashes"), &FolderEntry::name);
  ASSERT_NE(crashes, listed->end());
  EXPECT_EQ(crashes->kind, EntryKind::folder);

  auto reader = FileReader::open(report->path);
  ASSERT_TRUE(reader);
  char buffer[16];
  // The fallbacks are chosen to fail: an error here becomes 0 instead of 5, and an error in the
  // second read becomes 99, so only a true end of file gives 0.
  EXPECT_EQ(reader->read(buffer).value_or(0), 5u);
  EXPECT_EQ(std::string(buffer, 5), "12345");
  EXPECT_EQ(reader->read(buffer).value_or(99), 0u);

  EXPECT_FALSE(list_folder(folder / "nada"));
  EXPECT_FALSE(list_folder(relatorio));
  // The fallback has one entry, so a failed listing cannot pass for an empty folder.
  EXPECT_TRUE(list_folder(folder / "Crashes").value_or(std::vector<FolderEntry>{{}}).empty());
  EXPECT_FALSE(FileReader::open(folder / "Crashes"));
}

// A junction or directory link inside a tree being removed is removed as itself; what it points
// to keeps every file. Wine makes neither (it does not support FSCTL_SET_REPARSE_POINT, and its
// CreateSymbolicLinkW makes nothing) but shows a Unix symbolic link as a directory reparse point,
// as Windows shows a junction: there tests/platform/remove_tree_wine.sh plants such links and
// names their folder in MORVALA_LINKED_TREE.
TEST(WindowsFolders, RemoveTreeRemovesJunctionsAndLinksAsThemselves) {
  TempFolder folder;
  std::filesystem::path root = folder.path();
  // A planted tree has to use the same names as the one built below, because the checks after this
  // are shared by both.
  if (const char* planted = std::getenv("MORVALA_LINKED_TREE")) {
    root = std::filesystem::path(planted);
  } else {
    // "fora" lies outside the tree being removed and is what the links point to; "arvore" is the
    // tree that goes.
    write_file(root / "fora" / "perfil" / "fotos.txt", "do jogador");
    write_file(root / "fora" / "solto.txt", "solto");
    write_file(root / "arvore" / "bin" / "ArcaneMP.dll", "dll");
    if (!test::make_junction(root / "fora", root / "arvore" / "bin" / "pasta-link")) {
      GTEST_SKIP() << "no junctions here (Wine: see remove_tree_wine.sh)";
    }
    // The results are ignored on purpose of the check: creating symbolic links can need a
    // privilege that junctions do not, and the junction above is enough for the test to mean
    // something.
    test::make_symbolic_link(root / "fora", root / "arvore" / "link-de-pasta", true);
    test::make_symbolic_link(root / "fora" / "solto.txt", root / "arvore" / "arquivo-link");
  }
  // Confirms before the removal that the link is seen as a link and its parent as a plain folder;
  // otherwise the checks on "fora" would prove nothing.
  EXPECT_EQ(entry_kind(root / "arvore" / "bin" / "pasta-link"), EntryKind::link);
  EXPECT_EQ(entry_kind(root / "arvore" / "bin"), EntryKind::folder);

  const auto removed = remove_tree(root / "arvore");
  // The files outside are checked before the result of the removal, so their loss is reported even
  // when the removal failed as well.
  EXPECT_EQ(read_file(root / "fora" / "perfil" / "fotos.txt"), "do jogador");
  EXPECT_EQ(read_file(root / "fora" / "solto.txt"), "solto");
  if (test::running_under_wine()) {
    // Wine follows such a link for every deletion call (RemoveDirectoryW, DeleteFileW, a delete
    // disposition), so the link itself stays and says so; everything else went.
    EXPECT_EQ(entry_kind(root / "arvore" / "bin" / "ArcaneMP.dll"), std::nullopt);
    EXPECT_EQ(entry_kind(root / "arvore" / "bin" / "pasta-link"), EntryKind::link);
    return;
  }
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(entry_kind(root / "arvore"), std::nullopt);
}

TEST(WindowsFolders, RemoveTreeTakesReadOnlyEntriesAndNothingIsSuccess) {
  TempFolder folder;
  write_file(folder / "client.velho" / "somente-leitura.pak", "x");
  const auto file = folder / "client.velho" / "somente-leitura.pak";
  // Windows refuses to delete a file with the read-only attribute, so the removal has to deal with
  // the attribute first.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto removed = remove_tree(folder / "client.velho");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(entry_kind(folder / "client.velho"), std::nullopt);
  EXPECT_TRUE(remove_tree(folder / "nada"));
}

// Failure texts inside Portuguese messages are the system's own, in the user's language, never the
// C library's English ones: errno values (std::filesystem's) and system codes alike.
TEST(WindowsErrorText, SystemTextsComeFromFormatMessage) {
  // Pairs an error with the Windows code whose text is expected. The numbers often differ: a full
  // disk is errno 28 but Windows code 112, and a denied access 13 but 5, so passing an errno
  // straight to FormatMessage would give the text of another error.
  struct Case {
    const char* name;
    std::error_code error;
    DWORD windows_code;
  } cases[] = {
      {"errno missing", std::make_error_code(std::errc::no_such_file_or_directory),
       ERROR_FILE_NOT_FOUND},
      {"errno full disk", std::make_error_code(std::errc::no_space_on_device), ERROR_DISK_FULL},
      {"errno denied", std::make_error_code(std::errc::permission_denied), ERROR_ACCESS_DENIED},
      {"system code", std::error_code(ERROR_SHARING_VIOLATION, std::system_category()),
       ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = system_error_text(c.error);
    EXPECT_EQ(text, windows::error_text(c.windows_code));
    EXPECT_FALSE(text.empty());
  }
  // This is the C library's own wording for the same errno.
  EXPECT_NE(system_error_text(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory");
}

TEST(WindowsProtection, DpapiBlobsOpenOnlyWithTheSameEntropyAndWhole) {
  constexpr std::string_view entropy = "Morvala|conta.dat|chave|v01";
  const auto blob = protect_for_user("lk_chave-do-launcher", entropy);
  ASSERT_TRUE(blob) << blob.error();
  // The key must not be readable in the blob.
  EXPECT_EQ(blob->find("lk_chave"), std::string::npos);
  EXPECT_EQ(unprotect_for_user(*blob, entropy), "lk_chave-do-launcher");
  // Each blob is new (DPAPI salts it), yet both open.
  const auto again = protect_for_user("lk_chave-do-launcher", entropy);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *blob);
  EXPECT_EQ(unprotect_for_user(*again, entropy), "lk_chave-do-launcher");

  // One changed bit is enough to make the blob useless. The other entropy tried below has the same
  // 27 bytes in length as the right one, so only its content can make it fail. Each of these cases
  // gives nullopt.
  std::string flipped = *blob;
  flipped[flipped.size() - 5] ^= 0x01;
  EXPECT_EQ(unprotect_for_user(*blob, "outra entropia de 27 bytes!"), std::nullopt);
  EXPECT_EQ(unprotect_for_user(*blob, ""), std::nullopt);
  EXPECT_EQ(unprotect_for_user(flipped, entropy), std::nullopt);
  EXPECT_EQ(unprotect_for_user(blob->substr(0, blob->size() - 1), entropy), std::nullopt);
  EXPECT_EQ(unprotect_for_user("", entropy), std::nullopt);
  EXPECT_EQ(unprotect_for_user("não é um blob", entropy), std::nullopt);
}

TEST(WindowsRandom, BytesComeInTheCountAskedAndDiffer) {
  std::set<std::string> seen;
  // Zero is a valid request and gives an empty string. The size 32 comes twice so that two draws
  // of equal length can be compared; shorter ones stay out of the set because they could repeat by
  // chance.
  for (std::size_t count : {0u, 1u, 32u, 32u, 4096u}) {
    const auto bytes = secure_random_bytes(count);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(bytes->size(), count);
    if (count >= 32) EXPECT_TRUE(seen.insert(*bytes).second);
  }
}

TEST(WindowsEnvironment, VariablesReadAsUtf8) {
  // The variable is set in UTF-16 with a snowman, which the Western ANSI code page does not have,
  // so reading it through the narrow API would lose it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"MORVALA_TESTE", L"Jogos\\Ação ☃"));
  EXPECT_EQ(environment_variable("MORVALA_TESTE"), "Jogos\\Ação ☃");
  EXPECT_EQ(process_environment()("morvala_teste"), "Jogos\\Ação ☃");  // names ignore case
  // 5000 characters are more than a small fixed buffer holds; the value must come back whole.
  std::wstring longer(5000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(L"MORVALA_TESTE", longer.c_str()));
  EXPECT_EQ(environment_variable("MORVALA_TESTE"), std::string(5000, 'x'));
  // A null value deletes the variable, which must then read as absent and not as empty text. It
  // also leaves the environment clean for later tests.
  ASSERT_TRUE(SetEnvironmentVariableW(L"MORVALA_TESTE", nullptr));
  EXPECT_EQ(environment_variable("MORVALA_TESTE"), std::nullopt);
}

TEST(WindowsDataFolder, LocalAppDataWhenAbsoluteOtherwiseTheUsersKnownFolder) {
  // Builds the folder from a stand-alone lookup that knows a single name, so the result does not
  // depend on the LOCALAPPDATA of the user running the test.
  const auto with = [](std::optional<std::string> value) {
    return launcher_data_folder([value](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return value;
      return std::nullopt;
    });
  };
  EXPECT_EQ(with("C:\\Users\\Ana\\AppData\\Local"),
            std::filesystem::path(L"C:\\Users\\Ana\\AppData\\Local\\Morvala"));
  EXPECT_EQ(with("D:\\Usuários\\João"), std::filesystem::path(L"D:\\Usuários\\João\\Morvala"));
  // With no value the folder comes from the system, so its full path varies by machine; only its
  // last part and its being absolute can be checked.
  const auto known = with(std::nullopt);
  EXPECT_TRUE(known.is_absolute());
  EXPECT_EQ(known.filename(), L"Morvala");
  // Never the working directory: relative or empty values fall back to the known folder.
  EXPECT_EQ(with("Morvala-relativo"), known);
  EXPECT_EQ(with(""), known);
}

TEST(WindowsLoopback, ListenerAndConnectionsNeverWait) {
  auto listener = listen_on_loopback();
  ASSERT_TRUE(listener);
  EXPECT_NE((*listener)->port(), 0);
  // No client yet is a success holding a null pointer, distinct from an error of the listener.
  auto none = (*listener)->accept();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  // Winsock must already be started in the process at this point, as the test does not call
  // WSAStartup itself.
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons((*listener)->port());
  // The system completes the connection from its queue, so this blocking connect returns before
  // the listener has accepted anything.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char request[] = "GET /retorno HTTP/1.1\r\n\r\n";
  // sizeof counts the terminating zero of the literal, which is not sent.
  ASSERT_EQ(send(client, request, sizeof request - 1, 0), static_cast<int>(sizeof request - 1));

  std::unique_ptr<LoopbackConnection> connection;
  // `accept` returns at once, so it is repeated for up to 500 times 10 ms, or 5 seconds.
  for (int i = 0; i < 500 && !connection; ++i) {
    auto accepted = (*listener)->accept();
    ASSERT_TRUE(accepted);
    connection = std::move(*accepted);
    if (!connection) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(connection, nullptr);
  // The connection never waits: what has arrived, or nothing yet.
  char buffer[64];
  // Has three outcomes: an error, no value while nothing has arrived, or the number of bytes read.
  // The loop goes on only in the second case.
  std::expected<std::optional<std::size_t>, std::string> got;
  for (int i = 0; i < 500; ++i) {
    got = connection->read(buffer, sizeof buffer);
    if (!got || *got) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(std::string(buffer, **got), request);
  connection->write_all("HTTP/1.1 200 OK\r\n\r\n");
  char answer[32];
  // The answer is 19 bytes: 15 for the status line and 4 for the two line breaks.
  EXPECT_EQ(recv(client, answer, sizeof answer, 0), 19);
  // Nothing more comes: the read says so at once.
  const auto silent = connection->read(buffer, sizeof buffer);
  ASSERT_TRUE(silent);
  EXPECT_EQ(*silent, std::nullopt);
  closesocket(client);
}

// "localhost" may also stand for an IPv6 address, but the IPv4 one is expected. The port passed in
// does not show up in the result.
TEST(WindowsResolver, LoopbackNamesResolveToIpv4) {
  EXPECT_EQ(resolve_ipv4("127.0.0.1", 7777), "127.0.0.1");
  EXPECT_EQ(resolve_ipv4("localhost", 7777), "127.0.0.1");
  // The "invalid" top-level domain is reserved and never registered, so this name has no address
  // to find.
  EXPECT_EQ(resolve_ipv4("nao-existe.invalid", 7777), std::nullopt);
}

}  // namespace
}  // namespace morvala
