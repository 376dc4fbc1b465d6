#pragma once
// The game servers the launcher knows, the player's choice among them, and host resolution.
//
// ServerListState keeps the list (never empty once filled) and the chosen id behind one lock,
// filled on first use from `servidores.json` and `servidor.txt` in the launcher data folder, so
// the launcher starts with the last list and choice even offline. The situation from the site
// replaces the list; the site's public list refreshes it at most once a minute. Both files are
// written under the same lock, so they follow the order of changes in memory. Writes are
// best-effort: memory stays authoritative.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/command_error.h"
#include "core/json.h"

namespace morvala {

class SiteClient;

struct ServerEntry {
  std::string id;
  std::string nome;
  std::string host;
  std::uint16_t porta = 0;
  bool teste = false;

  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

// {"id", "nome", "host", "porta", "teste"} in this order.
void to_json(json& out, const ServerEntry& entry);

// One entry read from the site or the list file; nothing when it is not valid. `host_suffix` is
// "." followed by the community's domain (the host of the site's address), in lower case.
std::optional<ServerEntry> ler_entrada(const json& value, std::string_view host_suffix);

class ServerListState {
 public:
  struct Settings {
    std::filesystem::path folder;  // where the two files live
    ServerEntry padrao;            // the configuration's main server
    std::string host_suffix;       // "." and the community's domain, lower case
    const Clock* clock = &system_clock();
  };

  explicit ServerListState(Settings settings);

  // The chosen entry; the first of the list when the choice is not listed.
  ServerEntry servidor_atual();
  std::vector<ServerEntry> lista_de_servidores();
  // `caminho` tagged with the chosen server ("servidor=" + id) unless the choice is "principal".
  std::string com_servidor(std::string_view caminho);
  // Takes the list and choice of a situation answer (members that may be missing: null).
  void aplicar_lista_do_site(const json& servidores, const json& servidor);
  // Refreshes the list from the site's public list, at most one attempt a minute. Silent.
  void atualizar_lista_publica(SiteClient& site);
  // Makes a listed server the choice and writes it; "Servidor desconhecido." otherwise.
  std::expected<ServerEntry, CommandError> escolher(const std::string& id);

 private:
  void fill();             // mutex_ held
  void guardar_lista();    // mutex_ held
  void guardar_escolha();  // mutex_ held
  ServerEntry atual();     // mutex_ held

  Settings settings_;
  std::mutex mutex_;
  bool filled_ = false;             // guarded by mutex_
  std::vector<ServerEntry> lista_;  // guarded by mutex_
  std::string escolhido_;           // guarded by mutex_
  std::mutex refresh_mutex_;
  std::optional<std::chrono::steady_clock::time_point> ultima_atualizacao_;  // refresh_mutex_
};

// Host name to IPv4 text, remembered for the life of the process. Names that do not resolve to
// IPv4 come back unchanged and are asked again next time.
class HostCache {
 public:
  using Resolver = std::function<std::optional<std::string>(const std::string&, std::uint16_t)>;
  explicit HostCache(Resolver resolver);

  std::string resolver_host(const std::string& host, std::uint16_t porta);

 private:
  Resolver resolver_;
  std::mutex mutex_;
  std::map<std::string, std::string> cache_;  // guarded by mutex_
};

}  // namespace morvala
