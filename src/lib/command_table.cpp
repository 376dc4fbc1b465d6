// The table of every page command, and the bodies of those that belong to no subsystem.
#include "core/identity.h"
#include "core/url.h"
#include "lib/account_commands.h"
#include "lib/commands.h"
#include "lib/crash_commands.h"
#include "lib/exit_cleanup.h"
#include "lib/game_commands.h"
#include "lib/install_commands.h"
#include "lib/news_commands.h"
#include "lib/notice_commands.h"
#include "lib/status_commands.h"
#include "lib/support_commands.h"
#include "lib/update_commands.h"
#include "lib/queue_commands.h"
#include "lib/situation_commands.h"

namespace morvala {

namespace {

// `servidor` is the chosen server as "host:port", for example "jogo.morvala.com.br:27014"; it is
// read on each call, so it follows `escolher_servidor`.
Answer info(Context& ctx, const json&) {
  const ServerEntry atual = ctx.servers.servidor_atual();
  return json{{"nome", ctx.config.launcher.nome},
              {"versao", kVersion},
              {"servidor", atual.host + ":" + std::to_string(atual.porta)},
              {"site", ctx.config.site.url}};
}

Answer fechar(Context& ctx, const json&) {
  // The cleanup must come before the exit request, since it raises the cancel flags of a login or
  // download still under way.
  run_exit_cleanup(ctx);
  ctx.shell.exit(0);
  return nullptr;
}

// Shared by both opening commands: a browser that does not open becomes a "launcher" error
// carrying the opener's own text, and success answers null.
Answer abrir(Context& ctx, const std::string& url) {
  if (auto opened = ctx.abrir_no_navegador(url); !opened) {
    return std::unexpected(erro_launcher(opened.error()));
  }
  return nullptr;
}

Answer abrir_site(Context& ctx, const json& args) {
  const std::string& site = ctx.config.site.url;
  const auto it = args.find("url");
  // Absent and null both mean the site's front page. `get` cannot meet another type here, because
  // the dispatcher has already refused a `url` that is not a string.
  const std::string url = it == args.end() || it->is_null() ? site : it->get<std::string>();
  // An address with a space or a control character is no address of the site, whatever it
  // starts with; the rest reaches the browser in its encoded form.
  const bool of_the_site = url == site || url.starts_with(site + "/");
  // `address_for_browser` serves only as a yes or no here; `abrir` is given the address as the
  // page sent it.
  if (of_the_site && address_for_browser(url)) return abrir(ctx, url);
  return std::unexpected(
      CommandError{0, "endereco", "Endereço fora do " + std::string(url_host(site)) + "."});
}

Answer abrir_discord(Context& ctx, const json&) {
  return abrir(ctx, ctx.config.comunidade.discord);
}

// Used by both `escolher_servidor` and `enviar_crash`; as required text, it is refused when
// missing, null or a number.
const Arg kId{"id", ArgType::text};

}  // namespace

// The order is checked name by name in commands_test.cpp, so a new, removed or moved command needs
// the same change there. Names must stay unique: `run_command` searches to the end, and a later
// duplicate would win.
std::span<const Command> command_table() {
  // Static because a blocking job keeps a pointer to its `Command` after `run_command` has
  // returned. Entries without a fifth value answer the page; the two marked false reply only when
  // they fail.
  static const std::vector<Command> table = {
      {"info", Mode::sync, {}, info},
      {"fechar", Mode::sync, {}, fechar, false},
      {"abrir_site", Mode::sync, {{"url", ArgType::optional_text}}, abrir_site},
      {"abrir_discord", Mode::sync, {}, abrir_discord},
      {"verificar_atualizacao", Mode::blocking, {}, comandos::verificar_atualizacao},
      {"instalar_atualizacao", Mode::blocking, {}, comandos::instalar_atualizacao, false},
      {"cliente_instalado", Mode::blocking, {}, comandos::cliente_instalado},
      {"instalar_cliente", Mode::blocking, {}, comandos::instalar_cliente},
      {"cancelar_instalacao", Mode::sync, {}, comandos::cancelar_instalacao},
      {"tem_conta", Mode::blocking, {}, comandos::tem_conta},
      {"entrar_com_discord", Mode::blocking, {}, comandos::entrar_com_discord},
      {"cancelar_login", Mode::sync, {}, comandos::cancelar_login},
      {"trocar_conta", Mode::blocking, {}, comandos::trocar_conta},
      {"situacao", Mode::blocking, {}, comandos::situacao},
      {"escolher_servidor", Mode::sync, {kId}, comandos::escolher_servidor},
      {"entrar_na_fila", Mode::blocking, {}, comandos::entrar_na_fila},
      {"sair_da_fila", Mode::blocking, {}, comandos::sair_da_fila},
      {"acompanhar_fila", Mode::sync, {}, comandos::acompanhar_fila},
      {"parar_fila", Mode::sync, {}, comandos::parar_fila},
      {"abrir_jogo", Mode::blocking, {}, comandos::abrir_jogo},
      {"noticias", Mode::blocking, {}, comandos::noticias},
      {"status_servidor", Mode::blocking, {}, comandos::status_servidor},
      {"crashes", Mode::blocking, {}, comandos::crashes},
      {"enviar_crash", Mode::blocking, {kId, {"nota", ArgType::text}}, comandos::enviar_crash},
      {"diagnostico", Mode::blocking, {}, comandos::diagnostico},
      {"verificar_cliente", Mode::blocking, {}, comandos::verificar_cliente},
      {"reparar_cliente", Mode::blocking, {}, comandos::reparar_cliente},
      {"avisar", Mode::sync, {{"motivo", ArgType::text}}, comandos::avisar},
  };
  return table;
}

}  // namespace morvala
