// The settings written before a game start, as found on disk: the input is split at its first NUL
// byte into the client's `ArcaneMP_launcher.json` and the game's `GameUserSettings.ini`. The
// machine has no registry, no system folders and no game; the settings file must come out as an
// object naming a client library.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/json.h"
#include "jogo/preparo.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size()));
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void remove_folder();

// A folder of this process's own, removed when it ends; in memory when the system has /dev/shm,
// since every run writes (and syncs) both files.
const fs::path& folder() {
  static const fs::path path = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    auto made = base / ("morvala-fuzz-jogo-" + std::to_string(::getpid()));
    fs::create_directories(made / "cliente");
    return made;
  }();
  // Registered after `path` is built, so it runs before `path` is destroyed.
  static const bool removed_at_exit = std::atexit(remove_folder) == 0;
  (void)removed_at_exit;
  return path;
}

void remove_folder() {
  std::error_code ignored;
  fs::remove_all(folder(), ignored);
}

morvala::jogo::Ambiente ambiente() {
  return {
      .cliente = {.pasta = "",
                  .loader = "ArcaneMPLauncher.exe",
                  .dll = "ArcaneMPClient.dll",
                  .esquema = "arcanemp"},
      .data_folder = folder() / "dados",
      .env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA") return folder().string();
        return std::nullopt;
      },
      .registry = {
          .read_string = [](auto, auto, auto) -> std::optional<std::string> { return {}; },
          .subkeys = [](auto, auto) -> std::optional<std::vector<std::string>> { return {}; }},
      .executavel = std::nullopt,
      .sistema = {.system_root = std::nullopt,
                  .program_data = std::nullopt,
                  .drive = [](char) -> std::optional<fs::path> { return {}; }},
      .pagina_de_download = "morvala.com.br",
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const morvala::jogo::Ambiente maquina = ambiente();
  static const fs::path ini = morvala::jogo::arquivo_de_configuracao_do_jogo(folder());
  static const bool pastas = fs::create_directories(ini.parent_path());
  (void)pastas;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  const fs::path configuracao = folder() / "cliente" / "ArcaneMP_launcher.json";
  write(configuracao, input.substr(0, cut));
  write(ini, cut == std::string_view::npos ? "" : input.substr(cut + 1));

  (void)morvala::jogo::preparar_jogo(maquina, folder() / "cliente");
  const auto escrito = morvala::parse_json(read(configuracao));
  // Kept as it was only when it already named a library file that exists.
  if (!escrito || !escrito->is_object() || escrito->value("mod_dll_name", "").empty())
    __builtin_trap();
  return 0;
}
