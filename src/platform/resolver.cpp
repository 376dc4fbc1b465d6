// getaddrinfo is the same call on both systems; Windows needs Winsock started first.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/winsock.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <string>

#include "platform/resolver.h"

namespace morvala {

std::optional<std::string> resolve_ipv4(const std::string& host, std::uint16_t port) {
#ifdef _WIN32
  if (!windows::winsock_ready()) return std::nullopt;
#endif
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (const addrinfo* it = found; it && !address; it = it->ai_next) {
    if (it->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text)) address = text;
  }
  freeaddrinfo(found);
  return address;
}

}  // namespace morvala
