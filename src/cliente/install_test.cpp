// The install procedure against a loopback TLS file host: resumed downloads, the host's
// answers, the digest, the unpacking of ordinary and hostile zips, the swap and the progress.
// After each run the whole folder the test owns is listed, so a file written anywhere it should
// not be shows up.
#include "cliente/install.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "core/cancel_flag.h"
#include "core/text.h"
#include "file_host.h"
#include "pattern.h"
#include "platform/file_stream.h"
#include "platform/folders.h"
#include "platform/system_error_text.h"
#include "temp_folder.h"
#include "test_agent.h"
#include "test_clock.h"
#include "test_server.h"
#include "test_zips.h"

namespace morvala {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EntradaZip;
using test::listar;
using test::read_file;
using test::write_file;
using Tipo = EntradaZip::Tipo;

// The fixture uses this path both to register the host's route and to build the address in
// `pacote.url`, so `requests_to(kCaminho)` finds the launcher's own requests. Changing it in one
// of those places alone would break the match.
constexpr const char* kCaminho = "/arcanemp/ArcaneMP.zip";
constexpr const char* kLoader = "ArcaneMPLauncher.exe";

// Polls `condicao` until it holds; false when it still fails after 10 s (a safety net only).
bool ate_que(const std::function<bool()>& condicao) {
  // The deadline comes from the real steady clock, not from the tests' clock, because the
  // condition depends on another thread making progress. The condition is tested before the
  // deadline, so one that already holds returns at once. It runs on the test's thread, so it must
  // reach shared data through a locked accessor such as `eventos()`.
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The client as published: files under the top folder, a folder entry given with "\", and
// entries beside the top folder that must not be unpacked.
std::vector<EntradaZip> cliente_publicado() {
  // The recorded modes contradict the expected result: the loader is 0600 although it must end up
  // executable, and the DLL is 0777 although it must not. `pacote.bin` is stored uncompressed, so
  // its 700000 bytes stand literally in the zip, where the damaged-file case later searches for
  // them.
  return {
      {.nome = "ArcaneMP/", .tipo = Tipo::pasta},
      {.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ loader", .modo = 0600},
      {.nome = "ArcaneMP/ArcaneMPClient.dll", .conteudo = std::string(300000, 'c'), .modo = 0777},
      {.nome = "ArcaneMP/dados/pacote.bin",
       .conteudo = test::pattern_bytes(0, 700000),
       .comprimir = false},
      {.nome = "ArcaneMP\\scripts\\", .tipo = Tipo::pasta},
      {.nome = "ArcaneMP\\scripts\\init.lua", .conteudo = "print('oi')"},
      {.nome = "Outro/leia-me.txt", .conteudo = "beside the top folder"},
      {.nome = "leia-me.txt", .conteudo = "at the root"},
  };
}

// What the installed client folder holds after `cliente_publicado`.
const std::vector<std::string> kInstalado = {
    "Morvala/",
    "Morvala/client.arquivos.json",
    "Morvala/client/",
    "Morvala/client/.morvala-zip",
    "Morvala/client/ArcaneMPClient.dll",
    "Morvala/client/ArcaneMPLauncher.exe",
    "Morvala/client/dados/",
    "Morvala/client/dados/pacote.bin",
    "Morvala/client/scripts/",
    "Morvala/client/scripts/init.lua",
    "Morvala/download/",
};

// One fixture drives every run of `instalar`. The usual order is `publicar`, then a part file or
// an old client, then a run, then the checks. `publicar` comes before anything that uses
// `parte()`, because the part file's name depends on the digest it sets. The public fields are
// read anew at each run, so a test changes one between runs to alter just that condition.
class Instalador : public ::testing::Test {
 public:
  test::TempFolder area;    // the launcher data folder D is area / "Morvala"
  test::TempFolder origem;  // the file host's side
  // Initialised from `area`, so it must stay declared after it; the same holds for `zip` and
  // `origem`. It is not const because the table tests point it at a new folder for each case while
  // keeping the same server.
  fs::path dados = area / "Morvala";
  fs::path zip = origem / "ArcaneMP.zip";
  test::TestServer servidor;
  test::TestClock clock;
  // A pointer, so that a test can put another clock in place of `clock`. Whatever it points to has
  // to outlive the run.
  Clock* relogio = &clock;
  // Tests that run an install again after raising the flag assign a new one first. Otherwise the
  // next run would start with the earlier cancel already raised.
  CancelFlag cancel = CancelFlag::make();
  PacoteCliente pacote;
  // Answers that the free space is unknown, which skips the disk check. Ordinary tests therefore
  // do not depend on the disk of the machine they run on; the short-disk test replaces this with
  // an answer of its own.
  FreeSpace espaco_livre = [](const fs::path&) { return std::optional<std::uint64_t>(); };
  Renomear renomear = renomear_do_sistema();
  std::timed_mutex* troca = nullptr;
  // Called from inside the run's `emit`, after the event is recorded and the lock released. A test
  // uses it to act at an exact phase, such as raising a cancel on the first "conferindo" event.
  std::function<void(const json&)> ao_evento;

  // Writes the zip, describes it in `pacote` and serves it. `remendo` changes the bytes before the
  // digest and the size are taken, so a damaged or hostile zip still passes the digest check and
  // reaches the unpacking. A test that wants a digest mismatch must change `pacote.sha256` after
  // this call.
  void publicar(const std::vector<EntradaZip>& entradas,
                test::Ranges ranges = test::Ranges::honoured, test::Stream forma = {},
                const std::function<void(std::string&)>& remendo = {}) {
    test::escrever_zip(zip, entradas);
    if (remendo) {
      std::string bytes = read_file(zip);
      remendo(bytes);
      write_file(zip, bytes);
    }
    pacote = {.url = servidor.url() + kCaminho,
              .sha256 = test::file_sha256(zip),
              .tamanho = fs::file_size(zip),
              .raiz = "ArcaneMP",
              .loader = kLoader};
    // Set last, so whatever file the caller put in `forma` is replaced by the published zip.
    // Callers pass just the way it is sent, such as where to cut or stall.
    forma.file = zip;
    servidor.on("GET", kCaminho, test::file_host(forma, ranges));
  }

  // Worked out at each call from the present `dados` and digest. After either changes it names
  // another file, so a part file written before `publicar` would be under a name the run does not
  // look for.
  fs::path parte() const { return arquivo_parcial(dados, pacote.sha256); }

  // Puts the first `n` bytes of the zip in the part file, followed by `extra`.
  void parte_com(std::uint64_t n, const std::string& extra = "") {
    // `parte_com(1000)` leaves the zip's first 1000 bytes, a download that stopped there. An `n`
    // of the zip's whole size or more gives the complete file, since `substr` stops at the end.
    write_file(parte(), read_file(zip).substr(0, n) + extra);
  }

  // The marker of the previous version. After a failed or cancelled run it must still be there,
  // and after a successful one it must be gone, since the new folder replaces the old one instead
  // of being merged into it.
  void cliente_antigo() { write_file(dados / "client" / "antigo.txt", "versão anterior"); }

  std::expected<void, std::string> instalar_agora() {
    // Built afresh at each call from the fixture's fields, so a new clock, flag, digest or
    // free-space answer takes effect on the next run without further setup.
    return instalar(Instalacao{.dados = dados,
                               .pacote = pacote,
                               .agent = test::agent(),
                               .clock = *relogio,
                               .emit =
                                   [this](const std::string& nome, const json& payload) {
                                     EXPECT_EQ(nome, "instalacao");
                                     {
                                       // The inner block releases the lock before `ao_evento`
                                       // runs. The mutex is not recursive, so a callback that
                                       // called `eventos()` while it was held would lock it twice
                                       // on one thread.
                                       std::lock_guard lock(mutex_);
                                       eventos_.push_back(payload);
                                     }
                                     if (ao_evento) ao_evento(payload);
                                   },
                               .cancel = cancel.token(),
                               .user_agent = "MorvalaLauncher-teste/0.5.4",
                               .espaco_livre = espaco_livre,
                               .renomear = renomear,
                               .troca = troca});
  }

  std::future<std::expected<void, std::string>> instalar_ao_fundo() {
    // With `std::async` the future's destructor waits for the run to finish. A test that leaves
    // early must therefore not leave the run waiting for something that nobody will provide, such
    // as a clock that no longer moves.
    return std::async(std::launch::async, [this] { return instalar_agora(); });
  }

  // Runs the install while the test lets every wait on the clock through at once.
  std::expected<void, std::string> instalar_passando_esperas() {
    return test::passing_sleeps(clock, instalar_ao_fundo());
  }

  // Starts one case of a table afresh: D under `area_do_caso`, no request or event recorded.
  void comecar_caso(const test::TempFolder& area_do_caso) {
    // The clock's list of sleeps and the cancel flag are left as they are. Tests that count waits
    // take the number of sleeps before the case and compare against it, and tests that cancel make
    // a new flag themselves.
    dados = area_do_caso / "Morvala";
    servidor.clear_records();
    limpar_eventos();
  }

  std::vector<json> eventos() {
    // Returns a copy made under the lock, so a test can look at the events while a background run
    // is still adding to them.
    std::lock_guard lock(mutex_);
    return eventos_;
  }
  void limpar_eventos() {
    std::lock_guard lock(mutex_);
    eventos_.clear();
  }
  std::vector<std::string> fases() {
    std::vector<std::string> nomes;
    for (const json& e : eventos()) {
      // Collapses just neighbouring repeats. Three "baixando" events followed by one "conferindo"
      // give two names, while a phase that came back later would appear a second time and fail the
      // comparison.
      if (nomes.empty() || nomes.back() != e["fase"]) nomes.push_back(e["fase"]);
    }
    return nomes;
  }
  std::optional<std::string> range_pedido(std::size_t i = 0) {
    // `i` counts requests since the records were last cleared, so in a test with several runs
    // index 1 belongs to the second request of the whole test. `at` throws when there are fewer,
    // which fails the test instead of reading past the end.
    return servidor.requests_to(kCaminho).at(i).header("range");
  }

 private:
  std::mutex mutex_;
  std::vector<json> eventos_;
};

TEST_F(Instalador, FreshInstallReplacesTheClientWithTheTopFolderAndReportsEveryPhase) {
  publicar(cliente_publicado());
  cliente_antigo();

  ASSERT_TRUE(instalar_agora().has_value());

  // Comparing the whole listing also proves what is absent: the old client's file, the staging and
  // set-aside folders, the two entries beside the top folder, and the part file, which a
  // successful run removes from "download".
  EXPECT_EQ(listar(area.path()), kInstalado);
  const fs::path cliente = dados / "client";
  EXPECT_EQ(read_file(cliente / kLoader), "MZ loader");
  EXPECT_EQ(read_file(cliente / "ArcaneMPClient.dll"), std::string(300000, 'c'));
  EXPECT_EQ(read_file(cliente / "dados" / "pacote.bin"), test::pattern_bytes(0, 700000));
  EXPECT_EQ(read_file(cliente / "scripts" / "init.lua"), "print('oi')");
  EXPECT_EQ(read_file(cliente / ".morvala-zip"), pacote.sha256);
  // The loader is executable whatever mode the zip recorded; no other mode of the zip applies.
  EXPECT_EQ(fs::status(cliente / kLoader).permissions() & fs::perms::mask, fs::perms(0755));
  EXPECT_EQ(fs::status(cliente / "ArcaneMPClient.dll").permissions() & fs::perms(0111),
            fs::perms::none);

  const auto pedidos = servidor.requests_to(kCaminho);
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0].method, "GET");
  EXPECT_EQ(pedidos[0].header("range"), std::nullopt);
  EXPECT_EQ(pedidos[0].header("user-agent"), "MorvalaLauncher-teste/0.5.4");
  EXPECT_EQ(pedidos[0].header("authorization"), std::nullopt);

  const std::vector<json> todos = eventos();
  EXPECT_EQ(fases(), (std::vector<std::string>{"baixando", "conferindo", "extraindo", "pronto"}));
  const std::uint64_t T = pacote.tamanho;
  std::uint64_t soma = 0;
  // Every entry counts here, including the two outside the top folder that are not unpacked: 9 +
  // 300000 + 700000 + 11 + 21 + 11 = 1000052 bytes. The "extraindo" total is thus the content of
  // the whole zip, not the size of what is installed.
  for (const auto& e : cliente_publicado()) soma += e.conteudo.size();
  EXPECT_EQ(todos.front(), (json{{"fase", "baixando"}, {"feito", 0}, {"total", T}}));
  EXPECT_EQ(todos.back(), (json{{"fase", "pronto"}, {"feito", T}, {"total", T}}));
  // The text is compared as well as the value, which fixes the order of the members and that the
  // numbers are written as plain integers. The equality above would accept another order.
  EXPECT_EQ(todos.back().dump(), R"({"fase":"pronto","feito":)" + std::to_string(T) +
                                     R"(,"total":)" + std::to_string(T) + "}");
  // `feito` may not go back within a phase, but it may drop between phases, since each counts
  // towards a total of its own: T for the download, `soma` for the unpacking. Null stands for no
  // event yet.
  json anterior;
  for (const json& e : todos) {
    SCOPED_TRACE(e.dump());
    if (e["fase"] == "baixando") {
      EXPECT_EQ(e["total"], T);
    }
    if (e["fase"] == "conferindo") {
      EXPECT_EQ(e, (json{{"fase", "conferindo"}, {"feito", 0}, {"total", T}}));
    }
    if (e["fase"] == "extraindo") {
      EXPECT_EQ(e["total"], soma);
    }
    if (!anterior.is_null() && anterior["fase"] == e["fase"]) {
      EXPECT_GE(e["feito"].get<std::uint64_t>(), anterior["feito"].get<std::uint64_t>());
    }
    anterior = e;
  }
  // Finds the last event of a phase, so the checks below prove that each phase reported its full
  // total before the next one started, however many updates came in between.
  const auto ultimo_de = [&](const std::string& fase) {
    json ultimo;
    for (const json& e : todos) {
      if (e["fase"] == fase) ultimo = e;
    }
    return ultimo;
  };
  EXPECT_EQ(ultimo_de("baixando")["feito"], T);
  EXPECT_EQ(ultimo_de("extraindo")["feito"], soma);
}

// An entry whose path under the data folder passes 260 characters (the most a plain Windows
// path may have): unpacked into the staging folder, swapped in, and taken away with the old
// client when the next install replaces it. Everything here reaches the files through the
// platform's layer, which hands Windows the long form of each path; under Wine,
// long_paths_wine.sh runs this case with Wine's file calls traced and finds every path that
// deep handed over in that form.
TEST_F(Instalador, AnEntryPastTwoHundredSixtyCharactersIsInstalledSwappedAndTakenAway) {
  // Each folder adds 46 characters with its "/", so five give 230, and the file name's 30 bring
  // the inner path to 260 before the data folder is counted. No single name is longer than 45, so
  // it is the whole path that is long and not one of its names.
  std::string fundo;
  for (int i = 0; i < 5; ++i) {
    fundo += "pasta-com-um-nome-bem-comprido-de-proposito-" + std::to_string(i) + "/";
  }
  fundo += "arquivo-no-fundo-da-árvore.bin";
  const std::string conteudo = test::pattern_bytes(7, 70000);
  auto entradas = cliente_publicado();
  entradas.push_back({.nome = "ArcaneMP/" + fundo, .conteudo = conteudo});
  publicar(entradas);
  const fs::path longo = dados / "client" / path_from_utf8(fundo);
  // Guards the test's own premise: should the folder names be shortened, the test would still pass
  // without covering long paths.
  ASSERT_GT(longo.native().size(), 300u);

  // Reads through `FileReader`, the platform layer, as the long path requires. An open failure
  // comes back as its text in brackets, so the comparison that fails shows the reason. A read
  // failure returns the bytes so far, which then differ from the expected content.
  const auto lido = [](const fs::path& caminho) -> std::string {
    auto leitor = FileReader::open(caminho);
    if (!leitor) return "(" + leitor.error() + ")";
    std::string bytes;
    char pedaco[65536];
    for (;;) {
      const auto n = leitor->read(pedaco);
      if (!n || *n == 0) return bytes;
      bytes.append(pedaco, *n);
    }
  };
  // The first turn installs with no client in place. The second has to move a folder holding the
  // deep path aside and delete it, so both turns are needed to cover the swap and the removal.
  for (int vez = 1; vez <= 2; ++vez) {
    SCOPED_TRACE(vez);
    ASSERT_TRUE(instalar_agora().has_value());
    EXPECT_EQ(lido(longo), conteudo);
    EXPECT_EQ(lido(dados / "client" / kLoader), "MZ loader");
    // The second install puts the first one's client aside, then removes it whole.
    EXPECT_EQ(entry_kind(dados / "client.velho"), std::nullopt);
    EXPECT_EQ(entry_kind(dados / "client.novo"), std::nullopt);
  }
  // Taken away here too, so the folder's cleanup meets no deep path.
  EXPECT_TRUE(remove_tree(dados));
  EXPECT_EQ(entry_kind(dados), std::nullopt);
}

TEST_F(Instalador, APartFileOfExactlyTheZipsSizeSkipsTheNetwork) {
  publicar(cliente_publicado());
  // The part file is already complete, so the run goes straight to checking the digest and no
  // "baixando" event is reported. Size alone decides to skip the network; the digest then decides
  // whether the bytes are right.
  parte_com(fs::file_size(zip));

  ASSERT_TRUE(instalar_agora().has_value());

  EXPECT_TRUE(servidor.requests().empty());
  EXPECT_EQ(fases(), (std::vector<std::string>{"conferindo", "extraindo", "pronto"}));
  EXPECT_EQ(listar(area.path()), kInstalado);
}

// How the download starts from a part file, by what the host answers.
TEST_F(Instalador, TheHostsAnswerDecidesBetweenResumeRestartAndFailure) {
  using Parte = std::function<std::string(const std::string& zip)>;
  // `range` and `falha` use an absent value as a claim of its own: no Range header may be sent,
  // and the run must succeed. An empty `parte` or `hospedar` keeps the default, which is no part
  // file and a host that honours ranges.
  struct Caso {
    const char* nome;
    Parte parte;                                // the part file before the run; empty: none
    std::function<void(Instalador&)> hospedar;  // empty: the file host honouring ranges
    std::optional<std::string> range;           // the Range header sent
    std::optional<std::string> falha;           // empty: success
    std::uint64_t feito = 0;  // success: `feito` of the first "baixando" event; failure: the
                              // size of the part file after the run
  };
  const Parte mil = [](const std::string& z) { return z.substr(0, 1000); };
  const auto resposta = [](test::Reply reply) {
    return [reply](Instalador& t) { t.servidor.on("GET", kCaminho, reply); };
  };
  test::Reply sem_resposta;
  sem_resposta.action = test::Reply::Action::close;
  // The answer sends the whole file from byte 0 although the request asked from byte 1000.
  // Appending it would put the zip's start after its first 1000 bytes, so the run must refuse it
  // and leave the part file at 1000 bytes.
  const auto intervalo_errado = [](Instalador& t) {
    // A 206 for bytes the launcher did not ask for.
    test::Reply reply = test::Reply::streamed({.file = t.zip}, 206);
    reply.headers.emplace_back("Content-Range", "bytes 0-" + std::to_string(t.pacote.tamanho - 1) +
                                                    "/" + std::to_string(t.pacote.tamanho));
    t.servidor.on("GET", kCaminho, reply);
  };
  const std::string inesperado = "O servidor de arquivos respondeu de um jeito inesperado (";
  const std::string minutos = "). Tente de novo em alguns minutos.";
  const std::vector<Caso> casos = {
      {"nothing yet: no Range", {}, {}, std::nullopt, std::nullopt, 0},
      {"resumed: 206 appended", mil, {}, "bytes=1000-", std::nullopt, 1000},
      {"longer than T: deleted, the whole file without Range",
       [](const std::string& z) { return z + "0123456789"; },
       {},
       std::nullopt,
       std::nullopt,
       0},
      {"the host ignores Range: its 200 starts over",
       [](const std::string&) { return std::string(1000, 'x'); },
       [](Instalador& t) {
         // The part file holds 1000 'x' bytes that are not the zip's, and the host answers with
         // the whole file. The install can succeed just when those bytes are replaced: keeping
         // them and skipping the first 1000 received would give another digest.
         t.servidor.on("GET", kCaminho, test::file_host({.file = t.zip}, test::Ranges::ignored));
       },
       "bytes=1000-", std::nullopt, 0},
      {"404",
       {},
       resposta(test::Reply::json(404, "{}")),
       std::nullopt,
       "O servidor de arquivos respondeu 404. Tente de novo em alguns minutos.",
       0},
      {"503", mil, resposta(test::Reply{.status = 503}), "bytes=1000-",
       "O servidor de arquivos respondeu 503. Tente de novo em alguns minutos.", 1000},
      {"204", mil, resposta(test::Reply{.status = 204}), "bytes=1000-",
       inesperado + "204" + minutos, 1000},
      {"206 for another range", mil, intervalo_errado, "bytes=1000-", inesperado + "206" + minutos,
       1000},
      {"no answer", mil, resposta(sem_resposta), "bytes=1000-",
       "O download não começou. Confira a sua internet e tente de novo.", 1000},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area_do_caso;
    comecar_caso(area_do_caso);
    publicar(cliente_publicado());
    // Comes after `publicar`, which registers the default host and fills in `zip` and `pacote`.
    // The case then replaces the route and can use the zip's real size in its headers.
    if (c.hospedar) c.hospedar(*this);
    if (c.parte) write_file(parte(), c.parte(read_file(zip)));

    const auto resultado = instalar_passando_esperas();

    // No answer is tried again after each wait, and each request closed without an answer may
    // be sent once more on a fresh connection.
    const auto pedidos = servidor.requests_to(kCaminho);
    ASSERT_FALSE(pedidos.empty());
    // The "no answer" case is recognised by how its message begins. It makes one request and three
    // more after the waits, so 4 at least, and 8 when each is sent twice. An answer with a status,
    // even 503, is not retried within the run, hence exactly one request.
    const bool tentado_de_novo = c.falha && c.falha->starts_with("O download não");
    EXPECT_GE(pedidos.size(), tentado_de_novo ? 4u : 1u);
    EXPECT_LE(pedidos.size(), tentado_de_novo ? 8u : 1u);
    // Checks each request, the repeated ones included. The part file does not grow while the host
    // stays silent, so every attempt must ask from the same byte.
    for (const auto& pedido : pedidos) EXPECT_EQ(pedido.header("range"), c.range);
    // A host that never answered is told as no connection at every wait, not as a drop.
    for (const json& e : eventos()) {
      if (e.contains("nova_tentativa_em")) {
        EXPECT_EQ(e["sem_conexao"], tentado_de_novo) << e;
      }
    }
    if (c.falha) {
      ASSERT_FALSE(resultado.has_value());
      EXPECT_EQ(resultado.error(), *c.falha);
      std::error_code ausente;
      // The overload with an error code does not throw on a missing file, and the next line counts
      // a missing file as 0. That lets the 404 case, which had no part file, use the same check as
      // those that keep their 1000 bytes.
      const auto guardado = fs::file_size(parte(), ausente);
      EXPECT_EQ(ausente ? 0 : guardado, c.feito);
      EXPECT_FALSE(fs::exists(dados / "client"));
      EXPECT_FALSE(fs::exists(dados / "client.novo"));
    } else {
      ASSERT_TRUE(resultado.has_value()) << resultado.error();
      EXPECT_EQ(eventos().front()["feito"], c.feito);
      EXPECT_EQ(listar(area_do_caso.path()), kInstalado);
    }
  }
}

// A 416 (the file behind the address is shorter than the part file) or a range of another total
// than the zip's (it changed size): the part file's bytes are not the start of that file, so they
// are dropped and the download asks again from byte 0, once a run.
TEST_F(Instalador, AHostFileThatShrankOrChangedSizeStartsTheDownloadOverFromByteZeroOnce) {
  const std::string respondeu_416 =
      "O servidor de arquivos respondeu 416. Tente de novo em alguns minutos.";
  const std::string incompleto =
      "O download veio incompleto. Tente de novo: ele retoma de onde parou.";
  // Answers a request with a Range header by `com_range`, one without by the whole zip.
  const auto conforme_o_range = [](test::Reply com_range) {
    // The reply and the zip's path are captured by value, because the handler runs later, when
    // this function has already returned.
    return [com_range](Instalador& t) {
      const fs::path zip = t.zip;
      t.servidor.on("GET", kCaminho, [com_range, zip](const test::RecordedRequest& pedido) {
        if (pedido.header("range")) return com_range;
        return test::Reply::streamed({.file = zip});
      });
    };
  };
  test::Reply recusa{.status = 416};
  // The form HTTP gives a refused range: no range, just the file's full length. With 500 bytes
  // behind the address, the 1000 already kept cannot be the start of that file.
  recusa.headers.emplace_back("Content-Range", "bytes */500");
  struct Caso {
    const char* nome;
    std::function<void(Instalador&)> hospedar;
    std::optional<std::string> falha;  // empty: installed
    std::uint64_t parte_depois = 0;    // a failure: the part file's size after the run
  };
  const std::vector<Caso> casos = {
      {"416 to the range, then the whole file", conforme_o_range(recusa), std::nullopt},
      {"206 of another total, then the whole file",
       [conforme_o_range](Instalador& t) {
         // The range starts where it was asked and ends at the zip's last byte, and only the total
         // is wrong, by 100. This singles out the check of the total: a launcher that compared the
         // start alone would append these bytes.
         test::Reply outro = test::Reply::streamed({.file = t.zip, .from = 1000}, 206);
         outro.headers.emplace_back("Content-Range",
                                    "bytes 1000-" + std::to_string(t.pacote.tamanho - 1) + "/" +
                                        std::to_string(t.pacote.tamanho + 100));
         conforme_o_range(outro)(t);
       },
       std::nullopt},
      {"the file shrank: 416, then a whole file shorter than the zip",
       [](Instalador& t) {
         // The first request starts at byte 1000 of a 500-byte file, which gives the 416. The
         // second, without a range, receives all 500 bytes and ends incomplete, and those 500 stay
         // in the part file.
         write_file(t.origem / "encolhido.bin", read_file(t.zip).substr(0, 500));
         t.servidor.on("GET", kCaminho, test::file_host({.file = t.origem / "encolhido.bin"}));
       },
       incompleto, 500},
      {"416 to any request: the second ends the run",
       [recusa](Instalador& t) { t.servidor.on("GET", kCaminho, recusa); }, respondeu_416, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area_do_caso;
    comecar_caso(area_do_caso);
    publicar(cliente_publicado());
    c.hospedar(*this);
    parte_com(1000);
    // The clock serves all the cases and its sleeps add up, so each case compares with the count
    // at its own start.
    const std::size_t esperas_antes = clock.sleeps().size();

    const auto resultado = instalar_passando_esperas();

    const auto pedidos = servidor.requests_to(kCaminho);
    // Two requests in the failing cases as well: the restart from byte 0 happens once a run. A
    // host that answers 416 each time thus ends the run instead of keeping it in a loop.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].header("range"), "bytes=1000-");
    EXPECT_EQ(pedidos[1].header("range"), std::nullopt);
    EXPECT_EQ(clock.sleeps().size(), esperas_antes);  // asked again at once, not after a wait
    if (c.falha) {
      ASSERT_FALSE(resultado.has_value());
      EXPECT_EQ(resultado.error(), *c.falha);
      std::error_code ausente;
      const auto guardado = fs::file_size(parte(), ausente);
      EXPECT_EQ(ausente ? 0 : guardado, c.parte_depois);
    } else {
      ASSERT_TRUE(resultado.has_value()) << resultado.error();
      // The very first event already says 0, so the 1000 dropped bytes were not announced and the
      // progress does not jump back in front of the player.
      EXPECT_EQ(eventos().front(),
                (json{{"fase", "baixando"}, {"feito", 0}, {"total", pacote.tamanho}}));
      EXPECT_EQ(listar(area_do_caso.path()), kInstalado);
    }
  }
}

TEST_F(Instalador, ABodyShorterOrLongerThanTheZipEndsIncompleteAndTheNextRunRecovers) {
  publicar(cliente_publicado());
  const std::string bytes = read_file(zip);
  const std::uint64_t T = pacote.tamanho;
  // The three runs build on each other through the same part file: the first leaves it 5000 bytes
  // short, the second leaves it longer than the zip, and the third has to throw it away and start
  // again.
  write_file(origem / "curto.bin", bytes.substr(0, T - 5000));
  write_file(origem / "longo.bin", bytes + test::pattern_bytes(0, 600000));
  const std::string incompleto =
      "O download veio incompleto. Tente de novo: ele retoma de onde parou.";

  servidor.on("GET", kCaminho,
              test::Reply::streamed({.file = origem / "curto.bin", .announce_length = false}));
  // Run in the foreground with a clock that nobody advances, so an incomplete body must end the
  // run directly. It is not treated as a dropped connection, which would wait and resume.
  EXPECT_EQ(instalar_agora(), std::unexpected(incompleto));
  EXPECT_EQ(fs::file_size(parte()), T - 5000);

  // A body past T is not read to its end: the part file stops short of filling the disk.
  servidor.on("GET", kCaminho, test::Reply::streamed({.file = origem / "longo.bin"}));
  EXPECT_EQ(instalar_agora(), std::unexpected(incompleto));
  // The request asks for the last 5000 bytes, but this host answers with its whole long file
  // whatever the range. The body therefore passes T, and the bounds below show that reading
  // stopped somewhere after T and before the 600000 extra bytes were all written.
  EXPECT_EQ(range_pedido(1), "bytes=" + std::to_string(T - 5000) + "-");
  EXPECT_GT(fs::file_size(parte()), T);
  EXPECT_LT(fs::file_size(parte()), bytes.size() + 600000);

  servidor.on("GET", kCaminho, test::file_host({.file = zip}));
  ASSERT_TRUE(instalar_agora().has_value());
  // A part file longer than the zip cannot be resumed, so no range is sent and the download starts
  // from byte 0.
  EXPECT_EQ(range_pedido(2), std::nullopt);
  EXPECT_EQ(listar(area.path()), kInstalado);
}

// The zip's host cuts the first `cortes` answers after `corte` bytes of each, then serves it whole.
test::Handler cortando(const fs::path& zip, int cortes, std::uint64_t corte,
                       test::Ranges ranges = test::Ranges::honoured) {
  // Handlers are copied when they are stored, and a plain counter would be copied with them. The
  // shared pointer keeps one count for all copies, and the atomic allows requests on different
  // server threads.
  auto respondidas = std::make_shared<std::atomic<int>>(0);
  const auto cortado = test::file_host({.file = zip, .cut_after = corte}, ranges);
  const auto inteiro = test::file_host({.file = zip}, ranges);
  return [=](const test::RecordedRequest& pedido) {
    // The count goes up before the comparison: with `cortes` at 3, requests 1 to 3 are cut and the
    // fourth is whole. The cut is measured within each answer, so with ranges honoured the part
    // file grows to 100000, 200000 and 300000 bytes.
    return ++*respondidas <= cortes ? cortado(pedido) : inteiro(pedido);
  };
}

TEST_F(Instalador, ADroppedDownloadResumesByItselfThreeTimesThenFailsKeepingThePart) {
  const std::string caiu =
      "A conexão caiu durante o download. Tente de novo: ele retoma de onde parou.";
  struct Caso {
    const char* nome;
    int cortes;
    test::Ranges ranges;
    std::vector<std::optional<std::string>> ranges_pedidos;
  };
  const std::vector<Caso> casos = {
      {"cut three times: resumed three times",
       3,
       test::Ranges::honoured,
       {std::nullopt, "bytes=100000-", "bytes=200000-", "bytes=300000-"}},
      {"cut four times: the fourth cut stands",
       4,
       test::Ranges::honoured,
       {std::nullopt, "bytes=100000-", "bytes=200000-", "bytes=300000-"}},
      {"a host that ignores ranges: its bytes already kept are skipped",
       2,
       test::Ranges::ignored,
       {std::nullopt, "bytes=100000-", "bytes=100000-"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area_do_caso;
    comecar_caso(area_do_caso);
    publicar(cliente_publicado());
    servidor.on("GET", kCaminho, cortando(zip, c.cortes, 100000, c.ranges));
    const std::size_t esperas_antes = clock.sleeps().size();

    auto resultado = instalar_ao_fundo();
    // Four cuts still give three waits: after the fourth the run gives up instead of announcing
    // another attempt.
    const int esperas = std::min(c.cortes, 3);
    for (int i = 0; i < esperas; ++i) {
      // Waits until the run is really asleep before moving the clock. The number counts all sleeps
      // since the clock was made, hence the offset from the earlier cases.
      const auto pedida = clock.wait_for_sleep(esperas_antes + i + 1);
      ASSERT_TRUE(pedida);
      // `2 << i` doubles the wait at each attempt: 2, 4 and 8 seconds.
      EXPECT_EQ(*pedida, std::chrono::seconds(2 << i));
      clock.advance(*pedida);
    }
    const auto fim = resultado.get();

    std::vector<std::optional<std::string>> pedidos;
    for (const auto& pedido : servidor.requests_to(kCaminho))
      pedidos.push_back(pedido.header("range"));
    EXPECT_EQ(pedidos, c.ranges_pedidos);
    // One announced wait per drop, at the bytes kept so far; `feito` never goes back.
    std::vector<json> anuncios;
    std::uint64_t anterior = 0;
    for (const json& e : eventos()) {
      if (e["fase"] != "baixando") continue;
      EXPECT_GE(e["feito"].get<std::uint64_t>(), anterior) << e;
      anterior = e["feito"];
      if (e.contains("nova_tentativa_em")) anuncios.push_back(e);
    }
    ASSERT_EQ(anuncios.size(), static_cast<std::size_t>(esperas));
    // When ranges are ignored, the second answer starts again at byte 0 and is cut at 100000, so
    // it brings nothing beyond what is kept. The announced count therefore stays at 100000, where
    // a host that honours ranges would reach 200000.
    const bool ignora = c.ranges == test::Ranges::ignored;
    for (int i = 0; i < esperas; ++i) {
      EXPECT_EQ(anuncios[i], (json{{"fase", "baixando"},
                                   {"feito", ignora ? 100000 : 100000 * (i + 1)},
                                   {"total", pacote.tamanho},
                                   {"nova_tentativa_em", 2 << i},
                                   {"sem_conexao", false}}));
    }
    if (c.cortes > 3) {
      EXPECT_EQ(fim, std::unexpected(caiu));
      // Four answers of 100000 bytes each, joined without a gap or a repeat. They stay on disk, so
      // a later run can resume at byte 400000.
      EXPECT_EQ(read_file(parte()), read_file(zip).substr(0, 400000));
      EXPECT_FALSE(fs::exists(dados / "client"));
    } else {
      ASSERT_TRUE(fim.has_value()) << fim.error();
      EXPECT_EQ(listar(area_do_caso.path()), kInstalado);
      EXPECT_EQ(read_file(dados / "client" / ".morvala-zip"), pacote.sha256);
    }
  }
}

TEST_F(Instalador, ACancelDuringTheWaitBeforeResumingEndsTheRunAtOnce) {
  // Every answer is cut, so without the cancel the run would go on to a second request. The count
  // of one below shows that the cancelled wait did not lead to it.
  publicar(cliente_publicado(), test::Ranges::honoured, {.cut_after = 100000});

  auto resultado = instalar_ao_fundo();
  ASSERT_TRUE(clock.wait_for_sleep(1));
  cancel.raise();
  // The clock never moves: only the cancel ends the wait.
  EXPECT_EQ(resultado.get(), std::unexpected(std::string("cancelado")));
  EXPECT_EQ(servidor.requests_to(kCaminho).size(), 1u);
  EXPECT_EQ(read_file(parte()), read_file(zip).substr(0, 100000));
}

TEST_F(Instalador, CancelDuringTheTransferKeepsEveryByteAndTheNextRunResumes) {
  // The host sends 300000 bytes and then stalls, so the transfer cannot finish before the cancel
  // is raised, however fast the machine is.
  publicar(cliente_publicado(), test::Ranges::honoured, {.stall_after = 300000});
  cliente_antigo();

  auto primeira = instalar_ao_fundo();
  // One 256 KiB write has reached the disk: the transfer is under way.
  ASSERT_TRUE(ate_que([&] {
    std::error_code erro;
    // Until the file exists `file_size` reports an error and returns the largest possible value,
    // which passes the size test. The check of `erro` is what turns that into "not yet", and it
    // must come after the call that sets it.
    return fs::file_size(parte(), erro) >= 256 * 1024 && !erro;
  }));
  cancel.raise();
  EXPECT_EQ(primeira.get(), std::unexpected(std::string("cancelado")));
  const std::uint64_t guardado = fs::file_size(parte());
  // At least the 262144 bytes seen on disk must remain and at most the 300000 sent. How much of
  // the last 37856 had arrived when the cancel came depends on timing, so the resume is checked
  // against the size actually found.
  EXPECT_GE(guardado, 256u * 1024);
  EXPECT_LE(guardado, 300000u);
  EXPECT_EQ(read_file(parte()), read_file(zip).substr(0, guardado));
  EXPECT_EQ(read_file(dados / "client" / "antigo.txt"), "versão anterior");

  servidor.on("GET", kCaminho, test::file_host({.file = zip}));
  cancel = CancelFlag::make();
  limpar_eventos();
  ASSERT_TRUE(instalar_agora().has_value());
  EXPECT_EQ(range_pedido(1), "bytes=" + std::to_string(guardado) + "-");
  EXPECT_EQ(eventos().front()["feito"], guardado);
  EXPECT_EQ(listar(area.path()), kInstalado);
}

TEST_F(Instalador, ACancelInAnyLaterPhaseKeepsTheCompletePartAndTheOldClient) {
  for (const std::string fase : {"conferindo", "extraindo"}) {
    SCOPED_TRACE(fase);
    test::TempFolder area_do_caso;
    dados = area_do_caso / "Morvala";
    cancel = CancelFlag::make();
    publicar(cliente_publicado());
    cliente_antigo();
    // Raised from inside the event, so the cancel falls in the intended phase without any timing.
    // The callback holds the loop's variable by reference and is set again at each turn before the
    // run.
    ao_evento = [&](const json& e) {
      if (e["fase"] == fase) cancel.raise();
    };

    EXPECT_EQ(instalar_agora(), std::unexpected(std::string("cancelado")));

    // The download was complete, so cancelling later costs no new transfer: the next run finds a
    // part file of the full size. The listing below also shows no staging folder and no record
    // file.
    EXPECT_EQ(test::file_sha256(parte()), pacote.sha256);
    EXPECT_EQ(listar(area_do_caso.path()),
              (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                        "Morvala/download/",
                                        "Morvala/download/" + parte().filename().string()}));
  }
}

TEST_F(Instalador, ADigestMismatchDeletesThePartFile) {
  publicar(cliente_publicado());
  cliente_antigo();
  // Changed after `publicar`, so the host still serves the intact zip and just the expected digest
  // differs. It has to be set before the run, since the part file is named after it.
  pacote.sha256 = std::string(64, 'a');

  EXPECT_EQ(instalar_agora(),
            std::unexpected(std::string("O arquivo baixado veio corrompido. Tente de novo; se o "
                                        "erro continuar, avise a staff.")));
  // Unlike a dropped or cancelled download, the part file is gone. Had it stayed, it would have
  // the zip's full size, and the next run would skip the network and fail on the same digest
  // again.
  EXPECT_EQ(listar(area.path()),
            (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                      "Morvala/download/"}));
}

TEST_F(Instalador, AZipWithoutTheLoaderLeavesTheOldClientAndNoStagingFolder) {
  std::vector<EntradaZip> sem_loader = cliente_publicado();
  // Removed before the folder entry is added. The folder's name ends with "/" and would not match
  // anyway, but the real loader has to be gone for the case to mean anything.
  std::erase_if(sem_loader, [](const EntradaZip& e) { return e.nome.ends_with(kLoader); });
  // A folder named like the loader is no loader.
  sem_loader.push_back({.nome = "ArcaneMP/ArcaneMPLauncher.exe/", .tipo = Tipo::pasta});
  publicar(sem_loader);
  cliente_antigo();

  EXPECT_EQ(instalar_agora(),
            std::unexpected(std::string(
                "O pacote do multiplayer veio sem o ArcaneMPLauncher.exe. Avise a staff.")));
  // The digest matched, so the part file is exactly the zip that was configured and is kept, even
  // though its content cannot be installed.
  EXPECT_EQ(test::file_sha256(parte()), pacote.sha256);
  EXPECT_EQ(listar(area.path()),
            (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                      "Morvala/download/",
                                      "Morvala/download/" + parte().filename().string()}));
}

// Zips no honest build makes. Each is refused or contained: afterwards the folder the test owns
// holds only what the list says.
TEST_F(Instalador, HostileZipsAreRefusedOrContained) {
  // Put in every case so that a refusal comes from the hostile entry and not from a missing
  // loader.
  const EntradaZip loader{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ"};
  struct Caso {
    const char* nome;
    std::vector<EntradaZip> entradas;
    std::function<void(std::string&)> remendo;
    std::optional<std::string> falha;  // the message, or its beginning when it ends with "*"
    std::vector<std::string> cliente;  // success: the client folder's listing
  };
  // Renames an entry inside the finished zip, wherever the name occurs, since a zip holds it both
  // before the data and in the central directory. Both names must have the same length, or the
  // offsets in the zip would no longer point at the right bytes, and `para` must not contain `de`,
  // or the loop would not end. Within this test it hides the fixture's `troca`.
  const auto troca = [](std::string de, std::string para) {
    return [de, para](std::string& bytes) {
      for (auto at = bytes.find(de); at != std::string::npos; at = bytes.find(de, at)) {
        bytes.replace(at, de.size(), para);
      }
    };
  };
  // A refused path is quoted as the zip spells it, backslashes included, while an extraction error
  // names the file inside the top folder. The last two cases lie about size in both directions:
  // 4194304 bytes declared as 10, and 5 bytes declared as 4294967294.
  const std::vector<Caso> casos = {
      {"../x",
       {loader, {.nome = "../x", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: ../x",
       {}},
      {"ArcaneMP/../../x",
       {loader, {.nome = "ArcaneMP/../../x", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: ArcaneMP/../../x",
       {}},
      {"ArcaneMP/../x",
       {loader, {.nome = "ArcaneMP/../x", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: ArcaneMP/../x",
       {}},
      {"/abs",
       {loader, {.nome = "/abs", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: /abs",
       {}},
      {"C:\\x",
       {loader, {.nome = "C:\\x", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: C:\\x",
       {}},
      {"ArcaneMP\\..\\..\\x",
       {loader, {.nome = "ArcaneMP\\..\\..\\x", .conteudo = "fora"}},
       {},
       "Caminho inválido no zip: ArcaneMP\\..\\..\\x",
       {}},
      {"a stream name",
       {loader, {.nome = "ArcaneMP/ArcaneMPLauncher.exe:zone", .conteudo = "x"}},
       {},
       "Caminho inválido no zip: ArcaneMP/ArcaneMPLauncher.exe:zone",
       {}},
      {"a symbolic link is written as a plain file",
       {loader, {.nome = "ArcaneMP/link", .conteudo = "../../../..", .tipo = Tipo::link}},
       {},
       std::nullopt,
       {".morvala-zip", "ArcaneMPLauncher.exe", "link"}},
      {"a file written through a symbolic link entry",
       {loader,
        {.nome = "ArcaneMP/pasta", .conteudo = "../..", .tipo = Tipo::link},
        {.nome = "ArcaneMP/pasta/x", .conteudo = "fora"}},
       {},
       "*",
       {}},
      {"two entries with the same name",
       {loader,
        {.nome = "ArcaneMP/duplo1", .conteudo = "primeiro"},
        {.nome = "ArcaneMP/duplo2", .conteudo = "segundo"}},
       troca("ArcaneMP/duplo2", "ArcaneMP/duplo1"),
       "Zip do cliente inválido: *",
       {}},
      {"a file, then a folder of the same name",
       {loader,
        {.nome = "ArcaneMP/a", .conteudo = "arquivo"},
        {.nome = "ArcaneMP/a/b", .conteudo = "dentro"}},
       {},
       "*",
       {}},
      {"a folder, then a file of the same name",
       {loader,
        {.nome = "ArcaneMP/a/", .tipo = Tipo::pasta},
        {.nome = "ArcaneMP/a", .conteudo = "arquivo"}},
       {},
       "Não foi possível criar *",
       {}},
      {"two names that differ only in case",
       {loader,
        {.nome = "ArcaneMP/Dados.txt", .conteudo = "um"},
        {.nome = "ArcaneMP/dados.txt", .conteudo = "outro"}},
       {},
       "Caminho inválido no zip: ArcaneMP/dados.txt",
       {}},
      {"two folders that differ only in case",
       {loader,
        {.nome = "ArcaneMP/Pasta/a", .conteudo = "um"},
        {.nome = "ArcaneMP\\PASTA\\b", .conteudo = "outro"}},
       {},
       "Caminho inválido no zip: ArcaneMP\\PASTA\\b",
       {}},
      {"accented names that differ only in case",
       {loader,
        {.nome = "ArcaneMP/Ação.txt", .conteudo = "um"},
        {.nome = "ArcaneMP/AÇÃO.txt", .conteudo = "outro"}},
       {},
       "Caminho inválido no zip: ArcaneMP/AÇÃO.txt",
       {}},
      {"the same folder named by each of its files",
       {loader,
        {.nome = "ArcaneMP/Pasta/a", .conteudo = "um"},
        {.nome = "ArcaneMP\\Pasta\\b", .conteudo = "outro"}},
       {},
       std::nullopt,
       {".morvala-zip", "ArcaneMPLauncher.exe", "Pasta/", "Pasta/a", "Pasta/b"}},
      {"two entries sharing their bytes",
       {loader},
       [](std::string& bytes) {
         // The entries listed for this case are discarded and the whole zip is replaced by a
         // hand-built one, because the overlap lies in its structure and not in a name or a size
         // that could be patched afterwards.
         bytes = test::zip_cru({{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ"},
                                {.nome = "ArcaneMP/fora", .conteudo = "x", .envolve = true},
                                {.nome = "ArcaneMP/dentro", .conteudo = std::string(5000, 'd')}});
       },
       "Zip do cliente inválido: Entries overlap",
       {}},
      {"an entry holding more than it declares",
       {loader, {.nome = "ArcaneMP/grande", .conteudo = std::string(4 << 20, 'g')}},
       [](std::string& bytes) { test::declarar_tamanho(bytes, "ArcaneMP/grande", 10); },
       "Erro ao extrair grande: Unexpected length of data",
       {}},
      {"an entry holding less than it declares",
       {loader, {.nome = "ArcaneMP/pequeno", .conteudo = "12345"}},
       [](std::string& bytes) { test::declarar_tamanho(bytes, "ArcaneMP/pequeno", 0xfffffffe); },
       "Erro ao extrair pequeno: Unexpected length of data",
       {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area_do_caso;
    dados = area_do_caso / "Morvala";
    publicar(c.entradas, test::Ranges::honoured, {}, c.remendo);
    cliente_antigo();

    const auto resultado = instalar_agora();

    std::vector<std::string> esperado = {"Morvala/", "Morvala/client/"};
    if (c.falha) {
      ASSERT_FALSE(resultado.has_value());
      if (c.falha->ends_with('*')) {
        // Compares the text before the "*". A bare "*" leaves an empty beginning, which matches
        // any message, so the next check still demands an error longer than the pattern.
        EXPECT_TRUE(resultado.error().starts_with(c.falha->substr(0, c.falha->size() - 1)))
            << resultado.error();
        EXPECT_GT(resultado.error().size(), c.falha->size());
      } else {
        EXPECT_EQ(resultado.error(), *c.falha);
      }
      esperado.push_back("Morvala/client/antigo.txt");
      esperado.push_back("Morvala/download/");
      esperado.push_back("Morvala/download/" + parte().filename().string());
    } else {
      ASSERT_TRUE(resultado.has_value()) << resultado.error();
      // The listing is in byte order, where "." comes before "/", so the record file stands ahead
      // of the client folder. The names in `cliente` have to follow the same order.
      esperado.insert(esperado.begin() + 1, "Morvala/client.arquivos.json");
      for (const std::string& nome : c.cliente) esperado.push_back("Morvala/client/" + nome);
      esperado.push_back("Morvala/download/");
    }
    EXPECT_EQ(listar(area_do_caso.path()), esperado);
    // `symlink_status` looks at the entry itself. The plain `exists` would follow a link, so a
    // real link with a missing target would look absent and this check would be skipped.
    if (fs::exists(fs::symlink_status(dados / "client" / "link"))) {
      const fs::path link = dados / "client" / "link";
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
      EXPECT_EQ(read_file(link), "../../../..");
    }
  }
  // Joining a folder with an absolute path yields the absolute path alone, so this entry would
  // have landed outside the test's folder, where the listings do not look.
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(Instalador, DamagedZipsEndWithTheReadersDescription) {
  struct Caso {
    const char* nome;
    std::function<void(std::string&)> remendo;
    std::string falha;
  };
  const std::string dados_do_pacote = test::pattern_bytes(0, 700000);
  // `publicar` takes the digest after the patch, so these zips arrive "intact" and it is the zip
  // reader that has to notice. Cutting the last 200 bytes removes the end of the file, where a zip
  // keeps the records needed to find its entries.
  const std::vector<Caso> casos = {
      {"not a zip", [](std::string& bytes) { bytes = std::string(5000, 'z'); },
       "Zip do cliente inválido: Not a zip archive"},
      {"no central directory", [](std::string& bytes) { bytes.resize(bytes.size() - 200); },
       "Zip do cliente inválido: *"},
      {"a damaged file",
       [&](std::string& bytes) {
         // The entry is stored uncompressed, so its first 64 bytes can be searched for in the zip
         // itself to learn where its data starts.
         const auto at = bytes.find(dados_do_pacote.substr(0, 64));
         ASSERT_NE(at, std::string::npos);
         // Changes one byte in the middle of the data and no length, so the entry unpacks to its
         // full declared size and just the CRC disagrees.
         bytes[at + 350000] = static_cast<char>(bytes[at + 350000] ^ 0x55);
       },
       "Erro ao extrair dados/pacote.bin: CRC error"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::TempFolder area_do_caso;
    dados = area_do_caso / "Morvala";
    publicar(cliente_publicado(), test::Ranges::honoured, {}, c.remendo);
    cliente_antigo();

    const auto resultado = instalar_agora();

    ASSERT_FALSE(resultado.has_value());
    if (c.falha.ends_with('*')) {
      EXPECT_TRUE(resultado.error().starts_with(c.falha.substr(0, c.falha.size() - 1)))
          << resultado.error();
    } else {
      EXPECT_EQ(resultado.error(), c.falha);
    }
    EXPECT_EQ(listar(area_do_caso.path()),
              (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                        "Morvala/download/",
                                        "Morvala/download/" + parte().filename().string()}));
  }
}

TEST_F(Instalador, ACancelRaisedWhileTheSwapWaitsForItsTurnLeavesTheOldClient) {
  publicar(cliente_publicado());
  cliente_antigo();
  std::timed_mutex vez;
  troca = &vez;
  // Locked and unlocked on the test's thread, as a mutex requires. The run can finish unpacking
  // but cannot begin the swap until it is released.
  vez.lock();  // the exit holds the swap's turn
  auto resultado = instalar_ao_fundo();
  ASSERT_TRUE(ate_que([&] {
    // Takes one copy of the events and tests it for emptiness before `back()`, which may not be
    // called on an empty vector. The last "extraindo" event with its full total means the
    // unpacking is done and the swap comes next.
    const auto todos = eventos();
    return !todos.empty() && todos.back()["fase"] == "extraindo" &&
           todos.back()["feito"] == todos.back()["total"];
  }));
  // Raised before the unlock: the other order would let the swap begin before the cancel is seen.
  // Whether the run notices it while waiting or just after getting its turn, it must not touch the
  // old client.
  cancel.raise();
  vez.unlock();

  EXPECT_EQ(resultado.get(), std::unexpected(std::string("cancelado")));
  EXPECT_EQ(listar(area.path()),
            (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                      "Morvala/download/",
                                      "Morvala/download/" + parte().filename().string()}));
}

TEST_F(Instalador, AnInstallFirstMendsACutSwapAndNeverDeletesTheOnlyClient) {
  // A process ended between the swap's two renames: the old client aside, a staging folder.
  publicar(cliente_publicado());
  // With no "client" folder, the set-aside one is the player's only copy. It has to be renamed
  // back before the staging folder is cleared and before anything can fail, as the 503 below does.
  write_file(dados / "client.velho" / "antigo.txt", "versão anterior");
  write_file(dados / "client.novo" / "meio.txt", "x");
  // The download fails, so nothing but the mending touches the folders.
  servidor.on("GET", kCaminho,
              [](const test::RecordedRequest&) { return test::Reply{.status = 503}; });

  const auto resultado = instalar_agora();

  ASSERT_FALSE(resultado.has_value());
  EXPECT_EQ(listar(area.path()),
            (std::vector<std::string>{"Morvala/", "Morvala/client/", "Morvala/client/antigo.txt",
                                      "Morvala/download/"}));
}

TEST(EspacoNecessario, TheArithmeticOfTheConfiguredZip) {
  // The need is the part still to download, plus two and a half times the zip rounded down, plus
  // 100 MiB. For this size that is 246833442 + 617083605 + 104857600 = 968774647.
  constexpr std::uint64_t T = 246833442;
  EXPECT_EQ(espaco_necessario(T, 0), 246833442u + 617083605u + 104857600u);
  EXPECT_EQ(espaco_necessario(T, 0), 968774647u);
  EXPECT_EQ(espaco_necessario(T, 1000), 968774647u - 1000);
  EXPECT_EQ(espaco_necessario(T, T), 617083605u + 104857600u);
  // A part file longer than the zip counts as nothing left to download. A plain unsigned T - (T +
  // 7) would wrap round to an enormous need.
  EXPECT_EQ(espaco_necessario(T, T + 7), 617083605u + 104857600u);  // deleted before the download
  EXPECT_EQ(espaco_necessario(3, 0), 3u + 7u + 104857600u);         // ⌊3 × 5 / 2⌋ = 7
  // Both figures are rounded down to whole MiB: 968774647 bytes is about 923.9 and shows as 923,
  // and one byte less than 601 shows as 600.
  EXPECT_EQ(falta_espaco(968774647, 600u * 1048576 + 1048575),
            "Falta espaço no disco: o multiplayer precisa de 923 MB livres e só há 600 MB. "
            "Libere espaço e tente de novo.");
}

TEST_F(Instalador, AShortDiskStopsTheRunBeforeTheNetwork) {
  publicar(cliente_publicado());
  parte_com(1000);
  const std::uint64_t T = pacote.tamanho;
  // Worked out here by hand instead of by calling `espaco_necessario`, so the test also proves
  // that the 1000 bytes of the part file are taken off.
  const std::uint64_t necessario = (T - 1000) + (T * 5) / 2 + 104857600;
  std::vector<fs::path> perguntas;
  std::optional<std::uint64_t> livre = necessario - 1;
  // Holds `livre` by reference, so assigning to it below changes what the following runs are told.
  espaco_livre = [&](const fs::path& pasta) {
    perguntas.push_back(pasta);
    return livre;
  };

  EXPECT_EQ(instalar_agora(), std::unexpected(falta_espaco(necessario, necessario - 1)));
  EXPECT_EQ(perguntas, std::vector<fs::path>{dados});
  EXPECT_TRUE(servidor.requests().empty());
  EXPECT_EQ(fs::file_size(parte()), 1000u);

  // Exactly the needed amount is enough; one byte less was refused above. The two runs fix the
  // limit from both sides.
  livre = necessario;
  EXPECT_TRUE(instalar_agora().has_value());
  livre = std::nullopt;  // the system cannot tell: no check
  EXPECT_TRUE(instalar_agora().has_value());
}

// A clock that moves on by `passo` each time it is read.
class RelogioQueAnda final : public Clock {
 public:
  explicit RelogioQueAnda(std::chrono::milliseconds passo) : passo_(passo) {}
  std::chrono::steady_clock::time_point now() const override {
    // The first reading is one step after the start, and each later one is one step further. The
    // counter is atomic and mutable because `now` is const and may be called from more than one
    // thread.
    return inicio_ + passo_ * ++leituras_;
  }
  std::chrono::system_clock::time_point wall() const override { return {}; }
  // Returns at once as a wait that ran its course, without moving the time, so readings are the
  // one thing that advances this clock.
  bool sleep_for(Duration, std::stop_token) override { return true; }
  // The time of the last reading, without moving.
  std::chrono::steady_clock::time_point agora() const {
    // Lets the test stamp an event without adding a reading. Stamping with `now` would push the
    // time forward and change the pace being measured.
    return inicio_ + passo_ * leituras_.load();
  }

 private:
  std::chrono::steady_clock::time_point inicio_{std::chrono::hours(1)};
  std::chrono::milliseconds passo_;
  mutable std::atomic<std::int64_t> leituras_{0};
};

TEST_F(Instalador, ProgressIsReportedAtMostEveryTwoHundredMillisecondsPerPhase) {
  // With 70 ms a reading, two readings after an update make 140 ms, too soon for the next, and
  // three make 210. The throttle is thus exercised by the number of readings and not by the speed
  // of the machine.
  RelogioQueAnda anda(70ms);
  relogio = &anda;
  std::vector<std::pair<std::chrono::steady_clock::time_point, json>> vistos;
  ao_evento = [&](const json& e) { vistos.emplace_back(anda.agora(), e); };
  // The large entry is stored uncompressed, so the download is as long as the unpacking, about 4
  // MiB, and both phases have room for several updates.
  publicar({{.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ"},
            {.nome = "ArcaneMP/grande.bin",
             .conteudo = test::pattern_bytes(0, 4 * 1024 * 1024),
             .comprimir = false}});

  ASSERT_TRUE(instalar_agora().has_value());

  for (const std::string fase : {"baixando", "extraindo"}) {
    SCOPED_TRACE(fase);
    std::vector<std::pair<std::chrono::steady_clock::time_point, json>> desta;
    for (const auto& v : vistos) {
      if (v.second["fase"] == fase) desta.push_back(v);
    }
    // The start, several updates during the phase and its end.
    ASSERT_GE(desta.size(), 5u);
    // Leaves out the last event, which reports the end of the phase at once, even if the previous
    // update was less than 200 ms ago.
    for (std::size_t i = 1; i + 1 < desta.size(); ++i) {
      EXPECT_GE(desta[i].first - desta[i - 1].first, 200ms) << i;
      EXPECT_GT(desta[i].second["feito"], desta[i - 1].second["feito"]) << i;
    }
    EXPECT_EQ(desta.back().second["feito"], desta.back().second["total"]);
  }
}

// ---- the swap ---------------------------------------------------------------------------

// A staging folder and an installed client side by side, and a swap run while the test plays
// the clock: each wait is let through by advancing exactly what it asked for.
struct Troca {
  test::TempFolder area;
  fs::path preparo = area / "client.novo";
  fs::path cliente = area / "client";
  test::TestClock clock;
  std::vector<std::pair<fs::path, fs::path>> pedidos;

  Troca() {
    write_file(preparo / "novo.txt", "novo");
    write_file(cliente / "antigo.txt", "antigo");
  }

  // Refuses the renames for which `recusa` answers an error (given the source and how many
  // times it was asked for), performs the others.
  Renomear renomeador(std::function<std::error_code(const fs::path& de, int vez)> recusa) {
    return [this, recusa](const fs::path& de, const fs::path& para) {
      // Recorded before counting, so `vez` is 1 at the first request for a given source. Refused
      // requests count as well, which lets a case say "denied the first three times".
      pedidos.emplace_back(de, para);
      int vez = 0;
      for (const auto& p : pedidos) vez += p.first == de ? 1 : 0;
      if (auto erro = recusa(de, vez)) return erro;
      return renomear_do_sistema()(de, para);
    };
  }

  std::expected<void, std::string> trocar(const Renomear& renomear) {
    // The swap sleeps on the test's clock, so it needs a thread of its own while this one moves
    // the time. The references it holds stay valid because `get` is reached before the function
    // returns.
    auto resultado = std::async(std::launch::async,
                                [&] { return trocar_pastas(preparo, cliente, clock, renomear); });
    std::size_t esperas = 0;
    while (resultado.wait_for(0s) != std::future_status::ready) {
      // The 50 ms limit is real time and brings the loop back to see whether the swap has ended,
      // since after its last wait no further sleep will come. A slow machine just takes more
      // turns; the waits recorded stay the same.
      if (const auto pedida = clock.wait_for_sleep(esperas + 1, 50ms)) {
        ++esperas;
        clock.advance(*pedida);
      }
    }
    return resultado.get();
  }
};

TEST(TrocarPastas, AccessDeniedIsTriedAgainEveryHalfSecondUpToTwentyMoreTimes) {
  const auto negado = std::make_error_code(std::errc::permission_denied);
  const auto falha_de_disco = std::make_error_code(std::errc::io_error);
  struct Caso {
    const char* nome;
    int negadas;                 // access denied this many times for the old client's rename
    std::error_code outro_erro;  // then this error (none: the rename goes through)
    bool trocou;
    std::size_t esperas;
  };
  // One first try and up to twenty more make 21, with a wait before each repeat. Twenty refusals
  // therefore still succeed at the 21st try, after 20 × 500 ms = 10 s on the clock, and a folder
  // that stays locked fails after the same 20 waits.
  const std::vector<Caso> casos = {
      {"free at once", 0, {}, true, 0},
      {"free at the fourth try", 3, {}, true, 3},
      {"free at the 21st try", 20, {}, true, 20},
      {"never free", 1000, {}, false, 20},
      {"another error ends at once", 0, falha_de_disco, false, 0},
      {"another error after access denied", 2, falha_de_disco, false, 2},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Troca t;
    const fs::path antigo = t.cliente;
    const auto resultado = t.trocar(t.renomeador([&](const fs::path& de, int vez) {
      // Only the renames that start from the installed client are refused. An empty `outro_erro`
      // means no error, so after the refusals the rename goes through.
      if (de != antigo) return std::error_code();
      return vez <= c.negadas ? negado : c.outro_erro;
    }));

    // Compares the number and the length of the waits together: each must be half a second, with
    // no growth as in the download's waits.
    EXPECT_EQ(t.clock.sleeps(), std::vector<Clock::Duration>(c.esperas, 500ms));
    if (c.trocou) {
      ASSERT_TRUE(resultado.has_value()) << resultado.error();
      EXPECT_EQ(listar(t.area.path()), (std::vector<std::string>{"client/", "client/novo.txt"}));
    } else {
      const std::string erro = system_error_text(c.outro_erro ? c.outro_erro : negado);
      EXPECT_EQ(resultado, std::unexpected("Não foi possível substituir a versão antiga do "
                                           "multiplayer (" +
                                           erro + "). Feche o jogo e o ArcaneMP e tente de novo."));
      // The staging folder stays for the next extraction to clear; the client is untouched.
      EXPECT_EQ(listar(t.area.path()),
                (std::vector<std::string>{"client.novo/", "client.novo/novo.txt", "client/",
                                          "client/antigo.txt"}));
    }
  }
}

TEST(TrocarPastas, WhenTheNewFolderCannotTakeItsPlaceTheOldOneComesBack) {
  Troca t;
  // A leftover from an earlier swap occupies the name the old client is moved to. It has to be
  // cleared first, and the listing below shows that its content did not end up in the restored
  // client.
  write_file(t.area / "client.velho" / "resto.txt", "de uma troca interrompida");
  const fs::path novo = t.preparo;
  const auto resultado = t.trocar(t.renomeador([&](const fs::path& de, int vez) {
    // Access denied twice, then a failure that is not retried.
    if (de != novo) return std::error_code();
    // Refuses the second step of the swap, when the old client is already aside. Two refusals cost
    // two waits, and the disk error at the third try ends the attempts, after which the old folder
    // must be renamed back.
    return vez <= 2 ? std::make_error_code(std::errc::permission_denied)
                    : std::make_error_code(std::errc::io_error);
  }));

  EXPECT_EQ(resultado,
            std::unexpected("Não foi possível colocar o cliente no lugar: " +
                            system_error_text(std::make_error_code(std::errc::io_error))));
  EXPECT_EQ(listar(t.area.path()), (std::vector<std::string>{"client.novo/", "client.novo/novo.txt",
                                                             "client/", "client/antigo.txt"}));
  EXPECT_EQ(t.clock.sleeps().size(), 2u);
}

TEST(TrocarPastas, AFirstInstallHasNoOldFolderToMove) {
  Troca t;
  // With no client in place there is nothing to put aside, and its absence must not be taken for a
  // failed rename.
  fs::remove_all(t.cliente);
  ASSERT_TRUE(t.trocar(renomear_do_sistema()).has_value());
  EXPECT_EQ(listar(t.area.path()), (std::vector<std::string>{"client/", "client/novo.txt"}));
}

}  // namespace
}  // namespace morvala
