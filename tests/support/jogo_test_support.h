#pragma once
// A search environment over a temporary folder, for the tests of the client and game searches:
// an in-memory registry, an environment table, no system fallbacks and the drive letters the test
// maps to folders.
#include <filesystem>
#include <map>
#include <string>

#include "jogo/ambiente.h"
#include "memory_registry.h"
#include "temp_folder.h"

namespace morvala::jogo {

struct Maquina {
  test::TempFolder raiz;
  test::MemoryRegistry registro;
  std::map<std::string, std::string> env;
  std::map<char, std::filesystem::path> unidades;
  NomesDoCliente cliente{.pasta = "",
                         .loader = "ArcaneMPLauncher.exe",
                         .dll = "ArcaneMPClient.dll",
                         .esquema = "arcanemp"};
  std::optional<std::filesystem::path> executavel;

  Ambiente ambiente() const {
    return Ambiente{
        .cliente = cliente,
        .data_folder = raiz.path() / "dados" / "Morvala",
        .env = [env = env](std::string_view name) -> std::optional<std::string> {
          const auto it = env.find(std::string(name));
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        .registry = registro.registry(),
        .executavel = executavel,
        .sistema = {.system_root = std::nullopt,
                    .program_data = std::nullopt,
                    .drive = [unidades =
                                  unidades](char letra) -> std::optional<std::filesystem::path> {
                      const auto it = unidades.find(letra);
                      if (it == unidades.end()) return std::nullopt;
                      return it->second;
                    }},
        .pagina_de_download = "morvala.com.br",
    };
  }

  // The path of `relativo` ("a/b") under the temporary folder, with the system's separators, as
  // the searches build their answers.
  std::filesystem::path em(const std::string& relativo) const {
    return raiz.path() / std::filesystem::path(relativo).make_preferred();
  }

  // Writes a file under the temporary folder (folders created) and returns its path.
  std::filesystem::path arquivo(const std::string& relativo, std::string_view bytes = "x") const {
    const auto path = em(relativo);
    test::write_file(path, bytes);
    return path;
  }
};

}  // namespace morvala::jogo
