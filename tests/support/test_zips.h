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

// A zip written byte by byte, in the layouts libzip will not write. Entries are stored
// (uncompressed) with their true CRC and sizes. An entry with `envolve` holds the next entry's
// whole local record (header and data) at the start of its own data, so the two entries share
// those bytes while every local header still agrees with its central record; the next entry's
// record is then written only there.
struct EntradaCrua {
  std::string nome;
  std::string conteudo;
  bool envolve = false;
};
std::string zip_cru(const std::vector<EntradaCrua>& entradas);

// Changes the uncompressed size that both the local header and the central record of the
// entry `nome` declare in the zip `bytes`; throws when the entry is not found.
void declarar_tamanho(std::string& bytes, const std::string& nome, std::uint32_t tamanho);

// Every entry under the temporary folder `raiz`, as paths relative to it with "/" after
// folders, sorted; symbolic links end in " -> link".
std::vector<std::string> listar(const std::filesystem::path& raiz);

}  // namespace morvala::test
