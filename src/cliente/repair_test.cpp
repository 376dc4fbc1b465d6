// The install record, the check of an installed client against it and the repair that fetches
// only the damaged files' entries, against real zips on a loopback TLS file host with ranges.
#include "cliente/repair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "cliente/install.h"
#include "cliente/install_record.h"
#include "cliente/verify.h"
#include "core/cancel_flag.h"
#include "core/text.h"
#include "file_host.h"
#include "pattern.h"
#include "platform/digest.h"
#include "symbolic_link.h"
#include "temp_folder.h"
#include "test_agent.h"
#include "test_clock.h"
#include "test_server.h"
#include "test_zips.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvala {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EntradaZip;
using test::read_file;
using test::write_file;
using Tipo = EntradaZip::Tipo;

// The one path under which the zip is served: it builds `pacote.url`, registers the handler and
// filters the recorded requests, so these have to stay the same string.
constexpr const char* kCaminho = "/arcanemp/ArcaneMP.zip";

// Deflated and stored entries, nested folders, an empty file and the client's settings file.
std::vector<EntradaZip> cliente_publicado() {
  // Position and order matter here. The tests change entries by index (2 is the DLL, 5 is
  // pequeno.txt, 7 is init.lua), so an entry inserted in front shifts what they alter. pacote.bin
  // is stored, so its 700000 bytes really lie between the launcher and pequeno.txt, far over
  // `kFolgaDeJuncao` (16384), while pequeno.txt and vazio.txt are direct neighbours. The last
  // entry lies outside the top folder and must not be installed.
  return {
      {.nome = "ArcaneMP/", .tipo = Tipo::pasta},
      {.nome = "ArcaneMP/ArcaneMPLauncher.exe", .conteudo = "MZ loader"},
      {.nome = "ArcaneMP/ArcaneMPClient.dll", .conteudo = std::string(300000, 'c')},
      {.nome = "ArcaneMP/ArcaneMP_launcher.json", .conteudo = "{}"},
      {.nome = "ArcaneMP/dados/pacote.bin",
       .conteudo = test::pattern_bytes(0, 700000),
       .comprimir = false},
      {.nome = "ArcaneMP/dados/pequeno.txt", .conteudo = "abc"},
      {.nome = "ArcaneMP/dados/vazio.txt", .conteudo = ""},
      {.nome = "ArcaneMP/scripts/init.lua", .conteudo = test::pattern_bytes(7, 90000)},
      {.nome = "ArcaneMP/scripts/outro.lua", .conteudo = "print('outro')"},
      {.nome = "Outro/leia-me.txt", .conteudo = "beside the top folder"},
  };
}

// Each test follows the same order: `publicar`, `instalar_agora`, damage under `cliente`, then the
// check or the repair. The path members are built from the ones declared above them, so `area` and
// `origem` must stay first. The zip lives in `origem`, outside `dados`, so a test can wipe the
// whole data folder without losing it.
class Reparador : public ::testing::Test {
 public:
  test::TempFolder area;
  test::TempFolder origem;
  fs::path dados = area / "Morvala";
  fs::path cliente = dados / "client";
  fs::path zip = origem / "ArcaneMP.zip";
  test::TestServer servidor;
  test::TestClock clock;
  CancelFlag cancel = CancelFlag::make();
  PacoteCliente pacote;

  // Fills `pacote` from the zip just written, so address, digest and size agree with what is
  // served. A test that later rewrites the file through `escrever_zip` alone leaves `pacote` and
  // the install record describing the old zip, which is how a changed zip is staged.
  void publicar(const std::vector<EntradaZip>& entradas,
                test::Ranges ranges = test::Ranges::honoured, test::Stream forma = {}) {
    test::escrever_zip(zip, entradas);
    pacote = {.url = servidor.url() + kCaminho,
              .sha256 = test::file_sha256(zip),
              .tamanho = fs::file_size(zip),
              .raiz = "ArcaneMP",
              .loader = "ArcaneMPLauncher.exe"};
    hospedar(ranges, forma);
  }
  // Sets how the zip is answered without touching the file or `pacote`, so a test can switch range
  // support off after the install. The caller's `forma` is a copy, and its `file` is overwritten
  // with the fixture's zip.
  void hospedar(test::Ranges ranges, test::Stream forma = {}) {
    forma.file = zip;
    servidor.on("GET", kCaminho, test::file_host(forma, ranges));
  }

  void instalar_agora() {
    // `emit` is left empty on purpose: `eventos_` then holds only what the check and the repair
    // announce, and the first "instalacao" event a test reads is the repair's.
    const auto feito = instalar(Instalacao{.dados = dados,
                                           .pacote = pacote,
                                           .agent = test::agent(),
                                           .clock = clock,
                                           .emit = {},
                                           .cancel = cancel.token(),
                                           .user_agent = "MorvalaLauncher-teste/0.5.4",
                                           .espaco_livre = {}});
    ASSERT_TRUE(feito.has_value()) << feito.error();
    // The install's own download is forgotten here, so the requests and streams counted later
    // belong to the repair alone.
    servidor.clear_records();
  }

  RegistroDaInstalacao registro() {
    auto lido = carregar_registro(dados);
    EXPECT_TRUE(lido.has_value());
    // A fatal assertion cannot be used in a function that returns a value, so a record that fails
    // to load is reported by the EXPECT above and the test goes on with an empty one.
    return lido.value_or(RegistroDaInstalacao{});
  }

  std::expected<ResultadoDaVerificacao, std::string> verificar_agora(
      const RegistroDaInstalacao& r) {
    return verificar(Verificacao{.cliente = cliente,
                                 .registro = r,
                                 .nao_julgar = {"ArcaneMP_launcher.json"},
                                 .clock = clock,
                                 .emit = anotar(),
                                 .cancel = cancel.token()});
  }

  // "caminho motivo" of every problem, in order.
  std::vector<std::string> problemas() {
    // `indice` points into the files of the very record the check was given, so the same `r`
    // serves both for the check and for turning indexes into paths. A failed check also yields an
    // empty list, which looks like a healthy client, but the EXPECT has by then already failed the
    // test.
    const RegistroDaInstalacao r = registro();
    const auto resultado = verificar_agora(r);
    EXPECT_TRUE(resultado.has_value());
    std::vector<std::string> linhas;
    if (!resultado) return linhas;
    for (const Problema& p : resultado->problemas) {
      linhas.push_back(r.arquivos[p.indice].caminho + " " +
                       std::string(palavra_do_motivo(p.motivo)));
    }
    return linhas;
  }

  // The whole route a repair takes: load the record, check the client against it, plan ranges from
  // the problems found, fetch them. It checks afresh on each call, so a second call plans only
  // what is still damaged. A healthy client gives an empty plan, which is still handed to
  // `reparar` and must succeed. A check that fails comes back with its own text and `reinstalar`
  // false.
  std::expected<void, FalhaDoReparo> reparar_agora() {
    const RegistroDaInstalacao r = registro();
    const auto resultado = verificar_agora(r);
    if (!resultado) return std::unexpected(FalhaDoReparo{resultado.error()});
    return reparar(Reparo{.dados = dados,
                          .cliente = cliente,
                          .pacote = pacote,
                          .agent = test::agent(),
                          .clock = clock,
                          .emit = anotar(),
                          .cancel = cancel.token(),
                          .user_agent = "MorvalaLauncher-teste/0.5.4"},
                   r, planejar_reparo(r, resultado->problemas));
  }

  // Runs the repair while the test lets every wait on the clock through at once.
  std::expected<void, FalhaDoReparo> reparar_passando_esperas() {
    // `reparar` blocks while it waits to retry, so it runs on another thread and leaves this one
    // free to move the clock.
    return test::passing_sleeps(clock,
                                std::async(std::launch::async, [this] { return reparar_agora(); }));
  }

  std::vector<json> eventos(const std::string& nome) {
    // The matching events are copied out under the lock, so callers can walk the result without
    // holding it.
    std::lock_guard lock(mutex_);
    std::vector<json> deste;
    for (const auto& [n, payload] : eventos_) {
      if (n == nome) deste.push_back(payload);
    }
    return deste;
  }

  std::vector<std::string> ranges_pedidos() {
    std::vector<std::string> ranges;
    for (const auto& pedido : servidor.requests_to(kCaminho)) {
      // A request with no Range header is kept as "(nenhum)" rather than dropped: a download of
      // the whole zip then shows up in the list and fails the comparison.
      ranges.push_back(pedido.header("range").value_or("(nenhum)"));
    }
    return ranges;
  }

 private:
  Emit anotar() {
    // The lock is needed because `reparar_passando_esperas` emits from another thread. The
    // callback holds `this`, so it must not be called once the fixture is gone.
    return [this](const std::string& nome, const json& payload) {
      std::lock_guard lock(mutex_);
      eventos_.emplace_back(nome, payload);
    };
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, json>> eventos_;
};

TEST_F(Reparador, TheInstallRecordsEveryFileWithItsDigestAndWhereItsEntryLies) {
  publicar(cliente_publicado());
  instalar_agora();

  const RegistroDaInstalacao r = registro();
  EXPECT_EQ(r.zip_sha256, pacote.sha256);
  EXPECT_EQ(r.zip_tamanho, pacote.tamanho);
  std::vector<std::string> caminhos;
  for (const ArquivoInstalado& a : r.arquivos) caminhos.push_back(a.caminho);
  // The zip's order, with the top folder cut from each path. Folder entries and the file under
  // "Outro/" are absent.
  EXPECT_EQ(caminhos, (std::vector<std::string>{"ArcaneMPLauncher.exe", "ArcaneMPClient.dll",
                                                "ArcaneMP_launcher.json", "dados/pacote.bin",
                                                "dados/pequeno.txt", "dados/vazio.txt",
                                                "scripts/init.lua", "scripts/outro.lua"}));
  const std::string bytes = read_file(zip);
  for (const ArquivoInstalado& a : r.arquivos) {
    SCOPED_TRACE(a.caminho);
    const std::string conteudo = read_file(cliente / a.caminho);
    EXPECT_EQ(a.tamanho, conteudo.size());
    EXPECT_EQ(a.sha256, hex_lower(sha256(conteudo)));
    // The local header of the entry, then its data, where the record says.
    EXPECT_EQ(bytes.substr(a.cabecalho, 4), std::string("PK\3\4"));
    EXPECT_LE(a.dados + a.comprimido, bytes.size());
    // In the zip format method 0 is stored and 8 is deflated. Only pacote.bin was written with
    // `comprimir` false. The empty file is left out, so the test does not fix which method it
    // gets.
    if (a.tamanho > 0) EXPECT_EQ(a.metodo, a.caminho == "dados/pacote.bin" ? 0 : 8);
  }
  // Beside the client folder, never inside it.
  EXPECT_TRUE(fs::is_regular_file(dados / "client.arquivos.json"));
  EXPECT_EQ(problemas(), std::vector<std::string>{});
}

TEST_F(Reparador, RecordReaderRefusesWhatIsMalformed) {
  publicar(cliente_publicado());
  instalar_agora();
  const std::string bom = read_file(dados / "client.arquivos.json");
  ASSERT_TRUE(ler_registro(bom).has_value());
  // Swaps the first occurrence only, and fails the test when `de` is not in the record, so a
  // change of the record's format cannot quietly turn a case into the unmodified text.
  const auto trocado = [&](const std::string& de, const std::string& para) {
    std::string texto = bom;
    const auto at = texto.find(de);
    EXPECT_NE(at, std::string::npos) << de;
    return at == std::string::npos ? texto : texto.replace(at, de.size(), para);
  };
  struct Caso {
    const char* nome;
    std::string texto;
  };
  std::string longe = bom;
  // The 12 is the length of `"cabecalho":` with its quotes and colon, which leaves the position on
  // the first digit. The digits up to the next comma are replaced by an offset far larger than the
  // zip, in the first such field after the name pequeno.txt.
  const auto cabecalho = longe.find("\"cabecalho\":", longe.find("pequeno.txt")) + 12;
  longe.replace(cabecalho, longe.find(',', cabecalho) - cabecalho, "999999999999");
  // Each text differs from the accepted record in one respect, apart from the first two, which are
  // no record at all. Paths are refused when they could leave the client folder or mean something
  // else on Windows, and DADOS/PACOTE.BIN because it names the same file as dados/pacote.bin
  // there. The comma in `"tamanho":3,` keeps the swap from hitting 300000, so it lands on the
  // three bytes of pequeno.txt.
  const Caso casos[] = {
      {"empty", ""},
      {"an array", "[]"},
      {"unknown version", trocado("\"versao\":1", "\"versao\":2")},
      {"path that climbs", trocado("\"dados/pequeno.txt\"", "\"../pequeno.txt\"")},
      {"absolute path", trocado("\"dados/pequeno.txt\"", "\"/etc/passwd\"")},
      {"backslash", trocado("\"dados/pequeno.txt\"", "\"dados\\\\pequeno.txt\"")},
      {"drive", trocado("\"dados/pequeno.txt\"", "\"C:pequeno.txt\"")},
      {"empty name", trocado("\"dados/pequeno.txt\"", "\"dados//pequeno.txt\"")},
      {"same path in another case", trocado("\"dados/pequeno.txt\"", "\"DADOS/PACOTE.BIN\"")},
      {"short digest", trocado(pacote.sha256, pacote.sha256.substr(1))},
      {"negative size", trocado("\"tamanho\":3,", "\"tamanho\":-3,")},
      {"entry past the zip", longe},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_FALSE(ler_registro(c.texto).has_value());
  }
}

// Each damage a player's disk can suffer, what the check calls it, and the repair that fetches
// only the damaged entries and leaves every other file as it was.
TEST_F(Reparador, ChecksAndRepairsEachKindOfDamage) {
  publicar(cliente_publicado());
  instalar_agora();
  const fs::path limpo = origem / "limpo";
  // The entire data folder is copied, not just the client, because the install record lies beside
  // the client folder and each case needs it back too. One install then serves all the cases.
  fs::copy(dados, limpo, fs::copy_options::recursive);
  const std::string fora = utf8_of_path(origem / "fora.txt");
  write_file(origem / "fora.txt", "outside the client");

  struct Caso {
    const char* nome;
    // False when the damage cannot be made here (Wine makes no links): the case is skipped.
    std::function<bool(const fs::path& c)> danificar;
    std::vector<std::string> esperado;
  };
  const Caso casos[] = {
      {"missing",
       [](const fs::path& c) { return fs::remove(c / "dados/pequeno.txt"); },
       {"dados/pequeno.txt faltando"}},
      {"shorter",
       [](const fs::path& c) {
         fs::resize_file(c / "ArcaneMPClient.dll", 1000);
         return true;
       },
       {"ArcaneMPClient.dll tamanho"}},
      {"longer",
       [](const fs::path& c) {
         write_file(c / "scripts/outro.lua", "print('outro')--");
         return true;
       },
       {"scripts/outro.lua tamanho"}},
      {"same size, other bytes",
       [](const fs::path& c) {
         std::string b = read_file(c / "dados/pacote.bin");
         // One flipped bit in the middle of the file leaves the size at 700000, so only the digest
         // can reveal it.
         b[350000] ^= 1;
         write_file(c / "dados/pacote.bin", b);
         return true;
       },
       {"dados/pacote.bin diferente"}},
      {"a folder in its place",
       [](const fs::path& c) {
         fs::remove(c / "ArcaneMPLauncher.exe");
         // The folder is not empty, so a plain remove of it would fail: the repair has to clear
         // its contents before the file can take the name.
         write_file(c / "ArcaneMPLauncher.exe" / "dentro.txt", "x");
         return true;
       },
       {"ArcaneMPLauncher.exe diferente"}},
      {"a link in its place",
       [&](const fs::path& c) {
         fs::remove(c / "scripts/init.lua");
         // The link leads to a real file outside the client. The check must judge the link itself,
         // and the repair must replace it rather than write through it, which the later look at
         // fora.txt confirms.
         return test::make_symbolic_link(fora, c / "scripts/init.lua");
       },
       {"scripts/init.lua diferente"}},
      {"a link for a folder on the way",
       [&](const fs::path& c) {
         // The three files stay whole behind the link, yet they count as missing: the check does
         // not accept files reached through a linked folder. The repair has to put a real folder
         // there.
         fs::rename(c / "dados", origem / "dados-fora");
         return test::make_symbolic_link(origem / "dados-fora", c / "dados", true);
       },
       {"dados/pacote.bin faltando", "dados/pequeno.txt faltando", "dados/vazio.txt faltando"}},
      {"a deleted folder",
       [](const fs::path& c) { return fs::remove_all(c / "scripts") > 0; },
       {"scripts/init.lua faltando", "scripts/outro.lua faltando"}},
      {"the settings file and a player's file are not judged",
       [](const fs::path& c) {
         write_file(c / "ArcaneMP_launcher.json", R"({"game_path":"D:/Jogo"})");
         write_file(c / "meu-mod.txt", "do jogador");
         return true;
       },
       {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(dados);
    // The linked folder case moves files here, outside `dados`, so wiping `dados` alone would
    // leave them behind.
    fs::remove_all(origem / "dados-fora");
    fs::copy(limpo, dados, fs::copy_options::recursive);
    if (!c.danificar(cliente)) continue;
    const fs::path nao_tocado = cliente / "ArcaneMP_launcher.json";
    // Read after the damage, so in the last case this is the player's edited settings, which the
    // repair must keep instead of bringing back the published "{}".
    const std::string antes = read_file(nao_tocado);
    EXPECT_EQ(problemas(), c.esperado);
    servidor.clear_records();

    const auto reparado = reparar_agora();
    ASSERT_TRUE(reparado.has_value()) << reparado.error().texto;
    EXPECT_EQ(problemas(), std::vector<std::string>{});
    // Only ranges were asked for, one per damaged neighbourhood, never the whole zip.
    for (const std::string& range : ranges_pedidos()) {
      EXPECT_TRUE(range.starts_with("bytes=") && !range.ends_with("-")) << range;
    }
    // Holds in both directions: damage leads to at least one request, and a client with nothing to
    // mend causes no traffic.
    EXPECT_EQ(ranges_pedidos().empty(), c.esperado.empty());
    EXPECT_EQ(read_file(nao_tocado), antes);
    EXPECT_EQ(read_file(origem / "fora.txt"), "outside the client");
    for (const auto& e : cliente_publicado()) {
      if (e.tipo != Tipo::arquivo || !e.nome.starts_with("ArcaneMP/") ||
          e.nome.ends_with("launcher.json")) {
        continue;
      }
      // "ArcaneMP/" is 9 characters long; without it the zip's name is the path inside the client
      // folder.
      EXPECT_EQ(read_file(cliente / e.nome.substr(9)), e.conteudo) << e.nome;
    }
    // Nothing left behind in the download folder.
    EXPECT_FALSE(fs::exists(dados / "download" / "reparo.tmp"));
  }
}

TEST_F(Reparador, NeighbouringEntriesComeInOneRangeAndOnlyTheirBytesTravel) {
  publicar(cliente_publicado());
  instalar_agora();
  const RegistroDaInstalacao r = registro();
  // Returns a reference into `r`, which must outlive it. An unknown path throws, so a wrong name
  // ends the test instead of comparing offsets of some other file.
  const auto de = [&](const std::string& caminho) -> const ArquivoInstalado& {
    for (const auto& a : r.arquivos) {
      if (a.caminho == caminho) return a;
    }
    throw std::runtime_error(caminho);
  };
  // pequeno.txt and vazio.txt lie side by side; the launcher far from them.
  fs::remove(cliente / "dados/pequeno.txt");
  fs::remove(cliente / "dados/vazio.txt");
  fs::remove(cliente / "ArcaneMPLauncher.exe");

  const auto resultado = verificar_agora(r);
  ASSERT_TRUE(resultado.has_value());
  const auto trechos = planejar_reparo(r, resultado->problemas);
  // Three damaged files give two ranges. The launcher is cut off from the others by the 700000
  // stored bytes of pacote.bin, while vazio.txt follows pequeno.txt closely enough to share its
  // range. Each range starts at the first entry's local header and ends just after the last
  // entry's data.
  ASSERT_EQ(trechos.size(), 2u);
  const auto& loader = de("ArcaneMPLauncher.exe");
  const auto& pequeno = de("dados/pequeno.txt");
  const auto& vazio = de("dados/vazio.txt");
  EXPECT_EQ(trechos[0].inicio, loader.cabecalho);
  EXPECT_EQ(trechos[0].fim, loader.dados + loader.comprimido);
  EXPECT_EQ(trechos[1].inicio, pequeno.cabecalho);
  EXPECT_EQ(trechos[1].fim, vazio.dados + vazio.comprimido);

  ASSERT_TRUE(reparar_agora().has_value());
  // `fim` is exclusive but the last byte in an HTTP Range is inclusive, hence the minus one: a
  // range [100, 200) is asked for as "bytes=100-199".
  EXPECT_EQ(ranges_pedidos(),
            (std::vector<std::string>{"bytes=" + std::to_string(trechos[0].inicio) + "-" +
                                          std::to_string(trechos[0].fim - 1),
                                      "bytes=" + std::to_string(trechos[1].inicio) + "-" +
                                          std::to_string(trechos[1].fim - 1)}));
  std::uint64_t enviados = 0;
  for (const auto& s : servidor.streams()) enviados += s.sent;
  // The requested ranges alone would not show what travelled; the host's own count of sent bytes
  // must equal the plan exactly, with nothing fetched twice.
  EXPECT_EQ(enviados, bytes_do_reparo(trechos));

  const auto progresso = eventos("instalacao");
  ASSERT_FALSE(progresso.empty());
  const std::uint64_t total = bytes_do_reparo(trechos);
  EXPECT_EQ(progresso.front(), (json{{"fase", "reparando"}, {"feito", 0}, {"total", total}}));
  EXPECT_EQ(progresso.back(), (json{{"fase", "reparando"}, {"feito", total}, {"total", total}}));
  const auto verificacao = eventos("verificacao");
  ASSERT_FALSE(verificacao.empty());
  EXPECT_EQ(verificacao.back()["feito"], verificacao.back()["total"]);
}

TEST_F(Reparador, AHostThatIgnoresRangesOrAChangedZipStopsBeforeTouchingTheClient) {
  struct Caso {
    const char* nome;
    std::function<void(Reparador&)> mudar;
  };
  const Caso casos[] = {
      {"ranges ignored", [](Reparador& t) { t.hospedar(test::Ranges::ignored); }},
      {"another zip of another size",
       [](Reparador& t) {
         auto outro = cliente_publicado();
         outro[2].conteudo = std::string(300000, 'd');
         // The two extra bytes go into init.lua, one of the files the test damages, so its
         // recorded entry no longer matches this zip.
         outro[7].conteudo += "--";
         test::escrever_zip(t.zip, outro);
       }},
      {"another zip of the same size",
       [](Reparador& t) {
         auto outro = cliente_publicado();
         outro[7].conteudo = test::pattern_bytes(8, 90000);
         // Both damaged files get other bytes of equal length, so the zip's size gives nothing
         // away, as the ASSERT below makes sure. pequeno.txt has to change as well: it comes
         // before init.lua in the zip, and with its entry intact it could be rightly restored
         // before init.lua failed, against the expectation that it stays absent.
         outro[5].conteudo = "abd";
         test::escrever_zip(t.zip, outro);
         ASSERT_EQ(fs::file_size(t.zip), t.pacote.tamanho);
       }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(dados);
    // Publishing again undoes the previous case, which may have left another zip on disk or a host
    // that ignores ranges.
    publicar(cliente_publicado());
    instalar_agora();
    fs::remove(cliente / "dados/pequeno.txt");
    fs::resize_file(cliente / "scripts/init.lua", 10);
    const std::string curto = read_file(cliente / "scripts/init.lua");
    // The host or zip changes only after the install and the damage, so the record and `pacote`
    // keep describing what was installed.
    c.mudar(*this);

    const auto reparado = reparar_agora();
    ASSERT_FALSE(reparado.has_value());
    EXPECT_TRUE(reparado.error().reinstalar);
    EXPECT_TRUE(reparado.error().texto.ends_with(
        "Para consertar, instale o multiplayer de novo (" +
        std::to_string((pacote.tamanho + 524288) / 1048576) + " MB)."))
        << reparado.error().texto;
    // The damaged files are as they were: nothing of the other zip was written.
    EXPECT_FALSE(fs::exists(cliente / "dados/pequeno.txt"));
    EXPECT_EQ(read_file(cliente / "scripts/init.lua"), curto);
    EXPECT_FALSE(fs::exists(dados / "download" / "reparo.tmp"));
  }
}

TEST_F(Reparador, ACutRangeIsResumedFromTheByteItStoppedAt) {
  publicar(cliente_publicado());
  instalar_agora();
  fs::remove(cliente / "dados/pacote.bin");
  const RegistroDaInstalacao r = registro();
  // Planned here only to know the expected offsets. `reparar_agora` checks and plans again, and
  // the same damage yields the same range.
  const auto trechos = planejar_reparo(r, verificar_agora(r)->problemas);
  ASSERT_EQ(trechos.size(), 1u);
  // The first answer is cut after 200000 bytes, the next one is whole.
  auto respostas = std::make_shared<std::atomic<int>>(0);
  servidor.on("GET", kCaminho, [&, respostas](const test::RecordedRequest& pedido) {
    test::Stream forma{.file = zip};
    // Only the first request sees 0 and is cut. pacote.bin is stored, so its range is longer than
    // 700000 bytes and the cut surely falls inside it; a well compressed entry might end before
    // byte 200000.
    if ((*respostas)++ == 0) forma.cut_after = 200000;
    return test::file_host(forma)(pedido);
  });

  const auto reparado = reparar_passando_esperas();
  ASSERT_TRUE(reparado.has_value()) << reparado.error().texto;
  EXPECT_EQ(ranges_pedidos(),
            (std::vector<std::string>{"bytes=" + std::to_string(trechos[0].inicio) + "-" +
                                          std::to_string(trechos[0].fim - 1),
                                      "bytes=" + std::to_string(trechos[0].inicio + 200000) + "-" +
                                          std::to_string(trechos[0].fim - 1)}));
  EXPECT_EQ(read_file(cliente / "dados/pacote.bin"), test::pattern_bytes(0, 700000));
  // Without this flag the loop would also pass if no waiting event had been emitted at all.
  bool esperou = false;
  for (const json& e : eventos("instalacao")) {
    if (e.contains("nova_tentativa_em")) {
      esperou = true;
      EXPECT_EQ(e["fase"], "reparando");
      EXPECT_EQ(e["feito"], 200000);
      EXPECT_EQ(e["sem_conexao"], false);  // the host answered before the cut
    }
  }
  EXPECT_TRUE(esperou);
}

TEST_F(Reparador, ACancelStopsTheCheckAndTheRepair) {
  publicar(cliente_publicado());
  instalar_agora();
  fs::remove(cliente / "dados/pacote.bin");
  const RegistroDaInstalacao r = registro();
  // Planned before the cancel is raised, because the check itself stops afterwards. For the same
  // reason `reparar` is called directly below: `reparar_agora` would return at its check and never
  // reach the repair.
  const auto trechos = planejar_reparo(r, verificar_agora(r)->problemas);
  ASSERT_EQ(trechos.size(), 1u);
  cancel.raise();
  const auto verificado = verificar_agora(r);
  ASSERT_FALSE(verificado.has_value());
  EXPECT_EQ(verificado.error(), "cancelado");

  const auto reparado = reparar(Reparo{.dados = dados,
                                       .cliente = cliente,
                                       .pacote = pacote,
                                       .agent = test::agent(),
                                       .clock = clock,
                                       .emit = {},
                                       .cancel = cancel.token(),
                                       .user_agent = "MorvalaLauncher-teste/0.5.4"},
                                r, trechos);
  ASSERT_FALSE(reparado.has_value());
  EXPECT_EQ(reparado.error().texto, "cancelado");
  // A cancel says nothing about the host or its zip, so it must not offer the full install.
  EXPECT_FALSE(reparado.error().reinstalar);
  // Stopped before its first fetch: nothing asked for, nothing written.
  EXPECT_TRUE(servidor.requests_to(kCaminho).empty());
  EXPECT_FALSE(fs::exists(cliente / "dados/pacote.bin"));
  EXPECT_FALSE(fs::exists(dados / "download" / "reparo.tmp"));
}

#ifdef _WIN32
// On Windows a file held open without delete sharing (as an antivirus or a running program
// holds it) cannot be replaced: the repair answers the system's refusal, the held file and every
// other stay as they were or are right, and once the file is let go the repair goes through.
TEST_F(Reparador, AFileHeldOpenIsRefusedWithTheSystemsErrorAndTheClientStaysWhole) {
  publicar(cliente_publicado());
  instalar_agora();
  std::string alterado = read_file(cliente / "ArcaneMPClient.dll");
  alterado[10] = 'x';
  write_file(cliente / "ArcaneMPClient.dll", alterado);
  fs::remove(cliente / "dados/pequeno.txt");
  const fs::path dll = cliente / "ArcaneMPClient.dll";
  // Sharing for reading lets the check open the file and find the changed byte. Leaving out
  // FILE_SHARE_DELETE is what makes the rename over it fail while the handle is open.
  HANDLE held = CreateFileW(dll.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  const auto reparado = reparar_agora();
  // Closed before the assertions: a failing ASSERT returns at once, and a handle left open would
  // keep the temporary folder from being removed.
  CloseHandle(held);
  ASSERT_FALSE(reparado.has_value());
  EXPECT_FALSE(reparado.error().reinstalar);
  EXPECT_TRUE(reparado.error().texto.starts_with("Não foi possível consertar ArcaneMPClient.dll ("))
      << reparado.error().texto;
  EXPECT_TRUE(reparado.error().texto.ends_with("). Feche o jogo e o ArcaneMP e tente de novo."));
  EXPECT_EQ(read_file(dll), alterado);
  EXPECT_FALSE(fs::exists(dados / "download" / "reparo.tmp"));
  const auto pequeno = cliente / "dados/pequeno.txt";
  // The test does not fix whether pequeno.txt is reached once the DLL is refused. It may be
  // missing or complete, but not partly written.
  EXPECT_TRUE(!fs::exists(pequeno) || read_file(pequeno) == "abc");

  const auto de_novo = reparar_agora();
  ASSERT_TRUE(de_novo.has_value()) << de_novo.error().texto;
  EXPECT_EQ(read_file(dll), std::string(300000, 'c'));
  EXPECT_EQ(read_file(pequeno), "abc");
}
#endif

}  // namespace
}  // namespace morvala
