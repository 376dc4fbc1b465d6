/*
 * Builds the object that commands and threads share, and tears it down. Construction goes from
 * plain settings to the log, then to the agent that writes to it, the stores and the site client,
 * and finally the pool. The body then repairs leftover folders before a caller can use the
 * context. Afterwards events reach the page through the shell's task queue, and browser addresses
 * pass one filter.
 */
#include "lib/context.h"

#include "cliente/install.h"
#include "core/identity.h"
#include "core/url.h"
#include "lib/update_commands.h"
#include "platform/data_folder.h"
#include "platform/folders.h"
#include "platform/resolver.h"
#include "platform/target_platform.h"
#include "registro/request_log.h"

namespace morvala {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Works on ASCII alone, whatever the locale: 'C' (67) becomes 67 - 65 + 97 = 99, 'c', and
    // bytes of accented letters stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Every way the launcher ends goes through the shell's exit: the log's last line is written first.
ShellPort with_exit_note(ShellPort shell, const SupportLog& log) {
  // An empty exit stays empty, so a test for its presence still tells the truth.
  if (shell.exit) {
    shell.exit = [exit = std::move(shell.exit), &log](int code) {
      log.note("saida codigo=" + std::to_string(code));
      log.flush();
      exit(code);
    };
  }
  return shell;
}

}  // namespace

// Members initialize in the header's declaration order, not this list's, so reordering them there
// can break this. The data folder reads the finished `env`, and `update` reads `config` because
// the setting was moved from. `shell` only binds a reference to `log`, which is built later, so
// exit must not be called before then.
Context::Context(ContextSettings settings)
    : config(std::move(settings.config)),
      shell(with_exit_note(std::move(settings.shell), log)),
      clock(*settings.clock),
      env(std::move(settings.env)),
      data_folder(settings.data_folder.empty() ? launcher_data_folder(env)
                                               : std::move(settings.data_folder)),
      trust(std::move(settings.trust)),
      proxy(settings.read_proxy ? settings.read_proxy(env) : ProxyRule()),
      update(with_default_endpoint(std::move(settings.update), config.cliente.download.url)),
      renomear(std::move(settings.renomear)),
      log(SupportLogSettings{
          .file = settings.support_log ? data_folder / kArquivoLog : std::filesystem::path(),
          .clock = &clock}),
      agent(with_request_log(make_http_agent(HttpAgentSettings{.trust = trust, .proxy = proxy}),
                             log, proxy)),
      keys(data_folder, std::move(settings.protection),
           [this](std::string_view key) { log.keep_out(key); }),
      site(config.site.url, *agent, keys),
      servers(ServerListState::Settings{
          .folder = data_folder,
          .padrao = ServerEntry{.id = "principal",
                                .nome = config.launcher.nome,
                                .host = config.servidor.host,
                                .porta = config.servidor.porta,
                                .teste = false},
          .host_suffix = "." + ascii_lower(url_host(config.site.url)),
          .clock = &clock,
      }),
      hosts(settings.resolver ? std::move(settings.resolver) : HostCache::Resolver(resolve_ipv4)),
      pool(std::move(settings.iniciar_thread)) {
  log.note(
      "inicio versao=" + std::string(kVersion) + " sistema=" + log_word(system_description()) +
      " shell=" + log_word(shell.descricao.empty() ? std::string(shell_name()) : shell.descricao));
  recuperar_troca(pasta_de_preparo(data_folder), pasta_do_cliente(data_folder), renomear);
  (void)remove_tree(comandos::installer_folder(data_folder));
}

Context::~Context() {
  // Threads first: they use everything else.
  followers.request_stop();
  // This only asks; the joins come as members are destroyed. Asking both sets first lets them wind
  // down while the pool, destroyed first, finishes its jobs.
  threads.request_stop();
}

void Context::avancar_geracao_fila() {
  // Counted up before the wake-up, so a woken follower finds the new generation in place.
  ++state.geracao_fila;
  followers.request_stop();
}

void Context::emit(const std::string& event, json payload) const {
  // The task owns copies of the name and payload, since it may run after the caller has returned.
  shell.post([this, event, payload = std::move(payload)] { shell.deliver_event(event, payload); });
}

Emit Context::emitter() const {
  return [this](const std::string& event, const json& payload) { emit(event, payload); };
}

std::expected<void, std::string> Context::abrir_no_navegador(const std::string& url) const {
  // The one way to the opener: nothing but printable ASCII ever reaches it.
  const auto address = address_for_browser(url);
  // A refused address, a missing opener and a failed opening all end in the same error text.
  if (address && shell.open_url && shell.open_url(*address)) return {};
  return std::unexpected("Não foi possível abrir o navegador. Abra este endereço: " +
                         address.value_or(url));
}

}  // namespace morvala
