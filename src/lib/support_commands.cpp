/*
 * Builds a plain text report of the launcher's state for support. The text is put together in a
 * fixed order: version, system, window, current server, queue, game client, data folder and the
 * tail of the log. Each part is read from the context when the report is made, and missing pieces
 * become words in the text, so the command answers with a report and not an error when the folder
 * cannot be read.
 */
#include "lib/support_commands.h"

#include <algorithm>
#include <system_error>

#include "core/identity.h"
#include "core/text.h"
#include "jogo/cliente.h"
#include "platform/target_platform.h"

namespace morvala::comandos {

namespace {

constexpr std::size_t kLinhasDoRegistro = 200;
// A data folder with more entries than this is itself worth telling, not listing.
constexpr std::size_t kMaisEntradas = 100;

// One line per entry of the data folder, sorted: files with their size, folders marked.
std::string entradas(const std::filesystem::path& pasta) {
  std::error_code error;
  std::filesystem::directory_iterator it(pasta, error);
  if (error) return "  (não foi possível ler: " + error.message() + ")\n";
  std::vector<std::string> linhas;
  std::size_t total = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    // Keeps counting past the limit so the closing line can give the rest: 130 entries list 100
    // and add "e mais 30". The 100 kept are the first the system returns, sorted only afterwards.
    if (++total > kMaisEntradas) continue;
    const std::string nome = utf8_of_path(it->path().filename());
    std::error_code ignorado;
    // Does not follow links, so a symbolic link is reported as not a common file instead of as its
    // target. A failed status query ends there too.
    const auto status = it->symlink_status(ignorado);
    if (std::filesystem::is_directory(status)) {
      linhas.push_back("  " + nome + "/");
    } else if (std::filesystem::is_regular_file(status)) {
      const auto tamanho = it->file_size(ignorado);
      linhas.push_back("  " + nome + "  " + (ignorado ? "?" : std::to_string(tamanho)) + " bytes");
    } else {
      linhas.push_back("  " + nome + "  (não é arquivo comum)");
    }
  }
  std::sort(linhas.begin(), linhas.end());
  std::string texto;
  for (const auto& linha : linhas) texto += linha + "\n";
  if (linhas.empty()) texto = "  (vazia)\n";
  if (total > kMaisEntradas) {
    texto += "  ... e mais " + std::to_string(total - kMaisEntradas) + " entradas\n";
  }
  return texto;
}

}  // namespace

std::string texto_de_diagnostico(Context& ctx, const Maquina& maquina) {
  std::string texto = "Morvala Launcher " + std::string(kVersion) + "\n";
  texto += "Sistema: " + system_description() + "\n";
  texto += "Janela: " +
           (ctx.shell.descricao.empty() ? std::string(shell_name()) : ctx.shell.descricao) + "\n";
  const ServerEntry servidor = ctx.servers.servidor_atual();
  texto += "Servidor: " + servidor.id + " (" + servidor.host + ":" +
           std::to_string(servidor.porta) + ")\n";
  const std::string fila = ctx.state.estado_fila.get();
  texto += "Fila: " + (fila.empty() ? std::string("—") : fila) + "\n";
  const auto cliente = jogo::localizar_cliente(ambiente_do_jogo(ctx, maquina));
  texto += "Multiplayer: " +
           (cliente ? "instalado em " + utf8_of_path(*cliente) : std::string("não instalado")) +
           "\n";
  texto += "Pasta de dados:\n" + entradas(ctx.data_folder);

  // Pushes out lines still held by the log before its file is read back; without this the newest
  // ones could be absent from the report.
  ctx.log.flush();
  texto += "Últimas linhas do registro:\n";
  for (const std::string& linha : last_log_lines(ctx.log.file(), kLinhasDoRegistro)) {
    texto += linha + "\n";
  }
  return texto;
}

Answer diagnostico(Context& ctx, const json&) { return texto_de_diagnostico(ctx, Maquina{}); }

}  // namespace morvala::comandos
