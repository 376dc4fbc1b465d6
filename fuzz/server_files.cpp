// The two server files in the data folder, as a new launcher finds them: the input is split at
// its first NUL byte into servidores.json and servidor.txt.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "servidor/server_list.h"

namespace {

void write(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<long>(bytes.size()));
}

void remove_folder();

// A folder of this process's own, removed when it ends.
const std::filesystem::path& folder() {
  static const std::filesystem::path path = [] {
    auto made = std::filesystem::temp_directory_path() /
                ("morvala-fuzz-servidores-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  // Registered after `path` is built, so it runs before `path` is destroyed.
  static const bool removed_at_exit = std::atexit(remove_folder) == 0;
  (void)removed_at_exit;
  return path;
}

void remove_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\0');
  write(folder() / "servidores.json", input.substr(0, cut));
  write(folder() / "servidor.txt", cut == std::string_view::npos ? "" : input.substr(cut + 1));

  const morvala::ServerEntry padrao{"principal", "Morvala", "jogo.morvala.com.br", 27014, false};
  morvala::ServerListState servers(
      {.folder = folder(), .padrao = padrao, .host_suffix = ".morvala.com.br"});
  const auto atual = servers.servidor_atual();
  const auto lista = servers.lista_de_servidores();
  if (lista.empty() || atual.porta == 0) __builtin_trap();
  const std::string path = servers.com_servidor("/api/fila");
  if (path.ends_with("servidor=")) __builtin_trap();  // never an empty choice
  return 0;
}
