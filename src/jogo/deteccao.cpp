/*
 * Finds the installed game by asking three sources in turn, each of which turns its own records
 * into a folder and looks for the game's executable there. The Steam and Epic Games searches give
 * a candidate only when achar_executavel succeeds, while the Store search may give one without an
 * executable, which detectar_jogo then passes over. All outside state comes in through Ambiente,
 * and nothing is kept between calls. A record that cannot be read leads to the next record or
 * source rather than to an error.
 */
#include "jogo/deteccao.h"

#include "core/json.h"
#include "core/text.h"
#include "jogo/texto.h"

namespace morvala::jogo {

namespace {

constexpr std::string_view kSteamAppManifest = "appmanifest_990080.acf";
constexpr std::string_view kSteamPastaPadrao = "Hogwarts Legacy";
constexpr std::string_view kEpicAppName = "fa4240e57a3c46b39f169041b7811293";
// Package names are matched by this start and the publisher part below as the end, since the
// version and architecture between them vary.
constexpr std::string_view kStorePacote = "WarnerBros.Interactive.PHX";
constexpr std::string_view kStoreEditor = "ktmk1xygcecda";
constexpr std::string_view kStorePacotes =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
    "Repository\\Packages";

CandidatoJogo candidato(std::string_view origem, const std::filesystem::path& pasta,
                        const std::optional<std::filesystem::path>& executavel) {
  return CandidatoJogo{
      .origem = std::string(origem),
      .caminho = utf8_of_path(pasta),
      .executavel = executavel ? std::optional(utf8_of_path(*executavel)) : std::nullopt,
  };
}

// The user's own key is asked first, then the machine keys, with the 32-bit view (WOW6432Node)
// before the plain one. The value's name differs: "SteamPath" for the user, "InstallPath" for the
// machine.
std::optional<std::string> raiz_do_steam(const Registry& registry) {
  if (auto path =
          registry.read_string(RegistryRoot::current_user, "Software\\Valve\\Steam", "SteamPath")) {
    return path;
  }
  for (const std::string_view chave :
       {"SOFTWARE\\WOW6432Node\\Valve\\Steam", "SOFTWARE\\Valve\\Steam"}) {
    if (auto path = registry.read_string(RegistryRoot::local_machine, chave, "InstallPath")) {
      return path;
    }
  }
  return std::nullopt;
}

std::optional<CandidatoJogo> steam(const Ambiente& ambiente) {
  const auto raiz = raiz_do_steam(ambiente.registry);
  if (!raiz) return std::nullopt;
  // The root is itself a library and goes in first, so the game is found there even when the
  // library list cannot be read. If the list names the root again, it is merely looked at twice.
  std::vector<std::filesystem::path> bibliotecas{path_from_utf8(*raiz)};
  if (const auto lista = ler_texto(bibliotecas[0] / "steamapps" / "libraryfolders.vdf")) {
    for (const std::string& pasta : ler_vdf(*lista, "path"))
      bibliotecas.push_back(path_from_utf8(pasta));
  }
  for (const std::filesystem::path& biblioteca : bibliotecas) {
    const auto manifesto = ler_texto(biblioteca / "steamapps" / kSteamAppManifest);
    // The manifest is what marks the game as installed in a library; game files without one do not
    // count.
    if (!manifesto) continue;
    const auto nomes = ler_vdf(*manifesto, "installdir");
    const std::string nome = nomes.empty() ? std::string(kSteamPastaPadrao) : nomes.front();
    const std::filesystem::path pasta = biblioteca / "steamapps" / "common" / path_from_utf8(nome);
    if (const auto executavel = achar_executavel(pasta)) {
      return candidato("Steam", pasta, executavel);
    }
  }
  return std::nullopt;
}

// Either sign is enough: the known AppName, or a LaunchExecutable that ends with the game's file
// name. Both ignore letter case, so "Phoenix/Binaries/Win64/HOGWARTSLEGACY.EXE" matches. The
// caller has already checked that the manifest is an object.
bool manifesto_do_jogo(const json& manifesto) {
  const auto app = manifesto.find("AppName");
  if (app != manifesto.end() && app->is_string()) {
    const auto& nome = app->get_ref<const std::string&>();
    if (nome.size() == 32 && iguais_sem_caixa(nome, kEpicAppName)) return true;
  }
  const auto exe = manifesto.find("LaunchExecutable");
  return exe != manifesto.end() && exe->is_string() &&
         ascii_minusculas(exe->get_ref<const std::string&>())
             .ends_with(ascii_minusculas(kExecutavelDoJogo));
}

std::optional<CandidatoJogo> epic(const Ambiente& ambiente) {
  std::optional<std::filesystem::path> dados = ambiente.sistema.program_data;
  // The environment variable overrides the folder reported by the system.
  if (const auto variavel = ambiente.env("PROGRAMDATA")) dados = path_from_utf8(*variavel);
  if (!dados) return std::nullopt;
  const std::filesystem::path pasta = *dados / "Epic" / "EpicGamesLauncher" / "Data" / "Manifests";
  std::error_code error;
  std::filesystem::directory_iterator it(pasta, error);
  if (error) return std::nullopt;
  // Both the opening and the stepping use the error_code forms, so an unreadable folder ends the
  // search without an exception. Entries come in no fixed order; the first manifest that leads to
  // an executable wins.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!iguais_sem_caixa(utf8_of_path(it->path().extension()), ".item")) continue;
    const auto bytes = ler_texto(it->path());
    if (!bytes) continue;
    const auto manifesto = parse_json(*bytes);
    if (!manifesto || !manifesto->is_object() || !manifesto_do_jogo(*manifesto)) continue;
    const auto local = manifesto->find("InstallLocation");
    if (local == manifesto->end() || !local->is_string()) continue;
    const std::filesystem::path instalado = path_from_utf8(local->get_ref<const std::string&>());
    if (const auto executavel = achar_executavel(instalado)) {
      return candidato("Epic Games", instalado, executavel);
    }
  }
  return std::nullopt;
}

std::optional<CandidatoJogo> store(const Ambiente& ambiente) {
  const auto pacotes = ambiente.registry.subkeys(RegistryRoot::current_user, kStorePacotes);
  // When the Packages key does not open, the search ends here and the drives are not scanned.
  if (!pacotes) return std::nullopt;
  const std::string inicio = std::string(kStorePacote) + "_";
  const std::string fim = "_" + std::string(kStoreEditor);
  bool algum = false;
  for (const std::string& nome : *pacotes) {
    if (!nome.starts_with(inicio) || !nome.ends_with(fim)) continue;
    // Set as soon as a name matches, even if its folder value cannot be read, because any
    // registered package rules out the drive scan below.
    algum = true;
    const auto pasta = ambiente.registry.read_string(
        RegistryRoot::current_user, std::string(kStorePacotes) + "\\" + nome, "PackageRootFolder");
    // No executable is looked up here, so executavel stays empty.
    if (pasta) return CandidatoJogo{.origem = "Xbox / Microsoft Store", .caminho = *pasta};
  }
  if (algum || !ambiente.sistema.drive) return std::nullopt;
  for (char letra = 'C'; letra <= 'Z'; ++letra) {
    const auto unidade = ambiente.sistema.drive(letra);
    if (!unidade) continue;
    const std::filesystem::path pasta = *unidade / "XboxGames" / "Hogwarts Legacy" / "Content";
    if (pasta_existe(pasta)) {
      // The first drive that has the folder ends the scan, whether or not the executable is found
      // in it.
      return candidato("Xbox / Microsoft Store", pasta, achar_executavel(pasta));
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> ler_vdf(std::string_view text, std::string_view chave) {
  // The quotes are part of the marker, so looking for "path" does not match a line that starts
  // with "pathx".
  const std::string marcada = "\"" + std::string(chave) + "\"";
  std::vector<std::string> valores;
  for (std::string_view linha : linhas(text)) {
    linha = aparar(linha);
    if (!linha.starts_with(marcada)) continue;
    std::string_view resto = aparar(linha.substr(marcada.size()));
    if (!resto.starts_with('"')) continue;
    resto.remove_prefix(1);
    // A lone quote is empty once its opening quote is removed, so it fails here and is not taken
    // for an empty value.
    if (!resto.ends_with('"')) continue;
    resto.remove_suffix(1);
    std::string valor;
    for (std::size_t i = 0; i < resto.size(); ++i) {
      valor += resto[i];
      // Skips the second backslash of a pair: three backslashes become two, as the first pair
      // folds and the third stands alone.
      if (resto[i] == '\\' && i + 1 < resto.size() && resto[i + 1] == '\\') ++i;
    }
    valores.push_back(std::move(valor));
  }
  return valores;
}

std::optional<std::filesystem::path> achar_executavel(const std::filesystem::path& pasta) {
  const std::filesystem::path nome = path_from_utf8(kExecutavelDoJogo);
  for (const std::filesystem::path& lugar :
       {pasta / "Phoenix" / "Binaries" / "Win64" / nome,
        pasta / "Phoenix" / "Binaries" / "WinGDK" / nome, pasta / nome}) {
    if (arquivo_comum(lugar)) return lugar;
  }
  return std::nullopt;
}

std::optional<CandidatoJogo> detectar_jogo(const Ambiente& ambiente) {
  // Every source is probed, in order; the first with the executable wins.
  for (const auto& candidato : {steam(ambiente), epic(ambiente), store(ambiente)}) {
    if (candidato && candidato->executavel) return candidato;
  }
  return std::nullopt;
}

}  // namespace morvala::jogo
