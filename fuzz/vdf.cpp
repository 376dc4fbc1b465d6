// Steam's library list and app manifests (VDF/ACF text) as the game search reads them. With a NUL
// byte in the input, the part before it is the key asked for; otherwise the two keys the search
// asks for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jogo/deteccao.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto cut = input.find('\0'); cut != std::string_view::npos) {
    (void)morvala::jogo::ler_vdf(input.substr(cut + 1), input.substr(0, cut));
    return 0;
  }
  for (const std::string_view chave : {"path", "installdir"}) {
    for (const auto& valor : morvala::jogo::ler_vdf(input, chave)) {
      if (valor.size() > input.size()) __builtin_trap();
    }
  }
  return 0;
}
