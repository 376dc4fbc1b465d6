// The check and the repair of an installed client, in one run, beside their peers:
//
//   morvala-bench-repair [MiB...]     (default: 235)
//
// For each size it writes a client zip of about that many MiB (one large pak, a few hundred
// smaller files, part of them text that deflates), serves it with ranges from a TestServer on
// 127.0.0.1, installs it with the launcher's install procedure (timed: the full reinstall), then
// damages the client: one 5 MiB file gets other bytes at the same size and three small files
// are deleted. Then, each in a child process so its time and peak RSS are its own:
//   check    the launcher's check (`verificar`, as `verificar_cliente` runs it) against
//            `sha256sum -c` over the same files with the recorded digests, the disk cache warm
//            for both (one untimed run of each first), ROUNDS times each (default 3, alternating
//            who goes first), the medians compared (goal: at most 0.7);
//   repair   the launcher's repair (check, plan, range fetches, inflate, checks, renames): the
//            bytes the host sent against the damaged entries' compressed sizes (goal: at most
//            1.05 times plus 64 KiB) and against the whole zip, and its time against the full
//            reinstall (goal: at most 0.1).
// Every repair is checked: afterwards the check finds nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../filho.h"
#include "cliente/install.h"
#include "cliente/install_record.h"
#include "cliente/repair.h"
#include "cliente/verify.h"
#include "core/clock.h"
#include "file_host.h"
#include "pattern.h"
#include "temp_folder.h"
#include "test_server.h"
#include "test_zips.h"

namespace fs = std::filesystem;
using morvala::bench::mediana;
using morvala::bench::Medida;
using morvala::bench::rodar;
using morvala::test::EntradaZip;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr const char* kCaminho = "/arcanemp/ArcaneMP.zip";
constexpr const char* kGrande = "dados/mundo/regiao-05.bin";

// Text that deflates about four to one.
std::string texto(std::uint64_t semente, std::uint64_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  for (std::uint64_t linha = 0; out.size() < bytes; ++linha) {
    out +=
        "linha " + std::to_string(linha) + " valor=" +
        std::to_string(static_cast<unsigned char>(morvala::test::pattern_byte(semente + linha))) +
        " ArcaneMP::Cliente::Recurso\n";
  }
  out.resize(bytes);
  return out;
}

// About `mib` MiB: a pak of two thirds, the 5 MiB file, 200 modules and 100 text files.
std::vector<EntradaZip> cliente_de(std::uint64_t mib) {
  std::vector<EntradaZip> e = {
      {.nome = "ArcaneMP/", .tipo = EntradaZip::Tipo::pasta},
      {.nome = "ArcaneMP/ArcaneMPLauncher.exe",
       .conteudo = morvala::test::pattern_bytes(0, 2 * kMiB)},
  };
  const std::uint64_t total = mib * kMiB;
  const std::uint64_t pak = total * 2 / 3;
  const std::uint64_t resto = total - pak - 7 * kMiB;
  const std::uint64_t textos = resto / 10;  // deflates about four to one
  const std::uint64_t modulos = resto - textos;
  e.push_back({.nome = "ArcaneMP/Content/Paks/ArcaneMP-WindowsNoEditor.pak",
               .conteudo = morvala::test::pattern_bytes(11, pak),
               .comprimir = false});
  for (int n = 0; n < 200; ++n) {
    e.push_back({.nome = "ArcaneMP/bin/modulo-" + std::to_string(n) + ".dll",
                 .conteudo = morvala::test::pattern_bytes(1000 + n * 7919, modulos / 200)});
  }
  e.push_back({.nome = std::string("ArcaneMP/") + kGrande,
               .conteudo = morvala::test::pattern_bytes(77, 5 * kMiB),
               .comprimir = false});
  for (int n = 0; n < 100; ++n) {
    e.push_back({.nome = "ArcaneMP/dados/tabela-" + std::to_string(n) + ".txt",
                 .conteudo = texto(n * 104729, textos / 100)});
  }
  return e;
}

// The child's own peak RSS, which it writes into the file named by MORVALA_BENCH_PICO as it
// ends: a forked child's ru_maxrss would count the pages of the parent it was copied from.
long pico_do_filho(const fs::path& arquivo) {
  std::ifstream in(arquivo);
  long kib = 0;
  in >> kib;
  return kib;
}

void anotar_pico() {
  const char* arquivo = std::getenv("MORVALA_BENCH_PICO");
  if (!arquivo) return;
  std::ifstream status("/proc/self/status");
  std::string linha;
  while (std::getline(status, linha)) {
    if (linha.starts_with("VmHWM:")) std::ofstream(arquivo) << std::stol(linha.substr(6));
  }
}

morvala::PacoteCliente pacote_de(char** argv) {
  return {.url = argv[3],
          .sha256 = argv[4],
          .tamanho = std::stoull(argv[5]),
          .raiz = "ArcaneMP",
          .loader = "ArcaneMPLauncher.exe"};
}

// Child modes, on the data folder argv[2]: install, check (exit 3 when problems were found) and
// repair (check, then repair: exit 0 when the client is whole).
int filho_sem_pico(const std::string& modo, char** argv);

int filho(const std::string& modo, char** argv) {
  const int saida = filho_sem_pico(modo, argv);
  anotar_pico();
  return saida;
}

int filho_sem_pico(const std::string& modo, char** argv) {
  const fs::path dados = argv[2];
  auto agent = morvala::make_http_agent({.trust = {std::string(morvala::test::test_ca_pem())}});
  if (modo == "--instalar") {
    const auto feito =
        morvala::instalar(morvala::Instalacao{.dados = dados,
                                              .pacote = pacote_de(argv),
                                              .agent = *agent,
                                              .clock = morvala::system_clock(),
                                              .emit = {},
                                              .cancel = {},
                                              .user_agent = "MorvalaLauncher-bench"});
    if (!feito) std::fprintf(stderr, "install: %s\n", feito.error().c_str());
    return feito ? 0 : 1;
  }
  const auto registro = morvala::carregar_registro(dados);
  if (!registro) return 1;
  const auto resultado =
      morvala::verificar(morvala::Verificacao{.cliente = dados / "client",
                                              .registro = *registro,
                                              .nao_julgar = {"ArcaneMP_launcher.json"},
                                              .clock = morvala::system_clock(),
                                              .emit = {},
                                              .cancel = {}});
  if (!resultado) return 1;
  if (modo == "--verificar") return resultado->problemas.empty() ? 0 : 3;
  const auto trechos = morvala::planejar_reparo(*registro, resultado->problemas);
  const auto reparado = morvala::reparar(morvala::Reparo{.dados = dados,
                                                         .cliente = dados / "client",
                                                         .pacote = pacote_de(argv),
                                                         .agent = *agent,
                                                         .clock = morvala::system_clock(),
                                                         .emit = {},
                                                         .cancel = {},
                                                         .user_agent = "MorvalaLauncher-bench"},
                                         *registro, trechos);
  if (!reparado) std::fprintf(stderr, "repair: %s\n", reparado.error().texto.c_str());
  return reparado ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]).starts_with("--")) return filho(argv[1], argv);
  std::vector<std::uint64_t> tamanhos;
  for (int i = 1; i < argc; ++i) tamanhos.push_back(std::stoull(argv[i]));
  if (tamanhos.empty()) tamanhos = {235};
  const int rodadas = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 3;
  const std::string eu = fs::canonical("/proc/self/exe").string();

  morvala::test::TempFolder area;
  morvala::test::TestServer servidor;
  for (const std::uint64_t mib : tamanhos) {
    const fs::path zip = area / "cliente.zip";
    morvala::test::escrever_zip(zip, cliente_de(mib));
    const std::string sha = morvala::test::file_sha256(zip);
    const std::uint64_t tamanho = fs::file_size(zip);
    servidor.on("GET", kCaminho, morvala::test::file_host({.file = zip}));
    const fs::path dados = area / "Morvala";
    const auto comando = [&](const char* modo) {
      return std::vector<std::string>{
          eu, modo, dados.string(), servidor.url() + kCaminho, sha, std::to_string(tamanho)};
    };
    const fs::path pico = area / "pico";
    setenv("MORVALA_BENCH_PICO", pico.c_str(), 1);
    fs::remove_all(dados);
    const Medida instalacao = rodar(comando("--instalar"));
    const long pico_instalacao = pico_do_filho(pico);
    const auto registro = morvala::carregar_registro(dados);
    if (!registro) {
      std::fprintf(stderr, "no install record\n");
      return 1;
    }

    // The damage: the 5 MiB file changed in place, three small files deleted.
    const fs::path cliente = dados / "client";
    {
      std::fstream grande(cliente / kGrande, std::ios::binary | std::ios::in | std::ios::out);
      grande.seekp(2 * kMiB);
      grande.write("estragado", 9);
    }
    const std::vector<std::string> apagados = {"bin/modulo-17.dll", "bin/modulo-18.dll",
                                               "dados/tabela-60.txt"};
    for (const auto& nome : apagados) fs::remove(cliente / nome);
    std::uint64_t comprimidos = 0;
    for (const auto& a : registro->arquivos) {
      if (a.caminho == kGrande ||
          std::find(apagados.begin(), apagados.end(), a.caminho) != apagados.end()) {
        comprimidos += a.comprimido;
      }
    }

    // The peer's list: every recorded file but the settings file, with its recorded digest.
    const fs::path lista = area / "sha256sums";
    {
      std::ofstream out(lista);
      for (const auto& a : registro->arquivos) {
        if (a.caminho != "ArcaneMP_launcher.json")
          out << a.sha256 << "  " << (cliente / a.caminho).string() << "\n";
      }
    }
    const std::vector<std::string> par = {"sha256sum", "--quiet", "-c", lista.string()};
    rodar(comando("--verificar"), true);  // the disk cache warm for both
    rodar(par, true, true);
    std::vector<double> nossos, deles;
    long pico_verificacao = 0;
    for (int r = 0; r < rodadas; ++r) {
      const auto nosso = [&] {
        const Medida m = rodar(comando("--verificar"), true);
        if (m.saida != 3) {
          std::fprintf(stderr, "the check did not find the damage (%d)\n", m.saida);
          std::exit(1);
        }
        nossos.push_back(m.segundos);
        pico_verificacao = std::max(pico_verificacao, pico_do_filho(pico));
      };
      const auto deles_ = [&] { deles.push_back(rodar(par, true, true).segundos); };
      if (r % 2 == 0) {
        nosso();
        deles_();
      } else {
        deles_();
        nosso();
      }
    }

    // The damaged client kept aside, so the repair can run again against a slower host.
    const fs::path guardado = area / "estragado";
    fs::remove_all(guardado);
    fs::copy(dados, guardado, fs::copy_options::recursive);
    servidor.clear_records();
    const Medida reparo = rodar(comando("--reparar"));
    const long pico_reparo = pico_do_filho(pico);
    std::uint64_t baixados = 0;
    for (const auto& s : servidor.streams()) baixados += s.sent;
    if (rodar(comando("--verificar"), true).saida != 0) {
      std::fprintf(stderr, "the repaired client is not whole\n");
      return 1;
    }

    // A host at about 60 MB/s (a wait of 1 ms after each 64 KiB), as a file host far away:
    // the reinstall then pays for its bytes, as it does for a player.
    servidor.on("GET", kCaminho,
                morvala::test::file_host({.file = zip, .pace = std::chrono::milliseconds(1)}));
    fs::remove_all(dados);
    fs::copy(guardado, dados, fs::copy_options::recursive);
    const Medida reparo_lento = rodar(comando("--reparar"));
    fs::remove_all(dados);
    const Medida instalacao_lenta = rodar(comando("--instalar"));
    servidor.on("GET", kCaminho, morvala::test::file_host({.file = zip}));

    const double v = mediana(nossos), s = mediana(deles);
    std::printf("client %llu MiB: zip %llu bytes, %zu files\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(tamanho),
                registro->arquivos.size());
    std::printf("check s           %8.3f  sha256sum -c s %8.3f  ratio %5.2f  (goal <= 0.70)\n", v,
                s, v / s);
    std::printf(
        "repair bytes      %10llu  damaged entries' compressed bytes %10llu  ratio %5.3f  "
        "(goal <= 1.05 x + 65536 = %llu)\n",
        static_cast<unsigned long long>(baixados), static_cast<unsigned long long>(comprimidos),
        static_cast<double>(baixados) / static_cast<double>(comprimidos),
        static_cast<unsigned long long>(comprimidos * 105 / 100 + 65536));
    std::printf("repair bytes / zip            %7.4f\n",
                static_cast<double>(baixados) / static_cast<double>(tamanho));
    std::printf(
        "repair s          %8.3f  full reinstall s %8.3f  ratio %5.3f  (goal <= 0.10; loopback)\n",
        reparo.segundos, instalacao.segundos, reparo.segundos / instalacao.segundos);
    std::printf("repair s (60 MB/s) %7.3f  full reinstall s %8.3f  ratio %5.3f  (goal <= 0.10)\n",
                reparo_lento.segundos, instalacao_lenta.segundos,
                reparo_lento.segundos / instalacao_lenta.segundos);
    std::printf(
        "peak RSS KiB      check %ld  repair %ld  install %ld  (goal <= 32768 for check and "
        "repair)\n",
        pico_verificacao, pico_reparo, pico_instalacao);
    std::fflush(stdout);
    fs::remove_all(dados);
    fs::remove_all(guardado);
    fs::remove(zip);
  }
  return 0;
}
