/*
 * Builds the request for a transfer, sorts its ending into final or dropped, and repeats dropped
 * attempts after a wait. The `caiu` flag joins the two halves: `interrupcao` sets it, and
 * `com_retomada` reads nothing else to decide whether to go on.
 */
#include "cliente/transferencia.h"

#include "cliente/progress.h"
#include "core/retomada.h"

namespace morvala {

namespace {

const std::string kNaoComecou = "O download não começou. Confira a sua internet e tente de novo.";
const std::string kCaiu =
    "A conexão caiu durante o download. Tente de novo: ele retoma de onde parou.";

// A failure is final unless the caller passes `caiu`.
Tentativa falhou(std::string texto, bool caiu = false) {
  return Tentativa{std::unexpected(std::move(texto)), caiu};
}

}  // namespace

// Without an overall deadline a slow download may last as long as bytes keep coming; silence is
// what ends it.
HttpLimits limites_do_download() {
  return HttpLimits{.connect = std::chrono::seconds(15),
                    .between_reads = std::chrono::seconds(30),
                    .overall = std::nullopt};
}

HttpRequest pedido_de_transferencia(const std::string& url, const std::string& user_agent,
                                    const std::optional<std::string>& range,
                                    std::stop_token cancel) {
  HttpRequest pedido{.method = "GET",
                     .url = url,
                     .headers = {{"User-Agent", user_agent}},
                     .body = std::nullopt,
                     .limits = limites_do_download(),
                     .stop = std::move(cancel),
                     .on_upload = {}};
  if (range) pedido.headers.emplace_back("Range", *range);
  return pedido;
}

std::optional<Tentativa> interrupcao(const HttpStreamOutcome& fim,
                                     const std::optional<std::string>& recusa, bool cancelado) {
  if (!fim) {
    // A cancel also arrives as an error, so it is tested before the network causes. Proxy failures
    // are not marked dropped, so they are not retried.
    if (fim.error().stopped || cancelado) return falhou(std::string(kCancelado));
    if (fim.error().proxy_auth_required) return falhou(std::string(kProxyAskedPassword));
    if (fim.error().proxy_invalid) return falhou(std::string(kProxyInvalid));
    return falhou(kNaoComecou, true);
  }
  // Tested before completeness, so the receiver's own reason is reported instead of a lost
  // connection. Here it also outranks a cancel.
  if (recusa) return falhou(*recusa);
  if (fim->stopped || cancelado) return falhou(std::string(kCancelado));
  // A body cut short by the receiver without a `recusa` counts as a normal end.
  if (!fim->complete && !fim->stopped_by_sink) return falhou(kCaiu, true);
  return std::nullopt;
}

std::expected<void, std::string> com_retomada(
    Clock& clock, std::stop_token cancel, const std::function<Tentativa(bool retomando)>& tentar,
    const std::function<void(std::chrono::seconds espera)>& esperando) {
  Tentativa tentativa = tentar(false);
  for (const auto espera : kEsperasDeRetomada) {
    // Tested before the wait, so a success or a final failure returns without delay. With n waits
    // there are at most n + 1 attempts, and the last one's result stands even if it dropped.
    if (!tentativa.caiu) break;
    if (esperando) esperando(espera);
    if (!clock.sleep_for(espera, cancel)) return std::unexpected(std::string(kCancelado));
    tentativa = tentar(true);
  }
  return tentativa.fim;
}

std::string respondeu(int status) {
  return "O servidor de arquivos respondeu " + std::to_string(status) +
         ". Tente de novo em alguns minutos.";
}

std::string inesperado(int status) {
  return "O servidor de arquivos respondeu de um jeito inesperado (" + std::to_string(status) +
         "). Tente de novo em alguns minutos.";
}

}  // namespace morvala
