// Packs one crash folder the way the launcher does before an upload (empacotar_crash, with the
// dumps) and writes the archive to a file, so the benchmark can time it against `zip -r` of the
// same folder and check the result. Prints the milliseconds spent packing and the archive size.
// With `--listar <raiz>`, lists the crashes under one root as the crash dialog does
// (listar_crashes) and prints how many it found.
#include "crash/crash_folders.h"
#include "crash/crash_package.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string_view>

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--listar") {
    std::printf("%zu\n", morvala::listar_crashes({argv[2]}, {}).size());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s <pasta do crash> <arquivo zip>\n", argv[0]);
    return 2;
  }
  const morvala::json relato = {{"crash", "bench"},          {"endereco", "jogo:27014"},
                                {"launcher", "bench"},       {"nota", ""},
                                {"quando", 1741194180000LL}, {"servidor", "principal"}};
  const auto start = std::chrono::steady_clock::now();
  const auto pacote = morvala::empacotar_crash(argv[1], relato, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!pacote) {
    std::fprintf(stderr, "%s\n", pacote.error().c_str());
    return 1;
  }
  std::ofstream(argv[2], std::ios::binary)
      .write(pacote->data(), static_cast<std::streamsize>(pacote->size()));
  std::printf("%lld %zu\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
              pacote->size());
  return 0;
}
