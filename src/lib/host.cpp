/*
 * Keeps one process-wide Host record that install_host replaces whole; emit and abrir_no_navegador
 * reach the shell through it.
 */
#include "lib/host.h"

namespace morvala {

namespace {
Host& installed() {
  static Host host;
  return host;
}
}  // namespace

void install_host(Host host) { installed() = std::move(host); }

const Host& host() { return installed(); }

void emit(std::string event, json payload) {
  host().post([event = std::move(event), payload = std::move(payload)] {
    host().deliver_event(event, payload);
  });
}

std::expected<void, std::string> abrir_no_navegador(const std::string& url) {
  // An unset open_url fails like a refused opening, with the player's text either way.
  if (host().open_url && host().open_url(url)) return {};
  return std::unexpected("Não foi possível abrir o navegador. Abra este endereço: " + url);
}

}  // namespace morvala
