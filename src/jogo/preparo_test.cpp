/*
 * Checks the ini filter on plain texts, then preparar_jogo on real files in a test folder. The
 * Preparo fixture supplies a client folder and, on request, a game that can be detected; each
 * table row builds a new one, so no file passes from row to row. Where a file must stay untouched,
 * some checks compare its write time as well as its bytes, since a rewrite with the same content
 * would otherwise go unseen.
 */
#include "jogo/preparo.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "jogo_test_support.h"

namespace morvala::jogo {
namespace {

TEST(Preparo, SemGeradorDeQuadros) {
  struct Case {
    const char* name;
    std::string ini;
    std::optional<std::string> novo;
  };
  // In the mixed row the single "\r\n" sits on the line that is removed, yet it still decides the
  // ending of "a=1" and "b=2", because the ending is chosen from the whole text before any line is
  // dropped.
  const Case cases[] = {
      {"CRLF file stays CRLF",
       "[/Script/Engine.GameUserSettings]\r\n  r.ChosenFrameGenProvider=1\r\nbUseVSync=False\r\n",
       "[/Script/Engine.GameUserSettings]\r\nbUseVSync=False\r\n"},
      {"LF file stays LF", "a=1\nR.CHOSENFRAMEGENPROVIDER=2\nb=2\n", "a=1\nb=2\n"},
      {"no final line ending: none added", "a=1\nr.chosenframegenprovider=1", "a=1"},
      {"every such line goes, empty lines stay",
       "r.ChosenFrameGenProvider=1\n\na=1\n\tr.chosenFrameGenProvider=0\n", "\na=1\n"},
      {"one CRLF anywhere makes every line CRLF", "a=1\nr.chosenframegenprovider=1\r\nb=2\n",
       "a=1\r\nb=2\r\n"},
      {"Unicode white space before the name", "\xC2\xA0\xE3\x80\x80r.chosenframegenprovider=1\nb\n",
       "b\n"},
      {"the only line", "r.chosenframegenprovider=1\r\n", "\r\n"},
      {"no such line: nothing to write", "a=1\r\nb=2\r\n", std::nullopt},
      {"the name without its equals sign stays", "r.chosenframegenprovider 1\n", std::nullopt},
      {"the name inside another setting stays", "x.r.chosenframegenprovider=1\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sem_gerador_de_quadros(c.ini), c.novo);
  }
}

// A client folder and a detectable game (Epic Games) under the test folder.
struct Preparo : Maquina {
  // `raiz` comes from the base, which is built before these members; `arquivo` in turn needs
  // `cliente`, so their order must stay.
  std::filesystem::path cliente = raiz / "client";
  // On Windows the backslash separates two folders; elsewhere it is an ordinary character of one
  // folder name. In both cases the text in the settings file differs from the one returned.
  std::string jogo = (raiz / "Jogos\\HL").string();  // a backslash in the name: written with "/"
  // Hides the base's function of the same name, which is why jogo_detectavel calls
  // Maquina::arquivo in full.
  std::filesystem::path arquivo = cliente / "ArcaneMP_launcher.json";

  Preparo() { std::filesystem::create_directories(cliente); }
  // Plants an Epic manifest under PROGRAMDATA whose InstallLocation is the game folder, and the
  // game's program directly in that folder. Building the manifest with dump() escapes the
  // backslash in the path, which a hand-written literal would have to do itself.
  void jogo_detectavel() {
    env["PROGRAMDATA"] = (raiz / "ProgramData").string();
    Maquina::arquivo(
        "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/hl.item",
        json{{"AppName", "fa4240e57a3c46b39f169041b7811293"}, {"InstallLocation", jogo}}.dump());
    test::write_file(std::filesystem::path(jogo) / "HogwartsLegacy.exe", "MZ");
  }
  std::string barras(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
};

TEST(Preparo, ConfiguracaoDoCliente) {
  struct Case {
    const char* name;
    std::optional<std::string> antes;  // nullopt: no file
    bool dll;                          // ArcaneMPClient.dll is in the client folder
    bool jogo;                         // the game can be detected
    // The file afterwards (`$JOGO`: the detected folder with "/"); nullopt: left as it was.
    std::optional<std::string> depois;
    bool devolve_jogo;
  };
  // The rows with a damaged, non-UTF-8 or array file expect the same text as a missing file would
  // give, so nothing of the old content may survive. The row with the player's members has
  // "game_path": 3, a wrong type, which must be replaced and not throw.
  const Case cases[] = {
      {"no file, game found", std::nullopt, false, true,
       R"({"game_executable_name":"HogwartsLegacy.exe","game_path":"$JOGO","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll"})",
       true},
      {"no file, no game: game_path absent", std::nullopt, false, false,
       R"({"game_executable_name":"HogwartsLegacy.exe","mod_dll_name":"ArcaneMPClient.dll"})",
       false},
      {"a JSON array is replaced by a fresh object", "[1,2,3]", true, true,
       R"({"game_executable_name":"HogwartsLegacy.exe","game_path":"$JOGO","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll"})",
       true},
      {"damaged JSON starts afresh", "{\"mod_dll_name\": ", true, false,
       R"({"game_executable_name":"HogwartsLegacy.exe","mod_dll_name":"ArcaneMPClient.dll"})",
       false},
      {"not UTF-8 starts afresh", "{\"x\": \"\xff\"}", true, false,
       R"({"game_executable_name":"HogwartsLegacy.exe","mod_dll_name":"ArcaneMPClient.dll"})",
       false},
      {"the player's members stay, sorted, nested too",
       R"({"zeta": {"b": 1, "a": [2, {"y": 0, "x": null}]}, "Alfa": "ç", "mod_dll_name": "Outro.dll", "game_path": 3})",
       false, true,
       R"({"Alfa":"ç","game_path":"$JOGO","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll","zeta":{"a":[2,{"x":null,"y":0}],"b":1}})",
       true},
      {"an empty library name is replaced", R"({"mod_dll_name": "", "game_executable_name": "x"})",
       true, false, R"({"game_executable_name":"x","mod_dll_name":"ArcaneMPClient.dll"})", false},
      {"a good library name and no game: not rewritten",
       R"({"mod_dll_name": "ArcaneMPClient.dll"})", true, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preparo p;
    if (c.antes) test::write_file(p.arquivo, *c.antes);
    if (c.dll) test::write_file(p.cliente / "ArcaneMPClient.dll", "dll");
    if (c.jogo) p.jogo_detectavel();
    const auto devolvido = preparar_jogo(p.ambiente(), p.cliente);
    if (c.devolve_jogo) {
      // The answer keeps the backslash of the detected path, while the file below is expected with
      // "/".
      EXPECT_EQ(devolvido, p.jogo);
    } else {
      EXPECT_EQ(devolvido, std::nullopt);
    }
    // A row without `depois` expects its own `antes`, byte for byte.
    std::string esperado = c.depois.value_or(c.antes.value_or(""));
    // "$JOGO" is five characters long. The path can be put into the JSON text without escaping
    // because barras has already turned its backslashes into "/".
    if (const auto at = esperado.find("$JOGO"); at != std::string::npos) {
      esperado.replace(at, 5, p.barras(p.jogo));
    }
    EXPECT_EQ(test::read_file(p.arquivo), esperado);
  }
}

TEST(Preparo, CaminhoWinGdkValidoNaoReescreve) {
  Preparo p;
  p.jogo_detectavel();  // a detected game must not replace the stored one
  const auto guardado = p.raiz / "Xbox/Content";
  // The stored path is the Content folder, and the program lies three folders deeper, so the path
  // counts as valid only if the search looks below it.
  test::write_file(guardado / "Phoenix/Binaries/WinGDK/HogwartsLegacy.exe", "MZ");
  test::write_file(p.cliente / "MinhaDll.dll", "dll");
  // Indented by two on purpose: preparar_jogo writes compact JSON, so any rewrite would change the
  // bytes.
  const std::string antes =
      json{{"mod_dll_name", "MinhaDll.dll"}, {"game_path", guardado.string()}, {"extra", 1}}.dump(
          2);
  test::write_file(p.arquivo, antes);
  const auto mudado = std::filesystem::last_write_time(p.arquivo);

  EXPECT_EQ(preparar_jogo(p.ambiente(), p.cliente), guardado.string());
  EXPECT_EQ(test::read_file(p.arquivo), antes);
  EXPECT_EQ(std::filesystem::last_write_time(p.arquivo), mudado);
}

TEST(Preparo, CaminhoInvalidoTrocadoPeloDetectado) {
  Preparo p;
  p.jogo_detectavel();
  test::write_file(p.cliente / "ArcaneMPClient.dll", "dll");
  // The settings name an existing library, so the bad game path alone causes the write. It also
  // turns game_path_manual from false to true.
  test::write_file(
      p.arquivo,
      R"({"game_path":"/lugar/nenhum","game_path_manual":false,"mod_dll_name":"ArcaneMPClient.dll"})");
  EXPECT_EQ(preparar_jogo(p.ambiente(), p.cliente), p.jogo);
  EXPECT_EQ(test::read_file(p.arquivo),
            R"({"game_path":")" + p.barras(p.jogo) +
                R"(","game_path_manual":true,"mod_dll_name":"ArcaneMPClient.dll"})");
}

TEST(Preparo, ArquivoDeConfiguracaoDoJogo) {
  struct Case {
    const char* name;
    std::string antes;
    std::string depois;
  };
  // The last row does hold a line that would be removed, but the 0xFF byte makes ler_texto refuse
  // the whole file, so the filter never sees it.
  const Case cases[] = {
      {"CRLF", "[S]\r\n  r.ChosenFrameGenProvider=1\r\nx=1\r\n", "[S]\r\nx=1\r\n"},
      {"LF", "[S]\n  r.ChosenFrameGenProvider=1\nx=1\n", "[S]\nx=1\n"},
      {"without the line: left alone", "[S]\r\nx=1\r\n", "[S]\r\nx=1\r\n"},
      {"not UTF-8: left alone", "r.chosenframegenprovider=1\n\xff\n",
       "r.chosenframegenprovider=1\n\xff\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preparo p;
    p.env["LOCALAPPDATA"] = (p.raiz / "Local").string();
    const auto ini = arquivo_de_configuracao_do_jogo(p.raiz / "Local");
    EXPECT_EQ(ini, p.raiz /
                       "Local/Hogwarts Legacy/ArcaneMP/Saved/Config/WindowsNoEditor/"
                       "GameUserSettings.ini");
    test::write_file(ini, c.antes);
    // Taken after the test's own write and before preparar_jogo, so a later time can only come
    // from a rewrite.
    const auto mudado = std::filesystem::last_write_time(ini);
    preparar_jogo(p.ambiente(), p.cliente);
    EXPECT_EQ(test::read_file(ini), c.depois);
    if (c.antes == c.depois) {
      EXPECT_EQ(std::filesystem::last_write_time(ini), mudado);
    }
  }
}

TEST(Preparo, SemLocalAppDataNadaNoJogo) {
  Preparo p;
  // The file lies where the check above has it found, and it holds a removable line; the one
  // difference is that LOCALAPPDATA is not set here.
  const auto ini = arquivo_de_configuracao_do_jogo(p.raiz / "Local");
  test::write_file(ini, "r.chosenframegenprovider=1\n");
  preparar_jogo(p.ambiente(), p.cliente);
  EXPECT_EQ(test::read_file(ini), "r.chosenframegenprovider=1\n");
}

TEST(Preparo, EscritaQueFalhaEhIgnorada) {
  Preparo p;
  p.jogo_detectavel();
  // A folder where the settings file should be: it cannot be read nor replaced.
  std::filesystem::create_directories(p.arquivo);
  // A folder is not a regular file, so the settings start afresh and the game is detected.
  // Replacing the folder then fails, the result is dropped, and the game folder is still answered.
  EXPECT_EQ(preparar_jogo(p.ambiente(), p.cliente), p.jogo);
  EXPECT_TRUE(std::filesystem::is_directory(p.arquivo));
}

}  // namespace
}  // namespace morvala::jogo
