/*
 * Writes archives through libzip one entry at a time, and turns a folder tree into sorted lines of
 * text that a test can compare.
 */
#include "test_zips.h"

#include <zip.h>

#include <algorithm>
#include <stdexcept>

namespace morvala::test {

void escrever_zip(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas) {
  std::filesystem::create_directories(destino.parent_path());
  int codigo = 0;
  const std::u8string nome = destino.u8string();
  zip_t* zip =
      zip_open(reinterpret_cast<const char*>(nome.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!zip) throw std::runtime_error("zip_open " + std::to_string(codigo));
  const auto falhou = [&](const std::string& passo) {
    // The text is copied first, because zip_discard frees the archive that owns it.
    const std::string texto = passo + ": " + zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error(texto);
  };
  for (const EntradaZip& entrada : entradas) {
    // The final 0 leaves the bytes with `entradas`: libzip keeps a pointer and reads them in
    // zip_close, so they must live until then.
    zip_source_t* fonte =
        zip_source_buffer(zip, entrada.conteudo.data(), entrada.conteudo.size(), 0);
    if (!fonte) falhou("zip_source_buffer");
    const zip_int64_t indice = zip_file_add(zip, entrada.nome.c_str(), fonte, ZIP_FL_ENC_UTF_8);
    // The archive owns the source once zip_file_add succeeds; after a failure it must be freed
    // here.
    if (indice < 0) {
      zip_source_free(fonte);
      falhou("zip_file_add " + entrada.nome);
    }
    const auto i = static_cast<zip_uint64_t>(indice);
    zip_set_file_compression(zip, i, entrada.comprimir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    std::uint32_t tipo = 0100000;  // regular file
    if (entrada.tipo == EntradaZip::Tipo::pasta) tipo = 0040000;
    if (entrada.tipo == EntradaZip::Tipo::link) tipo = 0120000;
    // The Unix mode sits in the upper 16 bits: a link without a mode gives (0120000 | 0777) << 16
    // = 0xA1FF0000.
    if (entrada.modo || entrada.tipo == EntradaZip::Tipo::link) {
      const std::uint32_t bits = (tipo | entrada.modo.value_or(0777)) << 16;
      if (zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, bits) != 0) {
        falhou("zip_file_set_external_attributes");
      }
    }
  }
  if (zip_close(zip) != 0) falhou("zip_close");
}

std::vector<std::string> listar(const std::filesystem::path& raiz) {
  std::vector<std::string> nomes;
  for (auto it = std::filesystem::recursive_directory_iterator(raiz);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string nome = std::filesystem::relative(it->path(), raiz).generic_string();
    // Asked before is_directory, which follows links and would mark a link to a folder with "/".
    if (it->is_symlink()) {
      nome += " -> link";
    } else if (it->is_directory()) {
      nome += "/";
    }
    nomes.push_back(nome);
  }
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

}  // namespace morvala::test
