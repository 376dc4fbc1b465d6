/*
 * Checks the text of the game link, the search for a running loader or game, and the message a
 * failed loader start gives. The first two are tables, one row at a time under SCOPED_TRACE, so a
 * failure names its row. The two start checks give the loader a temporary folder in which it
 * cannot run and compare the whole message, whose tail is the system's own wording, picked per
 * platform below.
 */
#include "jogo/loader.h"

#include <gtest/gtest.h>

#include "temp_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#endif

namespace morvala::jogo {
namespace {

// The system's own words for a missing program and for a file that is not one.
#ifdef _WIN32
const std::string kSemArquivo = windows::error_text(ERROR_FILE_NOT_FOUND);
// The file the test writes holds only "MZ", the first two bytes of a Windows program without the
// rest of its header, so Windows rejects its format. Elsewhere the same file fails earlier, for
// lack of the execute permission.
const std::string kNaoExecutavel = windows::error_text(ERROR_BAD_EXE_FORMAT);
#else
const std::string kSemArquivo = "No such file or directory";
const std::string kNaoExecutavel = "Permission denied";
#endif

TEST(Loader, MontarLink) {
  struct Case {
    const char* name;
    const char* endereco;
    std::uint16_t porta;
    const char* senha;
    const char* ingresso;
    const char* link;
  };
  // In "a b&c" the space is byte 0x20 and the ampersand 0x26, hence a%20b%26c; a bare "&" would
  // end the password and start another parameter.
  const Case cases[] = {
      {"embedded settings: no password", "203.0.113.7", 27014, "", "abc123",
       "arcanemp://203.0.113.7:27014?ticket=abc123"},
      {"empty ticket ends the link", "203.0.113.7", 27014, "", "",
       "arcanemp://203.0.113.7:27014?ticket="},
      {"password first, space and ampersand encoded", "203.0.113.7", 1, "a b&c", "t",
       "arcanemp://203.0.113.7:1?password=a%20b%26c&ticket=t"},
      {"ticket bytes + / = encoded", "203.0.113.7", 65535, "",
       "a+b/c==", "arcanemp://203.0.113.7:65535?ticket=a%2Bb%2Fc%3D%3D"},
      {"unreserved bytes stay, UTF-8 encoded byte by byte", "jogo.morvala.com.br", 27014, "ç",
       "A-z_0.9~", "arcanemp://jogo.morvala.com.br:27014?password=%C3%A7&ticket=A-z_0.9~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(montar_link("arcanemp", c.endereco, c.porta, c.senha, c.ingresso), c.link);
  }
}

TEST(Loader, JogoEmExecucao) {
  struct Case {
    const char* name;
    std::vector<std::string> nomes;
    std::optional<std::string> achado;
  };
  const Case cases[] = {
      {"the game", {"bash", "HogwartsLegacy.exe"}, "HogwartsLegacy.exe"},
      {"the loader in another case", {"arcanemplauncher.EXE"}, "arcanemplauncher.EXE"},
      {"the game in another case", {"HOGWARTSLEGACY.exe"}, "HOGWARTSLEGACY.exe"},
      {"the first match is named",
       {"x", "ArcaneMPLauncher.exe", "HogwartsLegacy.exe"},
       "ArcaneMPLauncher.exe"},
      {"a name that contains it",
       {"NotHogwartsLegacy.exe", "HogwartsLegacy.exe.bak"},
       std::nullopt},
      {"a shorter name", {"HogwartsLegacy"}, std::nullopt},
      {"nothing running", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ProcessEntry> processos;
    // The number is the same for each entry, so only the names and their order can decide the
    // result.
    for (const auto& nome : c.nomes) processos.push_back({1, nome});
    EXPECT_EQ(jogo_em_execucao(processos, "ArcaneMPLauncher.exe"), c.achado);
  }
}

TEST(Loader, ProgramaQueNaoExisteDizPorque) {
  test::TempFolder cliente;
  const auto processo = iniciar_loader(cliente.path(), "ArcaneMPLauncher.exe", "arcanemp://x");
  // Must stop the test here: error() on an expected that holds a value is undefined.
  ASSERT_FALSE(processo.has_value());
  EXPECT_EQ(processo.error(), "Não foi possível abrir o ArcaneMPLauncher.exe: " + kSemArquivo);
}

TEST(Loader, ProgramaSemPermissaoDizPorque) {
  test::TempFolder cliente;
  test::write_file(cliente / "ArcaneMPLauncher.exe", "MZ");  // not executable
  const auto processo = iniciar_loader(cliente.path(), "ArcaneMPLauncher.exe", "arcanemp://x");
  ASSERT_FALSE(processo.has_value());
  EXPECT_EQ(processo.error(), "Não foi possível abrir o ArcaneMPLauncher.exe: " + kNaoExecutavel);
}

}  // namespace
}  // namespace morvala::jogo
