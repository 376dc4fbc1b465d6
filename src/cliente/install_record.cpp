/*
 * Keeps the list of installed files as JSON in the data folder and reads it back. Writing checks
 * nothing, while reading verifies the version, the digests, the paths and each entry's place in
 * the zip, and refuses the whole record at the first fault, so a caller gets a complete record or
 * none. `texto_do_registro` and `ler_registro` must agree on every key name and on the version
 * number.
 */
#include "cliente/install_record.h"

#include <optional>
#include <unordered_set>

#include "cliente/zip_layout.h"
#include "cliente/zip_names.h"
#include "core/json.h"
#include "platform/files.h"

namespace morvala {

namespace {

// Written into each record and the one value `ler_registro` accepts; raising it makes records
// already on disk load as absent.
constexpr int kVersao = 1;
// A client of many thousand files stays far below this.
constexpr std::size_t kMaiorRegistro = 64 * 1024 * 1024;

// Upper-case digits are refused: `extrair_zip` records digests in lower case, and one spelling
// lets them be compared as plain text.
bool hex64(std::string_view texto) {
  if (texto.size() != 64) return false;
  for (const char c : texto) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool caminho_valido(std::string_view caminho) {
  if (caminho.empty() || caminho.size() > 4096) return false;
  // The length 3 is given because the last character searched for is a NUL; without it the view
  // would end there and a path holding a NUL would pass.
  if (caminho.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  // An empty name comes from a leading, trailing or doubled slash, so "/a", "a/" and "a//b" are
  // refused, as is "a/../b", which would climb out of its folder.
  for (const std::string_view nome : nomes_do_caminho(caminho)) {
    if (nome.empty() || nome == "." || nome == "..") return false;
  }
  return true;
}

// Gives nothing for a missing key, a negative number, a fraction or a number in quotes, so the
// callers need to test only for presence.
std::optional<std::uint64_t> numero(const json& objeto, const char* nome) {
  const auto it = objeto.find(nome);
  if (it == objeto.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> texto(const json& objeto, const char* nome) {
  const auto it = objeto.find(nome);
  if (it == objeto.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Splits at each slash and keeps empty names, which `caminho_valido` relies on: "a//b" gives "a",
// "" and "b", and an empty path gives one empty name. The results are views into `caminho` and are
// valid only as long as its text is.
std::vector<std::string_view> nomes_do_caminho(std::string_view caminho) {
  std::vector<std::string_view> nomes;
  for (std::size_t inicio = 0;;) {
    const std::size_t fim = caminho.find('/', inicio);
    if (fim == std::string_view::npos) {
      nomes.push_back(caminho.substr(inicio));
      return nomes;
    }
    nomes.push_back(caminho.substr(inicio, fim - inicio));
    inicio = fim + 1;
  }
}

// Beside the client folder, not inside it, so swapping the folders does not carry the record along
// and `instalar` writes it separately.
std::filesystem::path arquivo_do_registro(const std::filesystem::path& dados) {
  return dados / "client.arquivos.json";
}

std::string texto_do_registro(const RegistroDaInstalacao& registro) {
  const json zip{{"sha256", registro.zip_sha256}, {"tamanho", registro.zip_tamanho}};
  // One file a line keeps the record readable by a person looking into the data folder.
  std::string saida =
      "{\"versao\":" + std::to_string(kVersao) + ",\"zip\":" + dump_json(zip) + ",\"arquivos\":[";
  for (std::size_t i = 0; i < registro.arquivos.size(); ++i) {
    const ArquivoInstalado& a = registro.arquivos[i];
    // The separator goes before each item, so no comma follows the last one, which JSON would not
    // allow.
    saida += i == 0 ? "\n" : ",\n";
    saida += dump_json(json{{"caminho", a.caminho},
                            {"tamanho", a.tamanho},
                            {"sha256", a.sha256},
                            {"cabecalho", a.cabecalho},
                            {"dados", a.dados},
                            {"comprimido", a.comprimido},
                            {"metodo", a.metodo},
                            {"crc32", a.crc32}});
  }
  saida += "\n]}\n";
  return saida;
}

std::expected<RegistroDaInstalacao, std::string> ler_registro(std::string_view conteudo) {
  const auto recusa = [](std::string porque) { return std::unexpected(std::move(porque)); };
  const auto documento = parse_json(conteudo);
  if (!documento || !documento->is_object()) return recusa("não é um objeto JSON");
  // A missing or non-numeric version gives an empty optional, which equals no number, so it is
  // refused here as well.
  if (numero(*documento, "versao") != std::uint64_t{kVersao}) return recusa("versão desconhecida");
  const auto zip = documento->find("zip");
  if (zip == documento->end() || !zip->is_object()) return recusa("sem zip");
  RegistroDaInstalacao registro;
  const auto digest = texto(*zip, "sha256");
  const auto tamanho = numero(*zip, "tamanho");
  if (!digest || !hex64(*digest) || !tamanho) return recusa("zip inválido");
  registro.zip_sha256 = *digest;
  registro.zip_tamanho = *tamanho;

  const auto arquivos = documento->find("arquivos");
  if (arquivos == documento->end() || !arquivos->is_array()) return recusa("sem arquivos");
  std::unordered_set<std::string> vistos;
  registro.arquivos.reserve(arquivos->size());
  for (const json& item : *arquivos) {
    if (!item.is_object()) return recusa("arquivo inválido");
    ArquivoInstalado a;
    const auto caminho = texto(item, "caminho");
    const auto sha = texto(item, "sha256");
    const auto tam = numero(item, "tamanho");
    const auto cabecalho = numero(item, "cabecalho");
    const auto dados = numero(item, "dados");
    const auto comprimido = numero(item, "comprimido");
    const auto metodo = numero(item, "metodo");
    const auto crc = numero(item, "crc32");
    if (!caminho || !sha || !tam || !cabecalho || !dados || !comprimido || !metodo || !crc) {
      return recusa("arquivo incompleto");
    }
    if (!caminho_valido(*caminho)) return recusa("caminho inválido");
    // Paths are compared folded, as `extrair_zip` does when it records them, so a path that entry
    // repeated in the zip appears once and passes.
    if (!vistos.insert(dobrar_caixa(*caminho)).second) return recusa("caminho repetido");
    if (!hex64(*sha)) return recusa("sha256 inválido");
    // Must precede the casts to 16 and 32 bits below, which would silently cut a larger value down
    // to a different one.
    if (*metodo > 0xffff || *crc > 0xffffffff) return recusa("entrada inválida");
    // The entry's local header, then its data, inside the zip; no sum can wrap.
    if (registro.zip_tamanho < kTamanhoLocal || *cabecalho > registro.zip_tamanho - kTamanhoLocal ||
        *dados < *cabecalho + kTamanhoLocal || *dados > registro.zip_tamanho ||
        *comprimido > registro.zip_tamanho - *dados) {
      return recusa("entrada fora do zip");
    }
    a.caminho = *caminho;
    a.tamanho = *tam;
    a.sha256 = *sha;
    a.cabecalho = *cabecalho;
    a.dados = *dados;
    a.comprimido = *comprimido;
    a.metodo = static_cast<std::uint16_t>(*metodo);
    a.crc32 = static_cast<std::uint32_t>(*crc);
    registro.arquivos.push_back(std::move(a));
  }
  return registro;
}

std::expected<void, std::string> gravar_registro(const std::filesystem::path& dados,
                                                 const RegistroDaInstalacao& registro) {
  return replace_file(arquivo_do_registro(dados), texto_do_registro(registro));
}

// A record that cannot be read and one that `ler_registro` refuses give the same empty result, and
// the reason is dropped; the caller learns only that there is no usable record.
std::optional<RegistroDaInstalacao> carregar_registro(const std::filesystem::path& dados) {
  const auto conteudo = read_own_file(arquivo_do_registro(dados), kMaiorRegistro);
  if (!conteudo) return std::nullopt;
  auto registro = ler_registro(*conteudo);
  if (!registro) return std::nullopt;
  return std::move(*registro);
}

}  // namespace morvala
