#pragma once
// Ports a test hands to the peer launcher it starts. A peer launcher (a test build against
// loopback peers) names each peer's port in its configuration and update address as
// "{porta:NAME}". The test binds its peers to port 0 and hands over the ports they got in
// MORVALA_PEER_PORTS ("NAME=PORT,NAME=PORT"); the peer launcher writes them over the names at
// start. Only peer launchers read the variable: the launcher players run and plain
// morvala-headless embed finished texts and have no code that reads it.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvala::test {

inline constexpr const char* kPeerPortsVariable = "MORVALA_PEER_PORTS";

// Each peer's name in the configuration ("site", "jogo"...) and the port it listens on.
using PeerPorts = std::vector<std::pair<std::string, std::uint16_t>>;

// "NAME=PORT,NAME=PORT", the variable's value.
std::string peer_ports_text(const PeerPorts& ports);
// "MORVALA_PEER_PORTS=NAME=PORT,...", an entry of a child's environment.
std::string peer_ports_variable(const PeerPorts& ports);

// `text` with every "{porta:NAME}" replaced by NAME's port in `ports` (the variable's value).
// Fails, saying why, on a malformed value or on a name the text uses and `ports` lacks.
std::expected<std::string, std::string> fill_peer_ports(std::string_view text,
                                                        std::string_view ports);

// `text` with every loopback address on port FROM ("127.0.0.1:FROM", "localhost:FROM") written
// with port TO, for each pair {FROM, TO}: answers recorded once (the ones the page tests draw)
// compare with those of a run on other ports, and a document recorded with addresses on the
// site's recorded port can be served by a site on this run's port.
std::string with_loopback_ports(
    std::string_view text, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& from_to);

}  // namespace morvala::test
