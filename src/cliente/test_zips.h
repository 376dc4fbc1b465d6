#pragma once
// Zips made by the tests: any names (hostile ones too, libzip writes them as given), folders,
// symbolic-link entries and Unix modes, stored or deflated.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace morvala::test {

struct EntradaZip {
  enum class Tipo { arquivo, pasta, link };
  std::string nome;      // written exactly as given
  std::string conteudo;  // a link's content is its target text
  Tipo tipo = Tipo::arquivo;
  std::optional<std::uint32_t> modo;  // Unix permission bits to record; none: no Unix attributes
  bool comprimir = true;
};

// Writes a zip holding `entradas` in this order; throws when libzip refuses.
void escrever_zip(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas);

// Every entry under the temporary folder `raiz`, as paths relative to it with "/" after
// folders, sorted; symbolic links end in " -> link".
std::vector<std::string> listar(const std::filesystem::path& raiz);

}  // namespace morvala::test
