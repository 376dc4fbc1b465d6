/*
 * Corrects the client's JSON settings, removes a provider line from the game's ini, and answers
 * the game folder. The settings are read into one JSON object, changed in memory and written back
 * once, only when a member changed. The ini step follows whatever became of the settings, and
 * write results are discarded, so the answer does not depend on them.
 */
#include "jogo/preparo.h"

#include "core/json.h"
#include "core/text.h"
#include "jogo/deteccao.h"
#include "jogo/texto.h"
#include "platform/files.h"

namespace morvala::jogo {

namespace {

constexpr std::string_view kGeradorDeQuadros = "r.chosenframegenprovider=";

// The client's settings object, or a fresh one when the file holds none.
json ler_configuracao(const std::filesystem::path& arquivo) {
  if (const auto bytes = ler_texto(arquivo)) {
    // Text that is not JSON, or JSON that is not an object such as `[]`, falls through to the
    // fresh object. That one has no `mod_dll_name`, so `preparar_jogo` then replaces the file's
    // old content.
    if (auto value = parse_json(*bytes); value && value->is_object()) return std::move(*value);
  }
  return json{{"game_executable_name", kExecutavelDoJogo}};
}

// Compact, every object's members in ascending byte order of their keys.
std::string em_ordem(const json& value) {
  // The copy into `nlohmann::json` does the sorting, and `replace` keeps invalid UTF-8 from making
  // `dump` throw.
  return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string barras_normais(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

}  // namespace

std::optional<std::string> sem_gerador_de_quadros(std::string_view ini) {
  const std::string_view fim_de_linha = ini.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out;
  bool tirou = false;
  bool primeira = true;
  for (const std::string_view linha : linhas(ini)) {
    const std::string_view inicio = aparar_inicio(linha);
    // Indented lines match too; a line shorter than the key cannot, since the lengths differ.
    // "a\nr.ChosenFrameGenProvider=x\nb\n" becomes "a\nb\n".
    if (iguais_sem_caixa(inicio.substr(0, kGeradorDeQuadros.size()), kGeradorDeQuadros)) {
      tirou = true;
      continue;
    }
    if (!primeira) out += fim_de_linha;
    out += linha;
    primeira = false;
  }
  if (!tirou) return std::nullopt;
  if (ini.ends_with('\n')) out += fim_de_linha;
  return out;
}

std::filesystem::path arquivo_de_configuracao_do_jogo(const std::filesystem::path& local_app_data) {
  return local_app_data / "Hogwarts Legacy" / "ArcaneMP" / "Saved" / "Config" / "WindowsNoEditor" /
         "GameUserSettings.ini";
}

std::optional<std::string> preparar_jogo(const Ambiente& ambiente,
                                         const std::filesystem::path& pasta_do_cliente) {
  const std::filesystem::path arquivo = pasta_do_cliente / kConfiguracaoDoCliente;
  json configuracao = ler_configuracao(arquivo);
  bool mudou = false;

  const auto dll = configuracao.find("mod_dll_name");
  const bool dll_existe =
      dll != configuracao.end() && dll->is_string() &&
      !dll->get_ref<const std::string&>().empty() &&
      arquivo_comum(pasta_do_cliente / path_from_utf8(dll->get_ref<const std::string&>()));
  if (!dll_existe) {
    configuracao["mod_dll_name"] = ambiente.cliente.dll;
    mudou = true;
  }

  std::optional<std::string> pasta_do_jogo;
  // Looked up only after the possible insertion above, which may invalidate iterators into the
  // object.
  const auto atual = configuracao.find("game_path");
  if (atual != configuracao.end() && atual->is_string() &&
      achar_executavel(path_from_utf8(atual->get_ref<const std::string&>()))) {
    pasta_do_jogo = atual->get<std::string>();
  } else if (auto candidato = detectar_jogo(ambiente)) {
    // The file gets forward slashes while the answer keeps the detected spelling. `barras_normais`
    // works on a copy, so `caminho` is still whole when it is moved below.
    configuracao["game_path"] = barras_normais(candidato->caminho);
    configuracao["game_path_manual"] = true;
    mudou = true;
    pasta_do_jogo = std::move(candidato->caminho);
  }

  if (mudou) (void)replace_file(arquivo, em_ordem(configuracao));

  if (const auto local = ambiente.env("LOCALAPPDATA")) {
    const std::filesystem::path ini = arquivo_de_configuracao_do_jogo(path_from_utf8(*local));
    if (const auto bytes = ler_texto(ini)) {
      if (const auto novo = sem_gerador_de_quadros(*bytes)) (void)replace_file(ini, *novo);
    }
  }
  return pasta_do_jogo;
}

}  // namespace morvala::jogo
