#pragma once
// One resumable transfer from the client's file host, shared by the install's download and the
// repair's range fetches: the request (the install's limits, the launcher's user agent, an
// optional range), how an attempt ended in the player's words, and the resume.
//
// A dropped attempt (no answer, or a connection cut or stalled mid-body) is tried again after
// each of kEsperasDeRetomada in turn, the receiver going on from where it stopped; every wait
// is announced first and ended at once by a cancel. When the waits are spent the last failure
// stands. Blocking.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/clock.h"
#include "platform/http_agent.h"

namespace morvala {

// How one attempt ended: done, failed for good, or dropped (worth resuming).
struct Tentativa {
  std::expected<void, std::string> fim;
  bool caiu = false;
};

// Connect within 15 s, at most 30 s without a byte once connected, no overall deadline.
HttpLimits limites_do_download();

// A GET of `url` with the launcher's user agent and, when given, the "Range" header's value.
HttpRequest pedido_de_transferencia(const std::string& url, const std::string& user_agent,
                                    const std::optional<std::string>& range,
                                    std::stop_token cancel);

// The end of an attempt that did not bring its whole body, in the order that matters: a cancel,
// a proxy asking for a password or one whose address cannot be read, no answer (dropped), the
// receiver's own failure (`recusa`), a cut or stall mid-body (dropped). Nothing when the body
// arrived whole.
std::optional<Tentativa> interrupcao(const HttpStreamOutcome& fim,
                                     const std::optional<std::string>& recusa, bool cancelado);

// Runs `tentar` (told whether it is a later attempt, after a drop) until an attempt does not
// drop or the waits are spent; `esperando` hears each wait before it starts.
std::expected<void, std::string> com_retomada(
    Clock& clock, std::stop_token cancel, const std::function<Tentativa(bool retomando)>& tentar,
    const std::function<void(std::chrono::seconds espera)>& esperando);

// "O servidor de arquivos respondeu {status}. …", for 400 and above.
std::string respondeu(int status);
// "O servidor de arquivos respondeu de um jeito inesperado ({status}). …"
std::string inesperado(int status);

}  // namespace morvala
