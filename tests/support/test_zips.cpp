#include "test_zips.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace morvala::test {

namespace {

std::uint32_t crc32(std::string_view bytes) {
  static const auto tabela = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char b : bytes) c = tabela[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void le16(std::string& saida, std::uint32_t v) {
  saida += static_cast<char>(v & 0xFF);
  saida += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& saida, std::uint32_t v) {
  le16(saida, v & 0xFFFF);
  le16(saida, v >> 16);
}
void por32(std::string& bytes, std::size_t at, std::uint32_t v) {
  std::string campo;
  le32(campo, v);
  bytes.replace(at, 4, campo);
}

struct Registro {
  std::string nome;
  std::uint32_t crc = 0;
  std::uint32_t tamanho = 0;
  std::uint32_t cabecalho = 0;
};

// The local record (header and data) of entries[i] placed at `onde`, wrapping the next ones
// while `envolve` asks; the central records of all of them go to `registros` in order.
std::string registro_local(const std::vector<EntradaCrua>& entradas, std::size_t& i,
                           std::uint32_t onde, std::vector<Registro>& registros) {
  const EntradaCrua& entrada = entradas.at(i);
  const std::size_t meu = registros.size();
  registros.push_back({.nome = entrada.nome, .cabecalho = onde});
  std::string dados;
  if (entrada.envolve) {
    ++i;
    dados = registro_local(entradas, i, onde + 30 + static_cast<std::uint32_t>(entrada.nome.size()),
                           registros);
  }
  dados += entrada.conteudo;
  registros[meu].crc = crc32(dados);
  registros[meu].tamanho = static_cast<std::uint32_t>(dados.size());
  std::string saida;
  le32(saida, 0x04034b50);
  le16(saida, 20);  // version needed
  le16(saida, 0);   // flags
  le16(saida, 0);   // stored
  le32(saida, 0);   // time and date
  le32(saida, registros[meu].crc);
  le32(saida, registros[meu].tamanho);
  le32(saida, registros[meu].tamanho);
  le16(saida, static_cast<std::uint32_t>(entrada.nome.size()));
  le16(saida, 0);
  return saida + entrada.nome + dados;
}

}  // namespace

std::string zip_cru(const std::vector<EntradaCrua>& entradas) {
  std::string zip;
  std::vector<Registro> registros;
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    zip += registro_local(entradas, i, static_cast<std::uint32_t>(zip.size()), registros);
  }
  const auto inicio = static_cast<std::uint32_t>(zip.size());
  for (const Registro& r : registros) {
    le32(zip, 0x02014b50);
    le16(zip, 20);  // made by
    le16(zip, 20);  // needed
    le16(zip, 0);
    le16(zip, 0);
    le32(zip, 0);
    le32(zip, r.crc);
    le32(zip, r.tamanho);
    le32(zip, r.tamanho);
    le16(zip, static_cast<std::uint32_t>(r.nome.size()));
    le16(zip, 0);  // extra
    le16(zip, 0);  // comment
    le16(zip, 0);  // disk
    le16(zip, 0);  // internal attributes
    le32(zip, 0);  // external attributes
    le32(zip, r.cabecalho);
    zip += r.nome;
  }
  const auto tamanho = static_cast<std::uint32_t>(zip.size()) - inicio;
  le32(zip, 0x06054b50);
  le16(zip, 0);
  le16(zip, 0);
  le16(zip, static_cast<std::uint32_t>(registros.size()));
  le16(zip, static_cast<std::uint32_t>(registros.size()));
  le32(zip, tamanho);
  le32(zip, inicio);
  le16(zip, 0);
  return zip;
}

void declarar_tamanho(std::string& bytes, const std::string& nome, std::uint32_t tamanho) {
  const auto le16_em = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  int trocados = 0;
  for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
    const bool local = bytes.compare(at, 4, "PK\x03\x04") == 0;
    const bool central = bytes.compare(at, 4, "PK\x01\x02") == 0;
    if (!local && !central) continue;
    const std::size_t nome_em = at + (local ? 30 : 46);
    const std::size_t n = le16_em(at + (local ? 26 : 28));
    if (n != nome.size() || bytes.compare(nome_em, n, nome) != 0) continue;
    por32(bytes, at + (local ? 22 : 24), tamanho);
    ++trocados;
  }
  if (trocados != 2) throw std::runtime_error("declarar_tamanho: " + nome);
}

void escrever_zip(const std::filesystem::path& destino, const std::vector<EntradaZip>& entradas) {
  std::filesystem::create_directories(destino.parent_path());
  int codigo = 0;
  const std::u8string nome = destino.u8string();
  zip_t* zip =
      zip_open(reinterpret_cast<const char*>(nome.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &codigo);
  if (!zip) throw std::runtime_error("zip_open " + std::to_string(codigo));
  const auto falhou = [&](const std::string& passo) {
    const std::string texto = passo + ": " + zip_strerror(zip);
    zip_discard(zip);
    throw std::runtime_error(texto);
  };
  for (const EntradaZip& entrada : entradas) {
    zip_source_t* fonte =
        zip_source_buffer(zip, entrada.conteudo.data(), entrada.conteudo.size(), 0);
    if (!fonte) falhou("zip_source_buffer");
    const zip_int64_t indice = zip_file_add(zip, entrada.nome.c_str(), fonte, ZIP_FL_ENC_UTF_8);
    if (indice < 0) {
      zip_source_free(fonte);
      falhou("zip_file_add " + entrada.nome);
    }
    const auto i = static_cast<zip_uint64_t>(indice);
    zip_set_file_compression(zip, i, entrada.comprimir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    std::uint32_t tipo = 0100000;  // regular file
    if (entrada.tipo == EntradaZip::Tipo::pasta) tipo = 0040000;
    if (entrada.tipo == EntradaZip::Tipo::link) tipo = 0120000;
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
