#pragma once
// Sending one crash report to the enrolment site: the crash folder found again by its id, the
// player's note and the report `relato.json`, the package (without the dumps when it would pass
// 32 MiB), the upload with the launcher key through the site client's agent with progress
// events, the site's answer mapped like every site answer, and the id added to the sent list once
// the site has accepted it. A package takes as long as the line needs: the upload has no overall
// limit, only one on the time without a byte going out or coming in.
//
// Blocking; runs on a blocking-pool worker, which also emits the progress events. One upload at a
// time is the caller's rule (the `enviando` flag).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_error.h"
#include "core/events.h"
#include "servidor/server_list.h"
#include "site/site_client.h"

namespace morvala {

// The most characters of the player's note sent, after trimming.
inline constexpr std::size_t kMaxNota = 2000;

struct EnvioDeCrash {
  SiteClient& site;
  std::vector<std::filesystem::path> raizes;  // pastas_de_crash
  std::filesystem::path data_folder;          // where the sent list lives
  ServerEntry servidor;                       // servidor_atual
  std::string versao;                         // the launcher's version
  std::chrono::system_clock::time_point agora;
  Emit emit;
};

// Counts the bytes the HTTP client takes from the package and emits "crash-envio" {feito, total}
// each time the whole percentage changes, so the last event has `feito` equal to `total`.
class ProgressoDoEnvio {
 public:
  ProgressoDoEnvio(std::uint64_t total, Emit emit);
  // The event {feito: 0, total} that opens an upload; the last percentage goes back to 0.
  void inicio();
  void operator()(std::uint64_t feito, std::uint64_t total);

 private:
  std::uint64_t total_;
  std::uint64_t ultimo_ = 0;
  Emit emit_;
};

// The site's connect limit, and its 15 s as the longest time without a byte sent or received
// instead of a limit on the whole upload.
HttpLimits limites_do_envio();

// Sends crash `id` with the player's `nota`: true when the site already had it ("repetido").
std::expected<bool, CommandError> enviar_crash(const EnvioDeCrash& envio, std::string_view id,
                                               std::string_view nota);

}  // namespace morvala
