// Where a zip's entries lie, read from its central directory and local headers: accepted spans
// lie inside the archive, before its central directory, and share no byte.
#include "cliente/zip_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto trechos = morvala::trechos_do_zip(
      bytes.size(), [&](std::uint64_t posicao, std::size_t n) -> std::optional<std::string> {
        if (posicao > bytes.size() || n > bytes.size() - posicao) return std::nullopt;
        return bytes.substr(posicao, n);
      });
  if (!trechos) {
    if (trechos.error() != "Entries overlap" && trechos.error() != "Zip archive inconsistent") {
      __builtin_trap();
    }
    return 0;
  }
  std::vector<morvala::TrechoEntrada> ordem = *trechos;
  std::sort(ordem.begin(), ordem.end(),
            [](const auto& a, const auto& b) { return a.cabecalho < b.cabecalho; });
  for (std::size_t i = 0; i < ordem.size(); ++i) {
    if (ordem[i].fim > bytes.size() || ordem[i].cabecalho + 30 > ordem[i].fim) __builtin_trap();
    if (i > 0 && ordem[i].cabecalho < ordem[i - 1].fim) __builtin_trap();
  }
  return 0;
}
