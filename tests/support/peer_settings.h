#pragma once
// The settings a peer launcher starts with: its embedded configuration and update address with
// the ports the test handed over (MORVALA_PEER_PORTS, see peer_ports.h) written in, the test CA it
// trusts besides the system's, and the update key it was built with. Linked only into the peer
// launchers' entries (tests/support/*_peer_main.cpp).
#include <expected>
#include <string>

#include "lib/context.h"

namespace morvala::test {

std::expected<ContextSettings, std::string> peer_context_settings();

}  // namespace morvala::test
