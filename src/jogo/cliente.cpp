/*
 * Builds the ordered list of folders where the client may be, picks the first that holds the
 * loader, and then checks the runtime files. The registry supplies the last candidate: the command
 * registered for the scheme is cut down to its program path, whose folder counts only if the file
 * name is the loader's. The requirement check builds its message from the same list, so it names
 * the folders that were searched.
 */
#include "jogo/cliente.h"

#include "core/text.h"
#include "jogo/texto.h"

namespace morvala::jogo {

namespace {

// The folder of the loader registered for the client's URI scheme, if any.
std::optional<std::filesystem::path> pasta_registrada(const Ambiente& ambiente) {
  const std::string& esquema = ambiente.cliente.esquema;
  // The user's own registration is asked first, so it wins over the one under the classes root.
  const std::pair<RegistryRoot, std::string> chaves[] = {
      {RegistryRoot::current_user, "Software\\Classes\\" + esquema + "\\shell\\open\\command"},
      {RegistryRoot::classes_root, esquema + "\\shell\\open\\command"},
  };
  for (const auto& [raiz, chave] : chaves) {
    const auto valor = ambiente.registry.read_string(raiz, chave, "");
    if (!valor) continue;
    const auto programa = programa_do_comando(*valor);
    // A scheme registered to another program must not lead to that program's folder; such a key is
    // passed over and the next one tried.
    if (!programa || !iguais_sem_caixa(nome_do_arquivo(*programa), ambiente.cliente.loader)) {
      continue;
    }
    // The first key that names the loader decides, even when its path has no folder part.
    if (const auto pasta = pasta_de(*programa)) return path_from_utf8(*pasta);
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::string_view kRuntime[] = {"msvcp140.dll", "msvcp140_2.dll",
                                         "msvcp140_atomic_wait.dll", "vcruntime140_1.dll"};

}  // namespace

std::optional<std::string> programa_do_comando(std::string_view comando) {
  comando = aparar(comando);
  if (comando.starts_with('"')) {
    const auto fecha = comando.find('"', 1);
    if (fecha == std::string_view::npos || fecha == 1) return std::nullopt;
    return std::string(comando.substr(1, fecha - 1));
  }
  // The position comes from the lowered copy but cuts the original, so lowering must keep every
  // byte in place. In `C:\a\b.EXE %1` it is 6, and the first 10 characters are returned.
  const auto exe = ascii_minusculas(comando).find(".exe");
  if (exe == std::string::npos) return std::nullopt;
  return std::string(comando.substr(0, exe + 4));
}

std::vector<std::filesystem::path> pastas_do_cliente(const Ambiente& ambiente) {
  if (const std::string_view fixa = aparar(ambiente.cliente.pasta); !fixa.empty()) {
    return {path_from_utf8(fixa)};
  }
  std::vector<std::filesystem::path> pastas{ambiente.data_folder / "client"};
  // For a launcher at `D:\M\l.exe` this adds `D:\M\client` and then `D:\M`.
  if (ambiente.executavel && ambiente.executavel->has_parent_path()) {
    const std::filesystem::path propria = ambiente.executavel->parent_path();
    pastas.push_back(propria / "client");
    pastas.push_back(propria);
  }
  if (auto registrada = pasta_registrada(ambiente)) pastas.push_back(std::move(*registrada));
  return pastas;
}

std::optional<std::filesystem::path> localizar_cliente(const Ambiente& ambiente) {
  // The list is a temporary of this call, so the chosen folder can be moved out of it.
  for (std::filesystem::path& pasta : pastas_do_cliente(ambiente)) {
    if (arquivo_comum(pasta / path_from_utf8(ambiente.cliente.loader))) return std::move(pasta);
  }
  return std::nullopt;
}

std::expected<void, std::string> conferir_requisitos(const Ambiente& ambiente) {
  // Checked before the runtime, so a player who lacks both hears about the client first.
  if (!localizar_cliente(ambiente)) {
    std::string lista;
    for (const std::filesystem::path& pasta : pastas_do_cliente(ambiente)) {
      if (!lista.empty()) lista += "; ";
      lista += utf8_of_path(pasta);
    }
    return std::unexpected("O multiplayer não foi encontrado (falta o " + ambiente.cliente.loader +
                           "). Pastas verificadas: " + lista + ". Instale o Morvala pelo " +
                           ambiente.pagina_de_download + " ou abra o cliente oficial uma vez.");
  }
  std::optional<std::filesystem::path> raiz = ambiente.sistema.system_root;
  // The environment variable wins over the system's own answer, which counts only when the
  // variable is not set.
  if (const auto variavel = ambiente.env("SystemRoot")) raiz = path_from_utf8(*variavel);
  if (!raiz) return {};  // no Windows runtime folder on this system
  const std::filesystem::path system32 = *raiz / "System32";
  // Stops at the first missing file, so the message names one even if several are missing.
  for (const std::string_view arquivo : kRuntime) {
    if (!arquivo_comum(system32 / arquivo)) {
      return std::unexpected("Falta o Visual C++ Redistributable x64 (" + std::string(arquivo) +
                             "). Instale pelo " + std::string(kRedistribuivel) +
                             " e abra o launcher de novo.");
    }
  }
  return {};
}

}  // namespace morvala::jogo
