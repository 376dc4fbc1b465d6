#pragma once
// The game link and the loader start.
//
// The link "{esquema}://{endereço}:{porta}?[password={senha}&]ticket={ingresso}" is the only
// place the entry ticket is ever written; the loader gets it as its one argument and in the
// variable MafiaHubLaunchURL, and runs in the client folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/processes.h"

namespace morvala::jogo {

// The game link; the password and the ticket percent-encoded, the password first and only when
// it is not empty.
std::string montar_link(std::string_view esquema, std::string_view endereco, std::uint16_t porta,
                        std::string_view senha, std::string_view ingresso);

// Starts `loader` from `pasta_do_cliente` with the link; the error is the message for the player,
// "Não foi possível abrir o {loader}: {the system's text}".
std::expected<ChildProcess, std::string> iniciar_loader(
    const std::filesystem::path& pasta_do_cliente, std::string_view loader,
    const std::string& link);

// The name of the first process that is the loader or the game (whole names, ASCII letters
// compared without case), as the system reports it.
std::optional<std::string> jogo_em_execucao(std::span<const ProcessEntry> processos,
                                            std::string_view loader);

}  // namespace morvala::jogo
