#include "peer_settings.h"

#include <cstdlib>

#include "peer_ports.h"
#include "shell/update_settings.h"

namespace morvala {
// The extra certificate authorities the peer launcher embeds (the peers' test CA).
extern const std::string_view kExtraTrust;
}  // namespace morvala

namespace morvala::test {

std::expected<ContextSettings, std::string> peer_context_settings() {
  const char* value = std::getenv(kPeerPortsVariable);
  const std::string_view ports = value ? value : "";
  const auto text = fill_peer_ports(kEmbeddedConfig, ports);
  if (!text) return std::unexpected(text.error());
  auto config = parse_app_config(*text);
  if (!config) return std::unexpected(config.error());
  UpdateSettings update = built_update_settings();
  auto endpoint = fill_peer_ports(update.endpoint, ports);
  if (!endpoint) return std::unexpected(endpoint.error());
  update.endpoint = std::move(*endpoint);
  return ContextSettings{.config = std::move(*config),
                         .trust = TlsTrust{std::string(kExtraTrust)},
                         .update = std::move(update)};
}

}  // namespace morvala::test
