// The name of an entry in the client zip, as libzip hands it over (a C string), against a top
// folder: the input is the top folder, a NUL byte and the name. An accepted destination stays
// inside the staging folder: plain names only, none empty, ".", ".." or holding a separator or a
// drive colon, and lexically normalised under the staging folder it is still there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "cliente/zip_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string_view raiz = input.substr(0, cut);
  std::string_view nome = input.substr(cut + 1);
  nome = nome.substr(0, nome.find('\0'));

  const auto destino = morvala::destino_da_entrada(nome, raiz);
  if (!destino) {
    if (destino.error() != "Caminho inválido no zip: " + std::string(nome)) __builtin_trap();
    return 0;
  }
  using Tipo = morvala::DestinoEntrada::Tipo;
  if (destino->tipo == Tipo::ignorar) {
    if (!destino->partes.empty() || !destino->relativo.empty()) __builtin_trap();
    return 0;
  }
  if (destino->partes.empty()) __builtin_trap();
  const bool pasta = nome.ends_with('/') || nome.ends_with('\\');
  if ((destino->tipo == Tipo::pasta) != pasta) __builtin_trap();
  if (nome.starts_with('/') || nome.starts_with('\\')) __builtin_trap();  // absolute

  std::string relativo;
  const std::filesystem::path staging = "/staging";
  std::filesystem::path alvo = staging;
  for (const std::string& parte : destino->partes) {
    if (parte.empty() || parte == "." || parte == ".." ||
        parte.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
      __builtin_trap();
    }
    if (!relativo.empty()) relativo += '/';
    relativo += parte;
    alvo /= parte;
  }
  if (relativo != destino->relativo) __builtin_trap();
  const auto normal = alvo.lexically_normal();
  const auto below = normal.lexically_relative(staging);
  if (below.empty() || *below.begin() == "..") __builtin_trap();
  if (std::distance(below.begin(), below.end()) !=
      static_cast<std::ptrdiff_t>(destino->partes.size())) {
    __builtin_trap();
  }
  return 0;
}
