/*
 * Checks the crash list and its helpers against real folders, files and links built on disk. A
 * test that needs them makes a `Roots`, whose temporary folder stands in for LOCALAPPDATA, fills
 * the two crash roots under it and passes those roots to `listar_crashes` or `pasta_do_crash`.
 * Folder times are given with `at` and expected in the results with `ms`, so the two must keep the
 * same base. The order of creation matters inside a test: a folder gets its time after its
 * contents, because adding an entry changes the folder's last write. The memory check runs the
 * listing in a child process and exists only outside Windows.
 */
#include "crash/crash_folders.h"

#include <gtest/gtest.h>

#include "crash_test_support.h"
#include "platform/folders.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace morvala {

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison as JSON. It
// has to stay in `morvala` itself: that lookup does not see into the unnamed namespace below.
void PrintTo(const CrashEntry& entry, std::ostream* out) { *out << dump_json(json(entry)); }

namespace {

using namespace std::chrono;
using test::make_crash_folder;
using test::TempFolder;
using test::write_file;

// The least that makes a folder count as a crash. Only the file name is looked at, so the contents
// could be anything.
const std::map<std::string, std::string> kDump = {{"UEMinidump.dmp", "MDMP"}};

// 5 March 2025, 17:03:00.250 UTC, and a later time for every next second.
system_clock::time_point at(int second) {
  // The odd 250 ms make a loss of precision show: a time cut to whole seconds would no longer
  // equal `ms(second)`.
  return system_clock::time_point(milliseconds(1'741'194'180'250)) + seconds(second);
}
// The `quando` expected for a folder stamped `at(second)`: second 1 gives 1741194181250.
std::uint64_t ms(int second) { return 1'741'194'180'250 + 1000ull * second; }

// The two crash roots under a LOCALAPPDATA of its own.
struct Roots {
  // Declared before `raizes`, whose initialiser already reads `local.path()`; members are
  // initialised in the order they are declared.
  TempFolder local;
  std::vector<std::filesystem::path> raizes =
      pastas_de_crash([this](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return local.path().string();
        return std::nullopt;
      });
  // Indexes 0 and 1 exist because `pastas_de_crash` returns exactly two roots once LOCALAPPDATA is
  // set. Neither folder is created by `Roots`; each test makes what it needs.
  const std::filesystem::path& primeira() const { return raizes[0]; }
  const std::filesystem::path& segunda() const { return raizes[1]; }
};

std::vector<std::string> ids(const std::vector<CrashEntry>& entries) {
  std::vector<std::string> out;
  for (const CrashEntry& entry : entries) out.push_back(entry.id);
  return out;
}

// Paths are only put together here, so the made-up home folder need not exist. The order is
// checked because it decides which root wins for an id found in both.
TEST(CrashFolders, RootsComeFromLocalAppDataInOrder) {
  const auto none = pastas_de_crash([](std::string_view) { return std::nullopt; });
  EXPECT_TRUE(none.empty());
  const auto raizes = pastas_de_crash([](std::string_view name) -> std::optional<std::string> {
    return name == "LOCALAPPDATA" ? std::optional<std::string>("/home/j/AppData/Local")
                                  : std::nullopt;
  });
  EXPECT_EQ(raizes, (std::vector<std::filesystem::path>{
                        "/home/j/AppData/Local/Hogwarts Legacy/ArcaneMP/Saved/Crashes",
                        "/home/j/AppData/Local/Hogwarts Legacy/HogwartsMP/Saved/Crashes"}));
}

TEST(CrashFolders, NoRootsOrEmptyRootsListNothing) {
  EXPECT_TRUE(listar_crashes({}, {}).empty());
  Roots roots;  // LOCALAPPDATA set, neither root present
  EXPECT_TRUE(listar_crashes(roots.raizes, {}).empty());
  std::filesystem::create_directories(roots.primeira());
  EXPECT_TRUE(listar_crashes(roots.raizes, {}).empty());
}

// Lengths 64 and 65 stand on both sides of the limit. The id with a NUL is built with its length,
// 5; from the bare literal it would end at the NUL and become the valid id "nul".
TEST(CrashFolders, IdRule) {
  struct Case {
    std::string id;
    bool valid;
  } const cases[] = {
      {"UECC-Windows-4F2A_0001", true},
      {"a", true},
      {std::string(64, 'x'), true},
      {"", false},
      {std::string(65, 'x'), false},
      {"com.ponto", false},
      {"com espaco", false},
      {"ação", false},
      {"barra/dentro", false},
      {"..", false},
      {std::string("nul\0l", 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(crash_id_valido(c.id), c.valid);
  }
}

TEST(CrashFolders, WhichFoldersAreCrashes) {
  Roots roots;
  const auto& raiz = roots.primeira();
  struct Case {
    std::string folder;
    std::map<std::string, std::string> files;
    bool listed;
  } const cases[] = {
      {"UECC-Windows-dmp", {{"UEMinidump.dmp", "x"}}, true},
      {"UECC-Windows-upper", {{"MINIDUMP.DMP", "x"}}, true},
      {"UECC-Windows-gzip", {{"UEMinidump.Dmp.GZip", "x"}}, true},
      {"UECC-Windows-runtime", {{"CrashContext.runtime-xml", "<x/>"}}, true},
      {"UECC-Windows-logs", {{"Hogwarts.log", "x"}, {"CrashUserData.json", "{}"}}, false},
      {"UECC-Windows-near", {{"dump.dmpx", "x"}, {"dump.gzip", "x"}, {"dmp", "x"}}, false},
      {"UECC-Windows-empty", {}, false},
      {"com.ponto", kDump, false},
      {"com espaco", kDump, false},
      {std::string(65, 'a'), kDump, false},
      {std::string(64, 'b'), kDump, true},
  };
  // All share one time, which does no harm: the five that qualify are well under the limit of 15,
  // so a folder can be absent only because it was refused.
  for (const Case& c : cases) make_crash_folder(raiz / c.folder, c.files, at(0));
  // A dump file alone in the root, a link to a crash folder, a folder whose dump is inside a
  // subfolder: none is a crash.
  write_file(raiz / "solto.dmp", "x");
  // The target is a valid crash and the link's name a valid id, so only the check on the entry's
  // own kind keeps it out.
  std::filesystem::create_directory_symlink(raiz / "UECC-Windows-dmp", raiz / "UECC-Windows-link");
  make_crash_folder(raiz / "UECC-Windows-deep" / "sub", kDump, at(0));

  const auto found = listar_crashes(roots.raizes, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Counting, rather than searching, also catches a folder listed twice.
    EXPECT_EQ(std::ranges::count(ids(found), c.folder), c.listed ? 1 : 0);
  }
  // The total covers what is not in the table: the loose file, the link and the folder with a
  // nested dump would each raise it above 5.
  EXPECT_EQ(found.size(), 5u);
}

// The copy of A in the second root is the newest folder of all, at second 9, yet it must neither
// replace the first root's A nor lend it its time. A therefore comes last, with second 1, after C
// (4) and B (2).
TEST(CrashFolders, FirstRootWinsAndBothRootsAreSearched) {
  Roots roots;
  make_crash_folder(roots.primeira() / "UECC-Windows-A",
                    {{"a.dmp", "1"}, {"CrashUserData.json", R"({"ErrorMessage": "da primeira"})"}},
                    at(1));
  make_crash_folder(roots.segunda() / "UECC-Windows-A",
                    {{"a.dmp", "2"}, {"CrashUserData.json", R"({"ErrorMessage": "da segunda"})"}},
                    at(9));
  make_crash_folder(roots.segunda() / "UECC-Windows-B", kDump, at(2));
  // Under the first root without a dump: not a crash there, so the second root's one counts.
  make_crash_folder(roots.primeira() / "UECC-Windows-C", {{"log.txt", "x"}}, at(3));
  make_crash_folder(roots.segunda() / "UECC-Windows-C", kDump, at(4));

  const auto found = listar_crashes(roots.raizes, {});
  EXPECT_EQ(found, (std::vector<CrashEntry>{
                       {"UECC-Windows-C", ms(4), std::nullopt, false},
                       {"UECC-Windows-B", ms(2), std::nullopt, false},
                       {"UECC-Windows-A", ms(1), "da primeira", false},
                   }));
}

// The long text alternates "x" and "é", so each pair is 2 characters but 3 bytes. 120 characters
// are 60 pairs, or 180 bytes; a cut at 120 bytes would keep only 80 characters.
TEST(CrashFolders, ErrorMessageOfCrashUserData) {
  const std::string trezentos = [] {
    std::string text;
    for (int i = 0; i < 300; ++i) text += i % 2 ? "é" : "x";
    return text;
  }();
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> erro;
  } const cases[] = {
      {"a message", R"({"ErrorMessage": "Fatal error!", "Outro": 1})", "Fatal error!"},
      {"trimmed", "{\"ErrorMessage\": \" \\r\\n\\tAssertion failed \\u00a0\"}", "Assertion failed"},
      {"only spaces", R"({"ErrorMessage": "   \n "})", std::nullopt},
      {"empty", R"({"ErrorMessage": ""})", std::nullopt},
      {"a number", R"({"ErrorMessage": 42})", std::nullopt},
      {"null", R"({"ErrorMessage": null})", std::nullopt},
      {"missing", R"({"Erro": "x"})", std::nullopt},
      {"not an object", R"(["ErrorMessage", "x"])", std::nullopt},
      {"not JSON", R"({"ErrorMessage": "x")", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not UTF-8", "{\"ErrorMessage\": \"\xff\xfe\"}", std::nullopt},
      {"300 characters: the first 120", R"({"ErrorMessage": ")" + trezentos + "\"}",
       trezentos.substr(0, 60 * 3)},  // 60 "x" and 60 "é" (two bytes each)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(erro_do_crash(c.text), c.erro);
  }
}

// Times fall from second 3 to 0 in the order the folders are made, which fixes the indexes checked
// at the end. A crash whose message can't be read stays in the list with an empty `erro`.
TEST(CrashFolders, ErrorMessageReadFromTheFolderNeverThroughALink) {
  Roots roots;
  const auto& raiz = roots.primeira();
  make_crash_folder(
      raiz / "UECC-Windows-ok",
      {{"a.dmp", "x"},
       {"CrashUserData.json", R"({"ErrorMessage": ")" + std::string(300, 'm') + "\"}"}},
      at(3));
  make_crash_folder(raiz / "UECC-Windows-quebrado",
                    {{"a.dmp", "x"}, {"CrashUserData.json", "{\"ErrorMessage\": "}}, at(2));
  // Holds a well-formed message, so following the link would show up as this text in `found[2]`.
  // The file itself is not listed, since it is no folder.
  write_file(raiz / "alvo.json", R"({"ErrorMessage": "lido pelo link"})");
  std::filesystem::create_directories(raiz / "UECC-Windows-link");
  std::filesystem::create_symlink(raiz / "alvo.json",
                                  raiz / "UECC-Windows-link" / "CrashUserData.json");
  // Comes after the link is made, so that creating the link does not move the folder's time away
  // from second 1.
  make_crash_folder(raiz / "UECC-Windows-link", kDump, at(1));
  // A folder where the JSON file should be: it can't be read as a file, and the crash is listed
  // without a message.
  std::filesystem::create_directories(raiz / "UECC-Windows-pasta" / "CrashUserData.json");
  make_crash_folder(raiz / "UECC-Windows-pasta", kDump, at(0));

  const auto found = listar_crashes(roots.raizes, {});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].erro, std::string(120, 'm'));
  EXPECT_EQ(found[1].erro, std::nullopt);
  EXPECT_EQ(found[2].erro, std::nullopt);
  EXPECT_EQ(found[3].erro, std::nullopt);
}

TEST(CrashFolders, TheFifteenNewestNewestFirstTiesInListingOrder) {
  Roots roots;
  // 20 crashes: 12 under the first root, 8 under the second, times spread so that the order by
  // time mixes the roots; two pairs share a time.
  for (int i = 0; i < 20; ++i) {
    const auto& raiz = i < 12 ? roots.primeira() : roots.segunda();
    // 7 and 20 share no factor, so `i` from 0 to 18 gives 19 different seconds. The only one
    // missing is 13, which `i` = 19 would have had; it takes 5 instead, as 15 * 7 = 105 leaves 5.
    const int second = i == 19 ? 5 : (i * 7) % 20;  // 19 shares second 5 with i=15
    make_crash_folder(raiz / ("UECC-" + std::to_string(i)), kDump, at(second));
  }
  const auto found = listar_crashes(roots.raizes, {});
  ASSERT_EQ(found.size(), 15u);
  for (std::size_t i = 1; i < found.size(); ++i) {
    EXPECT_GE(found[i - 1].quando, found[i].quando) << i;
  }
  EXPECT_EQ(found.front().quando, ms(19));
  // The 5 oldest (seconds 0, 1, 2, 3 and 4) are left out.
  EXPECT_EQ(found.back().quando, ms(5));
  // i=15 and i=19 share second 5; both are under the second root: listing order decides, so
  // only their relative order is checked against the listing of that root.
  const auto listing = list_folder(roots.segunda());
  ASSERT_TRUE(listing);
  std::vector<std::string> tie;
  for (const FolderEntry& entry : *listing) {
    if (entry.name == "UECC-15" || entry.name == "UECC-19") tie.push_back(entry.name);
  }
  // Thirteen crashes are newer than second 5 (6 to 19 without 13), so the tied pair fills the last
  // two places, 13 and 14.
  EXPECT_EQ((std::vector<std::string>{found[13].id, found[14].id}), tie);
}

#ifndef _WIN32
// How much the peak memory of a child process grows while it lists the crashes of `raizes`, in
// KiB; the crash found, if any, is written to `found`.
long listing_growth_kib(const std::vector<std::filesystem::path>& raizes, std::string& found) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  // `ru_maxrss` is a peak and does not go down, so a second measurement in the same process could
  // be hidden by the first. A new child for each call keeps them apart.
  const pid_t child = ::fork();
  // The child leaves through `_exit`, which skips exit handlers and the flushing of buffers copied
  // from the parent; returning would run the rest of the tests a second time.
  if (child == 0) {
    ::close(channel[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto crashes = listar_crashes(raizes, {});
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The growth, a space, then the first id or "-", as in "512 -".
    const std::string report = std::to_string(after.ru_maxrss - before.ru_maxrss) + " " +
                               (crashes.empty() ? std::string("-") : crashes[0].id);
    (void)!::write(channel[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[256];
  // Reads until the end of the pipe, which comes only when no write end is open. The parent must
  // have closed its own copy before this, or the loop would wait forever.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Empty when the fork failed or the child ended before writing; the caller's check for a
  // negative growth then fails the test.
  if (report.empty()) return -1;
  found = report.substr(report.find(' ') + 1);
  // `stol` stops at the space, so the id after the number does no harm.
  return std::stol(report);
}

// A crash folder of very many files (the reporter gone wrong, or planted): listing the crashes
// holds one entry of it at a time and stops at its first dump, so memory stays flat where the
// whole listing of 60,000 names took about 55 MB.
TEST(CrashFolders, AFolderOfVeryManyFilesIsListedInFlatMemory) {
  Roots roots;
  const auto many = roots.primeira() / "UECC-Windows-MUITOS";
  std::filesystem::create_directories(many);
  for (int i = 0; i < 60'000; ++i) {
    const std::string name = (many / ("arquivo-" + std::to_string(i) + ".log")).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  // Without a dump the whole folder is walked; with one, the walk ends there.
  for (const bool with_dump : {false, true}) {
    SCOPED_TRACE(with_dump ? "with a dump" : "without a dump");
    if (with_dump) write_file(many / "UEMinidump.dmp", "MDMP");
    std::string found;
    const long growth = listing_growth_kib(roots.raizes, found);
    ASSERT_GE(growth, 0);
    // "-" in the first pass shows that the folder was refused for want of a dump, so the flat
    // memory is that of a full walk.
    EXPECT_EQ(found, with_dump ? "UECC-Windows-MUITOS" : "-");
    // `ru_maxrss` counts KiB on Linux, so the limit is 16 MiB: room for ordinary noise, yet far
    // below the cost of holding all the names.
    EXPECT_LT(growth, 16 * 1024) << "KiB";
  }
}
#endif

// "UECC-D" in the sent list must not mark the folder "uecc-d": ids are compared with their case,
// unlike dump file names. The result goes into a map because the four crashes share one time and
// their order is not the point.
TEST(CrashFolders, SentListMarksIdsExactly) {
  Roots roots;
  for (const char* id : {"UECC-A", "UECC-B", "UECC-C", "uecc-d"}) {
    make_crash_folder(roots.primeira() / id, kDump, at(0));
  }
  const auto found = listar_crashes(roots.raizes, {"UECC-A", "UECC-C", "UECC-D"});
  std::map<std::string, bool> enviado;
  for (const CrashEntry& entry : found) enviado[entry.id] = entry.enviado;
  EXPECT_EQ(enviado,
            (std::map<std::string, bool>{
                {"UECC-A", true}, {"UECC-B", false}, {"UECC-C", true}, {"uecc-d", false}}));
}

// One microsecond before 1970 tests the rounding: whether it becomes 0 or -1 ms, `quando` must be
// 0. Cast unclamped, -1 would turn into the largest 64-bit number and sort as the newest crash.
// The two old folders tie at 0, so only their times are checked.
TEST(CrashFolders, TimeBefore1970IsZero) {
  Roots roots;
  make_crash_folder(roots.primeira() / "UECC-antigo", kDump, system_clock::time_point(-days(400)));
  make_crash_folder(roots.primeira() / "UECC-quase", kDump,
                    system_clock::time_point(-microseconds(1)));
  make_crash_folder(roots.primeira() / "UECC-novo", kDump, at(0));
  const auto found = listar_crashes(roots.raizes, {});
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], (CrashEntry{"UECC-novo", ms(0), std::nullopt, false}));
  EXPECT_EQ(found[1].quando, 0u);
  EXPECT_EQ(found[2].quando, 0u);
}

// Compares the text rather than JSON values, so the order of members counts too. A missing message
// is written as null, not left out.
TEST(CrashFolders, EntryJsonHasItsMembersInOrder) {
  EXPECT_EQ(dump_json(json(CrashEntry{"UECC-A", 12, "Erro", true})),
            R"({"id":"UECC-A","quando":12,"erro":"Erro","enviado":true})");
  EXPECT_EQ(dump_json(json(CrashEntry{"UECC-B", 0, std::nullopt, false})),
            R"({"id":"UECC-B","quando":0,"erro":null,"enviado":false})");
}

TEST(CrashFolders, FolderOfACrashForTheUpload) {
  Roots roots;
  make_crash_folder(roots.segunda() / "UECC-A", {}, at(0));  // a folder is enough here
  make_crash_folder(roots.primeira() / "UECC-B", {}, at(0));
  make_crash_folder(roots.segunda() / "UECC-B", {}, at(0));
  write_file(roots.primeira() / "UECC-C", "um arquivo");
  // A real folder with a dump, so "UECC-D" can fail only for being a link.
  make_crash_folder(roots.segunda() / "alvo", kDump, at(0));
  std::filesystem::create_directory_symlink(roots.segunda() / "alvo", roots.segunda() / "UECC-D");
  // Exists and holds a dump, yet must not be found: the id rule is applied before any root is
  // looked at, which also stops "../UECC-A" from becoming a path.
  make_crash_folder(roots.primeira() / "com.ponto", kDump, at(0));

  EXPECT_EQ(pasta_do_crash(roots.raizes, "UECC-A"), roots.segunda() / "UECC-A");
  EXPECT_EQ(pasta_do_crash(roots.raizes, "UECC-B"), roots.primeira() / "UECC-B");
  EXPECT_EQ(pasta_do_crash(roots.raizes, "UECC-C"), std::nullopt);  // a file
  EXPECT_EQ(pasta_do_crash(roots.raizes, "UECC-D"), std::nullopt);  // a link
  EXPECT_EQ(pasta_do_crash(roots.raizes, "com.ponto"), std::nullopt);
  EXPECT_EQ(pasta_do_crash(roots.raizes, "../UECC-A"), std::nullopt);
  EXPECT_EQ(pasta_do_crash(roots.raizes, "UECC-Z"), std::nullopt);
  EXPECT_EQ(pasta_do_crash({}, "UECC-A"), std::nullopt);
}

}  // namespace
}  // namespace morvala
