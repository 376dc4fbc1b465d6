#include "lib/crash_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <future>
#include <random>

#include "core/identity.h"
#include "crash_test_support.h"
#include "site_stand_in.h"
#include "test_context.h"

namespace morvala {
namespace {

using namespace std::chrono;
using test::make_crash_folder;
using test::read_file;
using test::read_zip;
using test::RecordedRequest;
using test::Reply;
using test::SiteStandIn;
using test::TempFolder;
using test::TestContext;
using test::TestContextOptions;
using test::unzip_test;
using test::write_file;
using test::zip_names;

// 5 March 2025, 17:03:00.250 UTC, and later times by the second.
system_clock::time_point at(int second) {
  // at(3) is 1741194183250 in milliseconds, the `quando` expected below for a folder made with it.
  return system_clock::time_point(milliseconds(1'741'194'180'250)) + seconds(second);
}
constexpr std::int64_t kAgoraMs = 1'767'000'000'123;  // the test clock's wall time when sending

const std::string kCrashPath = "/api/launcher/crash";

// A launcher whose site is the stand-in and whose LOCALAPPDATA is a folder of its own.
struct CrashHost {
  // The site and the folder are declared before `host`, whose initializer reads the address of one
  // and the path of the other: members are built in declaration order.
  SiteStandIn site;
  TempFolder local;
  TestContext host{TestContextOptions{
      .configure = [this](AppConfig& config) { config.site.url = site.url(); },
      .env = {{"LOCALAPPDATA", local.path().string()}},
  }};

  // Pins the wall clock so that `quando` in the report can be compared exactly. It is the time of
  // sending, unrelated to the folder times made with at().
  CrashHost() { host.clock.set_wall(system_clock::time_point(milliseconds(kAgoraMs))); }

  // Picks one of the two roots the commands search: 0 gives ArcaneMP, any other number HogwartsMP.
  std::filesystem::path raiz(int n = 0) const {
    return local / "Hogwarts Legacy" / (n == 0 ? "ArcaneMP" : "HogwartsMP") / "Saved" / "Crashes";
  }
  std::string sign_in() {
    std::string key = site.issue_key();
    EXPECT_TRUE(host->keys.save(key));
    return key;
  }
  // Holds one crash id per line. The tests take its absence to mean that no upload was recorded.
  std::filesystem::path enviados() { return host->data_folder / "crashes-enviados.txt"; }
  // Always passes both arguments, because the command reads `id` and `nota` with at(), which
  // throws when a member is missing.
  Answer enviar(const std::string& id, const std::string& nota = "") {
    return host.call("enviar_crash", {{"id", id}, {"nota", nota}});
  }
  std::vector<json> progress() { return host.shell.events_named("crash-envio"); }
};

// Gives the text "!json" for a report that does not parse and "!sem relato" for a package without
// one. A real report is an object, so neither can be mistaken for it.
json relato_of(const std::string& package) {
  for (const auto& item : read_zip(package)) {
    if (item.name == "relato.json") return parse_json(item.content).value_or(json("!json"));
  }
  return json("!sem relato");
}

// Counts instead of looking up, so that a header sent twice shows. Names are compared without
// regard to case, as HTTP treats them.
std::size_t header_count(const RecordedRequest& request, std::string_view name) {
  return std::ranges::count_if(request.headers, [&](const auto& header) {
    return std::ranges::equal(header.first, name,
                              [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

// Bytes that do not compress.
std::string noise(std::size_t size, unsigned seed) {
  // The seed fixes the bytes, so each run builds the same files. Different seeds keep the raw and
  // the compressed dump from being equal.
  std::mt19937_64 random(seed);
  std::string out(size, '\0');
  // Fills whole 8-byte words, so a size that is not a multiple of 8 would end in up to 7 zero
  // bytes. The sizes used here (20,000, 30,000 and 50,000,000) divide evenly.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(out.data() + i, &word, 8);
  }
  return out;
}

// Checks the progress of one upload of a `total`-byte package: an opening {0, total}, one event
// per whole percent, the last with `feito` equal to `total`.
void expect_progress(const std::vector<json>& events, std::uint64_t total) {
  // A failed ASSERT returns from this helper only; the calling test goes on. `total` must not be
  // zero, since the loop divides by it.
  ASSERT_GE(events.size(), 2u);
  // The opening event plus one for each percentage from 1 to 100 makes 101 at most.
  ASSERT_LE(events.size(), 101u);
  EXPECT_EQ(events.front(), (json{{"feito", 0}, {"total", total}}));
  EXPECT_EQ(events.back(), (json{{"feito", total}, {"total", total}}));
  std::uint64_t last = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i]["total"], total);
    // Whole percentages, rounded down. With a total of 250, `feito` 2 gives 0 and would fail
    // against the starting `last` of 0, while 3 gives 1 and passes.
    const std::uint64_t percent = events[i]["feito"].get<std::uint64_t>() * 100 / total;
    EXPECT_GT(percent, last) << "event " << i << " repeats a percentage";
    last = percent;
  }
}

TEST(CrashCommands, CrashesListsWhatTheFoldersHold) {
  CrashHost c;
  EXPECT_EQ(c.host.call("crashes"), json::array());  // neither root exists

  make_crash_folder(
      c.raiz(0) / "UECC-Windows-A",
      {{"UEMinidump.dmp", "x"},
       {"CrashUserData.json", R"({"ErrorMessage": "  Fatal error: acesso inválido "})"}},
      at(1));
  make_crash_folder(c.raiz(1) / "UECC-Windows-B", {{"CrashContext.runtime-xml", "x"}}, at(3));
  // Written an hour before the epoch, which would be a negative number of milliseconds; the
  // listing is expected to show 0.
  make_crash_folder(c.raiz(0) / "UECC-Windows-C", {{"a.DMP", "x"}},
                    system_clock::time_point(-hours(1)));
  // The newest folder of all, named like a crash but holding only a log: it must not appear in the
  // listing.
  make_crash_folder(c.raiz(0) / "UECC-Windows-logs", {{"log.txt", "x"}}, at(9));
  // The trailing space, the carriage return and the blank line must not keep the id from matching.
  write_file(c.enviados(), "UECC-Windows-B \r\n\n");

  // Both roots come merged, newest first: 1741194183250, 1741194181250, then 0. The message loses
  // its outer spaces, and a folder without one gives null. Comparing the dumped text fixes the
  // order of the members too.
  EXPECT_EQ(dump_json(c.host.call("crashes").value()),
            R"([{"id":"UECC-Windows-B","quando":1741194183250,"erro":null,"enviado":true},)"
            R"({"id":"UECC-Windows-A","quando":1741194181250,)"
            R"("erro":"Fatal error: acesso inválido","enviado":false},)"
            R"({"id":"UECC-Windows-C","quando":0,"erro":null,"enviado":false}])");

  // Without LOCALAPPDATA there is nowhere to look.
  TestContext bare;
  EXPECT_EQ(bare.call("crashes"), json::array());
}

// The folder of a real crash: dumps raw and compressed, a 300 MB file, a subfolder, links.
struct RealCrash {
  std::string log = "[2025.03.05-17.03.00:250][  0]LogWindows: Error: Fatal error!\n";
  std::string gzip = noise(20'000, 1);
  // Lies outside the crash folder and holds what the links point to. As a member it lives as long
  // as the crash, so the links still lead somewhere during the upload.
  TempFolder fora;

  explicit RealCrash(const std::filesystem::path& pasta) {
    write_file(fora / "segredo.txt", "SEGREDO-DE-FORA");
    make_crash_folder(pasta,
                      {{"UEMinidump.dmp", noise(30'000, 2)},
                       {"UEMinidump.dmp.gzip", gzip},
                       {"Hogwarts.log", log},
                       {"CrashContext.runtime-xml", "<FGenericCrashContext/>"},
                       {"CrashUserData.json", R"({"ErrorMessage": "Fatal error!"})"},
                       {"sub/dentro.log", "da subpasta"}},
                      at(0));
    write_file(pasta / "enorme.log", "");
    // Grows the file without writing its contents, so the test gets a file far too large to send
    // at little cost in disk or time.
    std::filesystem::resize_file(pasta / "enorme.log", 300'000'000);  // sparse
    // Both links have working targets, so code that followed them would put the outside file in
    // the package and show in its list of names.
    std::filesystem::create_symlink(fora / "segredo.txt", pasta / "link.log");
    std::filesystem::create_directory_symlink(fora.path(), pasta / "link-pasta");
  }
};

TEST(CrashCommands, EnviarCrashSendsThePackageTheSiteReceives) {
  CrashHost c;
  const std::string key = c.sign_in();
  RealCrash crash(c.raiz(0) / "UECC-Windows-A");

  // The answer is the site's `repetido`: false means it did not have this crash yet.
  EXPECT_EQ(c.enviar("UECC-Windows-A", "\n  Abri o inventário e o jogo fechou.  \n"), json(false));

  const auto requests = c.site.server().requests_to(kCrashPath);
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kCrashPath + "?crash=UECC-Windows-A&versao=0.5.4&servidor=principal");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer " + key);
  EXPECT_EQ(request.header("Content-Type"), "application/zip");
  EXPECT_EQ(request.header("User-Agent"), launcher_user_agent());
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
  EXPECT_EQ(header_count(request, "Content-Length"), 1u);

  const auto uploads = c.site.crash_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& zip = uploads[0].body;
  const auto unzip = unzip_test(zip);
  EXPECT_EQ(unzip.status, 0) << unzip.output;
  const auto items = read_zip(zip);
  // The raw dump is left out beside its .gzip twin, and so are the 300 MB file, the subfolder and
  // both links. The report is the last entry, which the indexes below rely on.
  EXPECT_EQ(zip_names(zip),
            (std::vector<std::string>{"CrashContext.runtime-xml", "CrashUserData.json",
                                      "Hogwarts.log", "UEMinidump.dmp.gzip", "relato.json"}));
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2].content, crash.log);
  EXPECT_EQ(items[3].content, crash.gzip);
  // Stored as it is, not deflated: the file is already compressed.
  EXPECT_TRUE(items[3].stored);
  EXPECT_EQ(zip.find("SEGREDO"), std::string::npos);

  // No server list was applied in this test, so the report names the configured server.
  const std::string host = test::production_config().servidor.host;
  // Compared byte for byte, indentation included. The note has lost its outer spaces and newlines,
  // and `quando` is the pinned clock and not the folder's time.
  EXPECT_EQ(items[4].content, R"({
  "crash": "UECC-Windows-A",
  "endereco": ")" + host + R"(:27014",
  "launcher": "0.5.4",
  "nota": "Abri o inventário e o jogo fechou.",
  "quando": 1767000000123,
  "servidor": "principal"
})");

  // The announced total is the size of the zip as the site received it, not the sum of the files
  // in the folder.
  expect_progress(c.progress(), zip.size());
  EXPECT_EQ(read_file(c.enviados()), "UECC-Windows-A\n");
  EXPECT_FALSE(c.host->state.enviando.load());
}

TEST(CrashCommands, APackageAbove32MiBIsSentWithoutTheDumps) {
  CrashHost c;
  c.sign_in();
  // 50 MB that deflate cannot shrink: the first package passes 32 MiB.
  make_crash_folder(c.raiz(0) / "UECC-Windows-grande",
                    {{"UEMinidump.dmp", noise(50'000'000, 3)},
                     {"Hogwarts.log", "log"},
                     {"CrashContext.runtime-xml", "<x/>"}},
                    at(0));
  EXPECT_EQ(c.enviar("UECC-Windows-grande"), json(false));

  const auto uploads = c.site.crash_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const std::string& zip = uploads[0].body;
  EXPECT_EQ(zip_names(zip),
            (std::vector<std::string>{"CrashContext.runtime-xml", "Hogwarts.log", "relato.json"}));
  EXPECT_EQ(unzip_test(zip).status, 0);
  const json relato = relato_of(zip);
  // The report tells whoever reads it why the dump is missing; the other files still go.
  EXPECT_EQ(relato["semDump"], "O dump passava de 32 MB e ficou de fora.");
  EXPECT_EQ(relato["crash"], "UECC-Windows-grande");
  // Only the package that was sent is announced.
  expect_progress(c.progress(), zip.size());
}

TEST(CrashCommands, TheChosenServerTagsTheUpload) {
  CrashHost c;
  c.sign_in();
  // Chooses "teste-1", the second entry, so code that took the first server of the list or the
  // configured one would fail the checks below.
  c.host->servers.aplicar_lista_do_site(
      // Hosts end in the site's own domain, which here is the stand-in's address.
      json::array({{{"id", "principal"}, {"host", "jogo.127.0.0.1"}, {"porta", 27014}},
                   {{"id", "teste-1"}, {"host", "t.127.0.0.1"}, {"porta", 7778}}}),
      "teste-1");
  // Uses the second root and an id with an underscore, so the upload is seen to work beyond the
  // ArcaneMP folder and hyphenated names.
  make_crash_folder(c.raiz(1) / "UECC_2", {{"a.dmp", "x"}}, at(0));
  EXPECT_EQ(c.enviar("UECC_2"), json(false));
  const auto uploads = c.site.crash_uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].crash, "UECC_2");
  EXPECT_EQ(uploads[0].versao, std::string(kVersion));
  EXPECT_EQ(uploads[0].servidor, "teste-1");
  const json relato = relato_of(uploads[0].body);
  EXPECT_EQ(relato["servidor"], "teste-1");
  EXPECT_EQ(relato["endereco"], "t.127.0.0.1:7778");
}

TEST(CrashCommands, TheNoteIsTrimmedAndCutTo2000Characters) {
  CrashHost c;
  c.sign_in();
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  // Six blank characters come first. Cutting before trimming would leave only 1994 characters of
  // the note, so the test also fixes the order of the two steps.
  std::string nota = "\n\n  \r\n";
  // "ç" takes two bytes in UTF-8, so the 2000 characters kept are 3000 bytes. A cut counted in
  // bytes would keep too few and could split a letter.
  for (int i = 0; i < 2500; ++i) nota += i % 2 ? "ç" : "a";
  nota += "\n\n";
  EXPECT_EQ(c.enviar("UECC-A", nota), json(false));
  const json relato = relato_of(c.site.crash_uploads().at(0).body);
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += i % 2 ? "ç" : "a";
  EXPECT_EQ(relato["nota"], expected);
}

TEST(CrashCommands, ARepeatedCrashAnswersTrueAndIsMarkedOnce) {
  CrashHost c;
  c.sign_in();
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  EXPECT_EQ(c.enviar("UECC-A"), json(false));
  EXPECT_EQ(c.enviar("UECC-A"), json(true));
  EXPECT_EQ(read_file(c.enviados()), "UECC-A\n");  // already listed: unchanged

  // Sent before from another computer: the site says so, and this one records it too.
  std::filesystem::remove(c.enviados());
  EXPECT_EQ(c.enviar("UECC-A"), json(true));
  EXPECT_EQ(read_file(c.enviados()), "UECC-A\n");
  // Three calls, three uploads: the local sent list does not stop a crash from being sent again;
  // the site decides what is a repeat.
  EXPECT_EQ(c.site.crash_uploads().size(), 3u);
}

TEST(CrashCommands, WithoutAKeyNothingIsSentAfterTheOpeningEvent) {
  CrashHost c;
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  EXPECT_EQ(c.enviar("UECC-A"),
            Answer(std::unexpected(
                CommandError{401, "nao_autenticado", "Entre com o Discord pelo launcher."})));
  // The single event has a real total, so the package was built and announced before the missing
  // key stopped the upload. The 401 comes from the launcher itself, as the site saw no request.
  const auto events = c.progress();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["feito"], 0);
  EXPECT_GT(events[0]["total"].get<std::uint64_t>(), 0u);
  EXPECT_TRUE(c.site.server().requests().empty());
  EXPECT_FALSE(std::filesystem::exists(c.enviados()));
  EXPECT_FALSE(c.host->state.enviando.load());
}

TEST(CrashCommands, ACrashThatIsNoLongerThereFailsBeforeAnyEvent) {
  CrashHost c;
  c.sign_in();
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  // A plain file and a link, both named like crash folders, for the ids tried below.
  write_file(c.raiz(0) / "UECC-arquivo", "x");
  std::filesystem::create_directory_symlink(c.raiz(0) / "UECC-A", c.raiz(0) / "UECC-link");
  const Answer sem_crash =
      std::unexpected(CommandError{0, "sem_crash", "Esse crash não está mais no computador."});
  // A name with a dot, a path going up, an empty id, a folder that does not exist, a plain file
  // and a link. The link leads to a valid crash, so following it would make the upload succeed.
  for (const char* id : {"UECC.A", "../UECC-A", "", "UECC-B", "UECC-arquivo", "UECC-link"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(c.enviar(id), sem_crash);
  }
  // Deleted after the listing.
  ASSERT_EQ(c.host.call("crashes")->size(), 1u);
  std::filesystem::remove_all(c.raiz(0) / "UECC-A");
  EXPECT_EQ(c.enviar("UECC-A"), sem_crash);
  EXPECT_TRUE(c.progress().empty());
  EXPECT_TRUE(c.site.server().requests().empty());
}

TEST(CrashCommands, SiteFailuresPassThroughAndNothingIsMarked) {
  struct Case {
    const char* name;
    Reply reply;
    CommandError erro;
    // False for the 401 alone: that answer makes the launcher forget the saved key, while the
    // other failures keep the player signed in.
    bool key_kept;
  };
  // A JSON refusal keeps the site's own code and text. An HTML page gets the code "http" and a
  // text made from the status. A 200 that cannot be read as JSON becomes status 0 with "resposta".
  const Case cases[] = {
      {"refused with the site's code",
       Reply::json(413, R"({"codigo": "grande", "erro": "O arquivo passou do limite."})"),
       {413, "grande", "O arquivo passou do limite."},
       true},
      {"an error page",
       Reply{.status = 502, .body = "<html>Bad Gateway</html>"},
       {502, "http", "O site respondeu com o erro 502."},
       true},
      {"the key is no longer valid",
       Reply::json(401, R"({"codigo": "nao_autenticado", "erro": "Sua sessão acabou."})"),
       {401, "nao_autenticado", "Sua sessão acabou."},
       false},
      {"an answer that is not JSON",
       Reply{.status = 200, .body = "ok"},
       {0, "resposta",
        "O site respondeu algo que o launcher não entendeu. Tente de novo em alguns minutos."},
       true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new host for each case, because the 401 erases the key and would leave the case after it
    // signed out.
    CrashHost c;
    c.sign_in();
    c.site.server().on("POST", kCrashPath, k.reply);
    make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
    EXPECT_EQ(c.enviar("UECC-A"), Answer(std::unexpected(k.erro)));
    EXPECT_FALSE(std::filesystem::exists(c.enviados()));
    EXPECT_EQ(c.host->keys.load().has_value(), k.key_kept);
    EXPECT_FALSE(c.host->state.enviando.load());
    // The whole package went out before the answer.
    const auto events = c.progress();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["feito"], events.back()["total"]);
  }
}

TEST(CrashCommands, NoAnswerFromTheSiteIsANetworkError) {
  CrashHost c;
  c.sign_in();
  // Closes the connection without a reply, so there is no HTTP status to report and the error
  // carries 0.
  c.site.server().on("POST", kCrashPath, Reply{.action = Reply::Action::close});
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  const Answer answer = c.enviar("UECC-A");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 0);
  EXPECT_EQ(answer.error().codigo, "rede");
  EXPECT_EQ(answer.error().mensagem,
            "Não foi possível falar com o 127.0.0.1. Confira a sua internet e tente de novo.");
  EXPECT_FALSE(std::filesystem::exists(c.enviados()));
}

TEST(CrashCommands, ASecondUploadWhileOneRunsIsRefusedAtOnce) {
  CrashHost c;
  c.sign_in();
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}}, at(0));
  make_crash_folder(c.raiz(0) / "UECC-B", {{"b.dmp", "x"}}, at(0));

  // The site holds the first upload's answer until the test lets it go.
  std::promise<void> release;
  // Once released, wait() returns at once, so the second upload at the end of the test is not
  // held.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> arrived = 0;
  c.site.server().on("POST", kCrashPath, test::Handler([&](const RecordedRequest&) {
                       ++arrived;
                       released.wait();
                       return Reply::json(200, R"({"repetido": false})");
                     }));

  std::optional<Answer> first;
  run_command(*c.host, command_table(), "enviar_crash", {{"id", "UECC-A"}, {"nota", ""}},
              [&](Answer answer) { first = std::move(answer); });
  // Waits until the request has reached the site, not just until the command was started. Only
  // then is the flag sure to be up and the first upload sure to be unfinished.
  ASSERT_TRUE(c.host.shell.pump([&] { return arrived.load() == 1; }));

  EXPECT_EQ(
      c.enviar("UECC-B"),
      Answer(std::unexpected(CommandError{0, "enviando", "Um crash já está sendo enviado."})));
  release.set_value();
  ASSERT_TRUE(c.host.shell.pump([&] { return first.has_value(); }));
  EXPECT_EQ(*first, json(false));
  EXPECT_EQ(read_file(c.enviados()), "UECC-A\n");

  // The flag went down with the first upload: the next one runs.
  EXPECT_EQ(c.enviar("UECC-B"), json(false));
  // Two arrivals for three calls: the refused one never reached the site.
  EXPECT_EQ(arrived.load(), 2);
}

TEST(CrashCommands, APackagingFailureReportsTheFileAndClearsTheFlag) {
  CrashHost c;
  c.sign_in();
  make_crash_folder(c.raiz(0) / "UECC-A", {{"a.dmp", "x"}, {"relato.json", "{}"}}, at(0));
  // A file of the crash named like the report: the zip writer refuses the second entry.
  const Answer answer = c.enviar("UECC-A");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 0);
  EXPECT_EQ(answer.error().codigo, "launcher");
  EXPECT_FALSE(answer.error().mensagem.empty());
  // Packaging comes before the opening event, so a failure there announces nothing and sends
  // nothing. The flag must still come down, or later uploads would be refused.
  EXPECT_TRUE(c.progress().empty());
  EXPECT_FALSE(c.host->state.enviando.load());
  EXPECT_TRUE(c.site.server().requests().empty());
}

}  // namespace
}  // namespace morvala
