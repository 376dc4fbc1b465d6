/*
 * Sends one crash to the site: finds its folder by id, builds the report and package, posts it
 * while emitting progress, then marks the crash as sent. Each step returns early on failure, so a
 * crash is marked only after an accepted answer. The result is true when the answer says
 * `repetido`.
 */
#include "crash/crash_upload.h"

#include "core/text.h"
#include "crash/crash_folders.h"
#include "crash/crash_package.h"
#include "crash/sent_list.h"
#include "crash/trim.h"

namespace morvala {

namespace {

json progress(std::uint64_t feito, std::uint64_t total) {
  return json{{"feito", feito}, {"total", total}};
}

// Whole percent, rounded down; a total of zero gives 0 instead of dividing by zero.
std::uint64_t percent(std::uint64_t feito, std::uint64_t total) {
  return total == 0 ? 0 : feito * 100 / total;
}

}  // namespace

ProgressoDoEnvio::ProgressoDoEnvio(std::uint64_t total, Emit emit)
    : total_(total), emit_(std::move(emit)) {}

// Call before the upload: it emits the zero event and sets the percentage that later calls compare
// with.
void ProgressoDoEnvio::inicio() {
  ultimo_ = 0;
  emit_("crash-envio", progress(0, total_));
}

// Emits only when the whole percentage changes. With a total of 1000, 5 bytes are still 0% and
// emit nothing, 10 emit 1%, and 19 emit nothing more. The second argument is ignored in favour of
// the package's own size.
void ProgressoDoEnvio::operator()(std::uint64_t feito, std::uint64_t) {
  const std::uint64_t agora = percent(feito, total_);
  if (agora == ultimo_) return;
  ultimo_ = agora;
  emit_("crash-envio", progress(feito, total_));
}

HttpLimits limites_do_envio() {
  HttpLimits limites = SiteClient::limits();
  // Must come before the next line, which clears the value copied here.
  limites.between_reads = limites.overall;
  limites.overall = std::nullopt;
  return limites;
}

std::expected<bool, CommandError> enviar_crash(const EnvioDeCrash& envio, std::string_view id,
                                               std::string_view nota) {
  const auto pasta = pasta_do_crash(envio.raizes, id);
  if (!pasta) {
    return std::unexpected(CommandError{0, "sem_crash", "Esse crash não está mais no computador."});
  }

  const ServerEntry& servidor = envio.servidor;
  json relato = {
      {"crash", id},
      {"endereco", servidor.host + ":" + std::to_string(servidor.porta)},
      {"launcher", envio.versao},
      {"nota", utf8_prefix(trim_whitespace(utf8_lossy(nota)), kMaxNota)},
      {"quando",
       std::chrono::duration_cast<std::chrono::milliseconds>(envio.agora.time_since_epoch())
           .count()},
      {"servidor", servidor.id},
  };
  auto pacote = empacotar_crash(*pasta, relato, true);
  if (pacote && pacote->size() > kLimiteDoPacote) {
    // Added before the second build, so the `relato.json` inside the smaller package explains the
    // absent dump.
    relato["semDump"] =
        "O dump passava de " + std::to_string(kLimiteDoPacoteMb) + " MB e ficou de fora.";
    pacote = empacotar_crash(*pasta, relato, false);
  }
  if (!pacote) return std::unexpected(erro_launcher(pacote.error()));

  // Taken before the package is moved into the request body, because it also serves the progress
  // and the Content-Length header.
  const std::uint64_t total = pacote->size();
  ProgressoDoEnvio progresso(total, envio.emit);
  progresso.inicio();

  SiteClient& site = envio.site;
  auto authorization = site.authorization();
  if (!authorization) return std::unexpected(authorization.error());

  HttpRequest request;
  request.method = "POST";
  request.url = site.base_url() + "/api/launcher/crash?crash=" + percent_encode(id) +
                "&versao=" + percent_encode(envio.versao) +
                "&servidor=" + percent_encode(servidor.id);
  request.headers = {
      {"Accept", "application/json"},
      {"User-Agent", launcher_user_agent()},
      {"Authorization", std::move(*authorization)},
      {"Content-Type", "application/zip"},
      {"Content-Length", std::to_string(total)},
  };
  request.body = std::move(*pacote);
  request.limits = limites_do_envio();
  // Passed by reference so that the last percentage stays in this one object, which outlives the
  // `fetch` call below.
  request.on_upload = std::ref(progresso);

  const auto answer = site.map_response(fetch(site.agent(), request, SiteClient::kMaxAnswer), true);
  if (!answer) return std::unexpected(answer.error());
  marcar_enviado(envio.data_folder, id);
  // An answer that is not an object still counts as sent, only not as repeated.
  if (!answer->is_object()) return false;
  const auto repetido = answer->find("repetido");
  return repetido != answer->end() && *repetido == true;
}

}  // namespace morvala
