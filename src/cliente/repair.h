#pragma once
// `reparar`: fetches the damaged files of an installed client again, out of the same zip the
// install came from, without downloading the rest of it.
//
// The damaged files' entries are asked for with HTTP Range requests (entries whose bytes lie
// close together, at most kFolgaDeJuncao apart, in one range), so what travels is their local
// headers and compressed data, plus the small gaps between neighbours. Each entry's local
// header must agree with the record (signature, method, where its data starts); its data is
// inflated into a temporary file in the data folder's "download" folder, and only when the
// result has the recorded size, CRC-32 and SHA-256 is it renamed over the damaged file (a folder,
// link or file standing where a folder of its path should be is removed first). So at every
// moment each client file is the old one or the right new one. A host that answers 200 (it
// ignores ranges) or bytes that disagree with the record (the zip behind the address changed)
// stop the repair before it touches anything more, with a failure that offers the full install.
// Drops are resumed like the install's download (transferencia.h), from the byte they stopped
// at. "instalacao" {fase "reparando", feito, total} counts the bytes fetched: at the start, at
// most every 200 ms and at the end. The cancel token is read after every piece; blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "cliente/install.h"
#include "cliente/install_record.h"
#include "cliente/verify.h"
#include "core/clock.h"
#include "core/events.h"
#include "platform/http_agent.h"

namespace morvala {

// The largest gap between two entries that is fetched rather than asked for apart.
inline constexpr std::uint64_t kFolgaDeJuncao = 16 * 1024;

// One range of the zip, [inicio, fim), holding the entries of some damaged files.
struct TrechoDoReparo {
  std::uint64_t inicio = 0;
  std::uint64_t fim = 0;
  std::vector<std::size_t> arquivos;  // into the record's files, in the zip's order
};

// The ranges that bring every file of `problemas` back, in the zip's order.
std::vector<TrechoDoReparo> planejar_reparo(const RegistroDaInstalacao& registro,
                                            const std::vector<Problema>& problemas);

// The bytes those ranges fetch.
std::uint64_t bytes_do_reparo(const std::vector<TrechoDoReparo>& trechos);

struct FalhaDoReparo {
  std::string texto;  // the player's message, or "cancelado"
  // The repair cannot work against this host (it ignores ranges, or its zip changed): only the
  // full install can mend the client.
  bool reinstalar = false;
};

struct Reparo {
  std::filesystem::path dados;    // D: the temporary files go to its "download" folder
  std::filesystem::path cliente;  // the client folder the record describes
  PacoteCliente pacote;
  HttpAgent& agent;
  Clock& clock;
  Emit emit;
  std::stop_token cancel;
  std::string user_agent;
};

std::expected<void, FalhaDoReparo> reparar(const Reparo& reparo,
                                           const RegistroDaInstalacao& registro,
                                           const std::vector<TrechoDoReparo>& trechos);

// "… Para consertar, instale o multiplayer de novo ({MB} MB).", the size of the whole zip.
std::string instalar_de_novo(std::string_view porque, std::uint64_t tamanho_do_zip);

// A size as the player reads it beside "MB": whole MiB, rounded to the nearest.
std::string megas(std::uint64_t bytes);

}  // namespace morvala
