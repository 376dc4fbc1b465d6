#pragma once
// `baixar_zip`: brings the client zip into its part file, resuming where an earlier run stopped.
//
// With L bytes already in the part file it asks for "bytes=L-". A 206 whose range starts at L is
// appended; a 200 (the whole file) starts the part file over. A 416 (the file behind the address
// is now shorter than the part file) or a 206 whose total is not T (it changed size) drops the
// part file and asks again from byte 0 at once, once a run. 400 and above, any other status, a
// short body and a cancel end the run with the player's message (or "cancelado"), keeping every
// byte written so far for the next run. No answer, or a connection cut or stalled mid-body, is
// resumed by itself after the waits of kEsperasDeRetomada (each announced by an event with
// `nova_tentativa_em` and `sem_conexao`, each ended at once by a cancel); a 200 to a resumed
// request skips the bytes already kept, so `feito` never goes back. When the waits are spent the
// last failure's message stands. Bytes go to disk in writes of 256 KiB; "baixando" is reported when
// a transfer starts, at most every 200 ms during it (on the given clock) and at its end. Blocking.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

#include "cliente/transferencia.h"
#include "core/clock.h"
#include "core/events.h"
#include "platform/http_agent.h"

namespace morvala {

struct Transferencia {
  std::string url;            // https address of the zip
  std::uint64_t tamanho = 0;  // T: the zip's size in bytes
  std::string user_agent;
};

// Downloads into `parte`, which holds `ja_baixado` (L) bytes. Success: the part file holds T
// bytes and is closed.
std::expected<void, std::string> baixar_zip(HttpAgent& agent, const Transferencia& transferencia,
                                            const std::filesystem::path& parte,
                                            std::uint64_t ja_baixado, std::stop_token cancel,
                                            Clock& clock, const Emit& emit);

}  // namespace morvala
