#pragma once
// Context: everything a command or a thread it starts reaches the world through.
//
// One context per launcher process (built by the process entry from the embedded configuration,
// the platform and the shell) and one per test (built from the test's own configuration,
// folders, stand-in site, test CA and test clock). It owns the process-wide records (the key
// store, the site client, the server list, the host cache, LauncherState) and the dedicated
// threads, and outlives them: destroying it stops and joins those threads first.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "atualizacao/updater.h"
#include "cliente/swap.h"
#include "config/app_config.h"
#include "conta/key_store.h"
#include "core/blocking_pool.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/launcher_state.h"
#include "core/threads.h"
#include "lib/shell_port.h"
#include "platform/environment.h"
#include "platform/http_agent.h"
#include "platform/proxy.h"
#include "platform/tls_trust.h"
#include "registro/support_log.h"
#include "servidor/server_list.h"
#include "site/site_client.h"

namespace morvala {

// What a context is built from. Every member has the production value except the configuration.
struct ContextSettings {
  AppConfig config;
  ShellPort shell;
  Clock* clock = &system_clock();
  Environment env = process_environment();
  // Empty: the launcher data folder of `env` (LOCALAPPDATA, else the user's data folder).
  std::filesystem::path data_folder;
  TlsTrust trust;  // the launcher that players run trusts only the system's store
  Protection protection = user_protection();
  HostCache::Resolver resolver;  // empty: the system resolver
  // The self-update's manifest address and public key, fixed at build (none: no update).
  UpdateSettings update;
  // How the proxy settings are read, once, with `env` (the system's: Windows reads the user's
  // WinHTTP settings and not `env`).
  std::function<ProxyRule(const Environment&)> read_proxy = system_proxy;
  // How the client install renames folders (tests widen the swap's gap with it).
  Renomear renomear = renomear_do_sistema();
  // How the blocking pool starts its threads (empty: std::thread; tests make it fail).
  BlockingPool::Starter iniciar_thread;
  // The support log in the data folder (`morvala.log`); off: nothing is written.
  bool support_log = true;
};

class Context {
 public:
  // Mends what an ended process left in the launcher data folder (an interrupted swap of the
  // client folders, a staging folder, an update's installer) before anything else runs.
  explicit Context(ContextSettings settings);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  const AppConfig config;
  const ShellPort shell;
  Clock& clock;
  const Environment env;
  const std::filesystem::path data_folder;
  const TlsTrust trust;
  // The system's proxy settings, read once at start, for every connection to the outside world.
  const ProxyRule proxy;
  // The endpoint is always filled in: the setting's, or the one beside the client download.
  const UpdateSettings update;
  const Renomear renomear;

  // Before the agent, which notes every request in it, and everything else that notes.
  SupportLog log;
  std::unique_ptr<HttpAgent> agent;
  KeyStore keys;
  SiteClient site;
  ServerListState servers;
  HostCache hosts;
  LauncherState state;

  // Dedicated threads: the live queue followers (stopped together when the generation moves on)
  // and the others (game watchers, status probes, the exit-time queue leave).
  ThreadSet followers;
  ThreadSet threads;
  // Declared last, so it is the first to go: running jobs finish before what they use.
  BlockingPool pool;

  // Moves the live queue generation on and wakes every follower, which then ends by itself.
  void avancar_geracao_fila();

  // Pushes an event to the page from any thread.
  void emit(const std::string& event, json payload) const;
  Emit emitter() const;

  // Opens an address in the system browser. On failure the text asks the player to open it by
  // hand: "Não foi possível abrir o navegador. Abra este endereço: {url}".
  std::expected<void, std::string> abrir_no_navegador(const std::string& url) const;
};

}  // namespace morvala
