#pragma once
// The client install: download (resumed), digest check, unpacking into a staging folder and the
// swap into the launcher data folder's "client" folder, with progress events all the way.
//
// Files, D being the launcher data folder: the part file "download/ArcaneMP-{first 12 digits of
// the digest}.zip.part" (kept between runs so a pause or a failure resumes, deleted when it
// proves corrupt and after success), the staging folder "client.novo", the client folder
// "client" (whatever folder the player configured elsewhere) with the marker ".morvala-zip"
// holding the digest, and "client.velho" during the swap. Nothing outside D is touched and the
// installed client changes only through the swap. Blocking; one run at a time (the caller
// guards that). The cancel token is read before the first body read, after every piece written,
// at every digest read and before every zip entry; the swap is not interruptible.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>

#include "cliente/swap.h"
#include "core/clock.h"
#include "core/events.h"
#include "platform/disk_space.h"
#include "platform/http_agent.h"

namespace morvala {

// The published zip, as the configuration names it.
struct PacoteCliente {
  std::string url;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t tamanho = 0;
  std::string raiz;    // the zip's top folder
  std::string loader;  // the loader's file name, which the zip must hold
};

struct Instalacao {
  std::filesystem::path dados;  // D
  PacoteCliente pacote;
  HttpAgent& agent;
  Clock& clock;
  Emit emit;
  std::stop_token cancel;
  std::string user_agent;
  FreeSpace espaco_livre = system_free_space;
  Renomear renomear = renomear_do_sistema();
  // Held for the whole swap, shared with the exit so that it waits for a swap under way; taken
  // before the swap begins, and once taken a raised cancel still stops the run without a swap.
  std::timed_mutex* troca = nullptr;
};

// Runs the whole install. The failure text is the player's message, or "cancelado".
std::expected<void, std::string> instalar(const Instalacao& instalacao);

// The bytes the install needs free on D's volume, with P bytes already in the part file:
// what is left to download, two and a half zips for unpacking, and 100 MiB of margin.
std::uint64_t espaco_necessario(std::uint64_t tamanho, std::uint64_t parcial);

// The message when `livre` bytes are less than `necessario`.
std::string falta_espaco(std::uint64_t necessario, std::uint64_t livre);

std::filesystem::path arquivo_parcial(const std::filesystem::path& dados, std::string_view sha256);
// D's "download" folder, where the part file and the repair's temporary file go, made when
// missing; the failure is the player's message.
std::expected<std::filesystem::path, std::string> criar_pasta_de_download(
    const std::filesystem::path& dados);
std::filesystem::path pasta_do_cliente(const std::filesystem::path& dados);
std::filesystem::path pasta_de_preparo(const std::filesystem::path& dados);

}  // namespace morvala
