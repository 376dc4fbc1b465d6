// The demo client's loader (shipped in the demo client zip as the loader the launcher starts).
// It plays the game: it reads the game link ("arcanemp://HOST:PORT?ticket=..."), enters the
// demo game server with the ticket (a plain "GET /entrar?..." on the server's port, which the
// demo site reads as the player connecting), then stays up like a running game until it is
// ended (SIGTERM or SIGINT: it tells the server "GET /saiu" first) or the server goes away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

// Sends `request` to HOST:PORT and reads the answer until the server closes. False when the
// connection could not be made.
bool exchange(const std::string& host, int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  (void)!::write(fd, request.data(), request.size());
  ::shutdown(fd, SHUT_WR);
  char buffer[512];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* from_env = std::getenv("MafiaHubLaunchURL");
  const std::string link = argc > 1 ? argv[1] : (from_env ? from_env : "");
  const auto scheme_end = link.find("://");
  const auto colon = link.find(':', scheme_end == std::string::npos ? 0 : scheme_end + 3);
  const auto query_start = link.find('?');
  if (scheme_end == std::string::npos || colon == std::string::npos ||
      query_start == std::string::npos || colon > query_start) {
    std::fprintf(stderr, "loader de demonstração: link do jogo inválido: %s\n", link.c_str());
    return 2;
  }
  const std::string host = link.substr(scheme_end + 3, colon - scheme_end - 3);
  const int port = std::atoi(link.substr(colon + 1, query_start - colon - 1).c_str());
  const std::string query = link.substr(query_start + 1);
  const std::string head =
      " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";

  std::signal(SIGTERM, [](int) { g_stop = true; });
  std::signal(SIGINT, [](int) { g_stop = true; });
  std::fprintf(stderr, "loader de demonstração: entrando em %s:%d\n", host.c_str(), port);
  if (!exchange(host, port, "GET /entrar?" + query + head)) {
    std::fprintf(stderr, "loader de demonstração: o servidor não respondeu\n");
    return 1;
  }
  // The game runs until it is closed or its server goes away.
  int quiet = 0;
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (++quiet < 10) continue;
    quiet = 0;
    if (!exchange(host, port, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n")) return 0;
  }
  exchange(host, port, "GET /saiu?" + query + head);
  return 0;
}
