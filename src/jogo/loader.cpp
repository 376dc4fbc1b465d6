/*
 * Builds the link that carries a server's address and ticket, starts the loader with it, and tells
 * from a process list whether the loader or the game is already running.
 */
#include "jogo/loader.h"

#include "core/text.h"
#include "jogo/deteccao.h"
#include "jogo/texto.h"

namespace morvala::jogo {

std::string montar_link(std::string_view esquema, std::string_view endereco, std::uint16_t porta,
                        std::string_view senha, std::string_view ingresso) {
  std::string consulta;
  // An empty password is left out altogether: without one the link ends in "?ticket=abc", with "s"
  // in "?password=s&ticket=abc".
  if (!senha.empty()) consulta = "password=" + percent_encode(senha) + "&";
  consulta += "ticket=" + percent_encode(ingresso);
  return std::string(esquema) + "://" + std::string(endereco) + ":" + std::to_string(porta) + "?" +
         consulta;
}

std::expected<ChildProcess, std::string> iniciar_loader(
    const std::filesystem::path& pasta_do_cliente, std::string_view loader,
    const std::string& link) {
  const std::filesystem::path programa = pasta_do_cliente / path_from_utf8(loader);
  // The link is passed twice, as the argument after the program's own path and in an environment
  // variable.
  auto processo = start_process(SpawnRequest{
      .program = programa,
      .arguments = {utf8_of_path(programa), link},
      .working_folder = pasta_do_cliente,
      .added_env = {{"MafiaHubLaunchURL", link}},
  });
  if (!processo) {
    return std::unexpected("Não foi possível abrir o " + std::string(loader) + ": " +
                           processo.error());
  }
  // The explicit move is needed because *processo is an lvalue and would otherwise be copied.
  return std::move(*processo);
}

std::optional<std::string> jogo_em_execucao(std::span<const ProcessEntry> processos,
                                            std::string_view loader) {
  for (const ProcessEntry& processo : processos) {
    if (iguais_sem_caixa(processo.name, loader) ||
        iguais_sem_caixa(processo.name, kExecutavelDoJogo)) {
      // Gives the name as the process list spells it.
      return processo.name;
    }
  }
  return std::nullopt;
}

}  // namespace morvala::jogo
