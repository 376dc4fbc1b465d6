// The client install against `curl` + `sha256sum` + `unzip` on the same zip from the same
// loopback TLS file host, in one run.
//
//   morvala-bench-install [MiB...]     (default: 235 60)
//
// For each size it writes a client zip of about that many MiB (about four fifths incompressible
// bytes, the rest text that deflates about four to one), serves it with ranges from a TestServer
// on 127.0.0.1 and times, ROUNDS times each (default 3, alternating who goes first):
//   launcher  the install procedure the `instalar_cliente` command runs (download into the part
//             file, SHA-256, unpacking into the staging folder, swap, marker) in a child process
//   tools     curl -o, then sha256sum, then unzip -q, one child after the other
// and reports the median wall time, the ratio launcher / tools and the peak RSS of the launcher
// child (the tools: the largest of the three), so a second size shows whether memory grows with
// the zip. Every run is checked: the installed files and the digest must be right.
//
// MORVALA_BENCH_LAUNCHER names another command for the launcher's side (words split at spaces):
// the Windows build of this program under Wine, which has the child mode only.
#ifndef _WIN32
#include "../filho.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cliente/install.h"
#include "core/clock.h"
#include "file_host.h"
#include "pattern.h"
#include "temp_folder.h"
#include "test_server.h"
#include "test_zips.h"

namespace fs = std::filesystem;
using morvala::test::EntradaZip;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr const char* kCaminho = "/arcanemp/ArcaneMP.zip";

#ifndef _WIN32  // the parent's side: the zips, the children and the figures
using morvala::bench::mediana;
using morvala::bench::Medida;
using morvala::bench::rodar;

// Text that deflates about four to one: numbered lines of hexadecimal words from the pattern.
std::string texto(std::uint64_t semente, std::uint64_t bytes) {
  std::string out;
  out.reserve(bytes + 128);
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint64_t linha = 0; out.size() < bytes; ++linha) {
    out += "linha " + std::to_string(linha) + " simbolo=";
    for (int i = 0; i < 6; ++i) {
      const auto b = static_cast<unsigned char>(
          morvala::test::pattern_byte(semente + linha * 8 + static_cast<std::uint64_t>(i)));
      out += kHex[b >> 4];
      out += kHex[b & 15];
      if ((b & 7) == 0) out += " ArcaneMP::Cliente::Sessao";
    }
    out += " ok\n";
  }
  out.resize(bytes);
  return out;
}

std::vector<EntradaZip> cliente_de(std::uint64_t mib) {
  std::vector<EntradaZip> entradas = {
      {.nome = "ArcaneMP/", .tipo = EntradaZip::Tipo::pasta},
      {.nome = "ArcaneMP/ArcaneMPLauncher.exe",
       .conteudo = morvala::test::pattern_bytes(0, 2 * kMiB)},
  };
  const std::uint64_t aleatorio = mib * kMiB * 4 / 5;
  const std::uint64_t compressivel = mib * kMiB * 4 / 5;
  constexpr std::uint64_t kArquivo = 24 * kMiB;
  for (std::uint64_t feito = 0, n = 0; feito < aleatorio; feito += kArquivo, ++n) {
    entradas.push_back({.nome = "ArcaneMP/Content/pak" + std::to_string(n) + ".bin",
                        .conteudo = morvala::test::pattern_bytes(
                            7 * kMiB * (n + 1), std::min(kArquivo, aleatorio - feito)),
                        .comprimir = false});
  }
  for (std::uint64_t feito = 0, n = 0; feito < compressivel; feito += kArquivo, ++n) {
    entradas.push_back({.nome = "ArcaneMP/dados/tabela" + std::to_string(n) + ".txt",
                        .conteudo = texto(n * 1000003, std::min(kArquivo, compressivel - feito))});
  }
  return entradas;
}

#endif

// Child mode: the install procedure into `dados`.
int instalar_filho(char** argv) {
  auto agent = morvala::make_http_agent({.trust = {std::string(morvala::test::test_ca_pem())}});
  std::uint64_t eventos = 0;
  const auto resultado = morvala::instalar(morvala::Instalacao{
      .dados = argv[6],
      .pacote = {.url = argv[2],
                 .sha256 = argv[3],
                 .tamanho = std::stoull(argv[4]),
                 .raiz = "ArcaneMP",
                 .loader = argv[5]},
      .agent = *agent,
      .clock = morvala::system_clock(),
      .emit = [&](const std::string&, const morvala::json&) { ++eventos; },
      .cancel = {},
      .user_agent = "MorvalaLauncher-bench/0.5.4",
  });
  if (!resultado) {
    std::fprintf(stderr, "install: %s\n", resultado.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "install: %llu events\n", static_cast<unsigned long long>(eventos));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--instalar") return instalar_filho(argv);
#ifdef _WIN32
  std::fprintf(stderr, "uso: %s --instalar <url> <sha256> <bytes> <loader> <pasta>\n", argv[0]);
  return 2;
#else
  std::vector<std::uint64_t> tamanhos;
  for (int i = 1; i < argc; ++i) tamanhos.push_back(std::stoull(argv[i]));
  if (tamanhos.empty()) tamanhos = {235, 60};
  const int rodadas = std::getenv("ROUNDS") ? std::atoi(std::getenv("ROUNDS")) : 3;
  std::vector<std::string> lancador = {fs::canonical("/proc/self/exe").string()};
  if (const char* outro = std::getenv("MORVALA_BENCH_LAUNCHER"); outro && *outro) {
    lancador.clear();
    std::string palavras = outro;
    for (std::size_t i = 0; i < palavras.size();) {
      const std::size_t fim = std::min(palavras.find(' ', i), palavras.size());
      if (fim > i) lancador.push_back(palavras.substr(i, fim - i));
      i = fim + 1;
    }
    std::printf("launcher: %s\n", outro);
  }

  morvala::test::TempFolder area;
  const fs::path ca = area / "ca.pem";
  morvala::test::write_file(ca, morvala::test::test_ca_pem());
  morvala::test::TestServer servidor;

  std::printf("%8s %10s %12s %12s %7s %14s %14s\n", "zip MiB", "bytes", "launcher s", "tools s",
              "ratio", "launcher RSS", "tools RSS");
  for (const std::uint64_t mib : tamanhos) {
    const fs::path zip = area / ("cliente-" + std::to_string(mib) + ".zip");
    morvala::test::escrever_zip(zip, cliente_de(mib));
    const std::string sha = morvala::test::file_sha256(zip);
    const std::uint64_t tamanho = fs::file_size(zip);
    servidor.on("GET", kCaminho, morvala::test::file_host({.file = zip}));
    const std::string url = servidor.url() + kCaminho;

    std::vector<double> nossos, deles;
    long pico_nosso = 0, pico_deles = 0;
    for (int r = 0; r < rodadas; ++r) {
      const fs::path dados = area / "Morvala";
      const fs::path ferramentas = area / "ferramentas";
      const auto launcher = [&] {
        fs::remove_all(dados);
        std::vector<std::string> comando = lancador;
        comando.insert(comando.end(), {"--instalar", url, sha, std::to_string(tamanho),
                                       "ArcaneMPLauncher.exe", dados.string()});
        const Medida m = rodar(comando);
        if (morvala::test::read_file(dados / "client" / ".morvala-zip") != sha) {
          std::fprintf(stderr, "launcher: no marker\n");
          std::exit(1);
        }
        nossos.push_back(m.segundos);
        pico_nosso = std::max(pico_nosso, m.pico_kib);
      };
      const auto tools = [&] {
        fs::remove_all(ferramentas);
        fs::create_directories(ferramentas);
        const std::string baixado = (ferramentas / "cliente.zip").string();
        const Medida a =
            rodar({"curl", "-sS", "--fail", "--cacert", ca.string(), "-o", baixado, url});
        const Medida b = rodar({"sha256sum", "--quiet", "--check", "--status",
                                (area / ("sha-" + std::to_string(mib))).string()});
        const Medida c = rodar({"unzip", "-q", baixado, "-d", (ferramentas / "out").string()});
        deles.push_back(a.segundos + b.segundos + c.segundos);
        pico_deles = std::max({pico_deles, a.pico_kib, b.pico_kib, c.pico_kib});
      };
      morvala::test::write_file(area / ("sha-" + std::to_string(mib)),
                                sha + "  " + (ferramentas / "cliente.zip").string() + "\n");
      if (r % 2 == 0) {
        launcher();
        tools();
      } else {
        tools();
        launcher();
      }
    }
    const double nosso = mediana(nossos), delas = mediana(deles);
    std::printf("%8llu %10llu %12.2f %12.2f %7.2f %11ld KiB %11ld KiB\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(tamanho),
                nosso, delas, nosso / delas, pico_nosso, pico_deles);
    std::fflush(stdout);
    fs::remove(zip);
  }
  return 0;
#endif
}
