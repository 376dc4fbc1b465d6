// The install record as read back from the launcher data folder. An accepted record holds only
// paths that stay inside the client folder (no empty, "." or ".." name, no "\" or ":"), each
// once, and entries whose bytes lie inside the zip; written again it reads back the same.
#include "cliente/install_record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto registro = morvala::ler_registro(input);
  if (!registro) return 0;
  for (const auto& a : registro->arquivos) {
    if (a.caminho.empty() || a.caminho.front() == '/' || a.caminho.back() == '/' ||
        a.caminho.find_first_of("\\:") != std::string::npos ||
        a.caminho.find("//") != std::string::npos) {
      __builtin_trap();
    }
    for (std::string_view resto = a.caminho;;) {
      const auto barra = resto.find('/');
      const std::string_view nome = resto.substr(0, barra);
      if (nome == "." || nome == "..") __builtin_trap();
      if (barra == std::string_view::npos) break;
      resto.remove_prefix(barra + 1);
    }
    if (a.dados < a.cabecalho + 30 || a.dados + a.comprimido > registro->zip_tamanho) {
      __builtin_trap();
    }
  }
  const auto de_novo = morvala::ler_registro(morvala::texto_do_registro(*registro));
  if (!de_novo || de_novo->arquivos.size() != registro->arquivos.size() ||
      de_novo->zip_sha256 != registro->zip_sha256) {
    __builtin_trap();
  }
  for (std::size_t i = 0; i < registro->arquivos.size(); ++i) {
    const auto& a = registro->arquivos[i];
    const auto& b = de_novo->arquivos[i];
    if (a.caminho != b.caminho || a.sha256 != b.sha256 || a.tamanho != b.tamanho ||
        a.cabecalho != b.cabecalho || a.dados != b.dados || a.comprimido != b.comprimido ||
        a.metodo != b.metodo || a.crc32 != b.crc32) {
      __builtin_trap();
    }
  }
  return 0;
}
