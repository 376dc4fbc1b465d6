/*
 * Tests the VDF reader, the lookup of the executable inside a game folder and the whole detection.
 * The detection tests build an installation in a Maquina through small helpers that write library
 * lists and manifests, then call detectar_jogo, so each source is reached only through the public
 * function. Candidates are compared as text, which is why expected folders are built with em() to
 * get the system's separators. Nothing outside the Maquina is consulted, as it supplies the
 * registry, the environment and the drives and gives no system fallback folders.
 */
#include "jogo/deteccao.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "jogo_test_support.h"

namespace morvala::jogo {
namespace {

using Valores = std::vector<std::string>;

TEST(Deteccao, LerVdf) {
  // In the text itself each path separator is a doubled backslash, which the C++ literal doubles
  // once more. The lines end in CRLF, so the reader must also drop the "\r" before it looks for
  // the closing quote.
  const std::string libraryfolders =
      "\"libraryfolders\"\r\n{\r\n\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"C:\\\\Program Files "
      "(x86)\\\\Steam\"\r\n\t\t\"label\"\t\t\"\"\r\n\t}\r\n\t\"1\"\r\n\t{\r\n\t\t\"path\"\t\t"
      "\"D:\\\\SteamLibrary\"\r\n\t}\r\n}\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* chave;
    Valores valores;
  };
  // The odd values follow the reader's steps. A lone quote loses its opening quote, leaves nothing
  // and so has no closing one. In the case with three backslashes the text is a, three
  // backslashes, b: the first pair folds to one, the third is kept, and two remain.
  const Case cases[] = {
      {"every path of a library list, CRLF, escaped backslashes",
       libraryfolders,
       "path",
       {R"(C:\Program Files (x86)\Steam)", R"(D:\SteamLibrary)"}},
      {"a manifest's installdir",
       "\"AppState\"\n{\n\t\"appid\"\t\"990080\"\n\t\"installdir\"\t"
       "\"Hogwarts Legacy\"\n}\n",
       "installdir",
       {"Hogwarts Legacy"}},
      {"an empty value counts", "\"label\" \"\"", "label", {""}},
      {"a longer key with the same start does not count",
       "\"pathx\" \"a\"\n\"path\" \"b\"",
       "path",
       {"b"}},
      {"the key is case-sensitive", "\"PATH\" \"a\"", "path", {}},
      {"a value without its closing quote is skipped",
       "\"path\" \"a\n\"path\" \"b\"",
       "path",
       {"b"}},
      {"a value without its opening quote is skipped", "\"path\" a\"", "path", {}},
      {"a lone quote is not a value", "\"path\" \"", "path", {}},
      {"the key alone on its line", "\"path\"\n{\n}", "path", {}},
      {"three backslashes: the first pair folds", "\"path\" \"a\\\\\\b\"", "path", {"a\\\\b"}},
      {"nesting is ignored, any depth counts",
       "{\n{\n\"path\" \"x\"\n}\n}\n\"path\" \"y\"",
       "path",
       {"x", "y"}},
      {"no lines at all", "", "path", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ler_vdf(c.text, c.chave), c.valores);
  }
}

TEST(Deteccao, AcharExecutavel) {
  struct Case {
    const char* name;
    std::vector<std::string> arquivos;  // under the game folder
    std::vector<std::string> pastas;    // folders under the game folder
    // Left as nullopt when no place holds a regular file of that name.
    std::optional<std::string> achado;  // relative to the game folder
  };
  // Where letter case is ignored, the answer still spells the name as the constant does, because
  // the path is built from the constant and not read from the folder.
  const Case cases[] = {
      {"Win64",
       {"Phoenix/Binaries/Win64/HogwartsLegacy.exe"},
       {},
       "Phoenix/Binaries/Win64/HogwartsLegacy.exe"},
      {"WinGDK",
       {"Phoenix/Binaries/WinGDK/HogwartsLegacy.exe"},
       {},
       "Phoenix/Binaries/WinGDK/HogwartsLegacy.exe"},
      {"the folder itself", {"HogwartsLegacy.exe"}, {}, "HogwartsLegacy.exe"},
      {"Win64 before WinGDK before the folder",
       {"HogwartsLegacy.exe", "Phoenix/Binaries/WinGDK/HogwartsLegacy.exe",
        "Phoenix/Binaries/Win64/HogwartsLegacy.exe"},
       {},
       "Phoenix/Binaries/Win64/HogwartsLegacy.exe"},
      {"a folder named like the executable is passed over",
       {"HogwartsLegacy.exe"},
       {"Phoenix/Binaries/Win64/HogwartsLegacy.exe"},
       "HogwartsLegacy.exe"},
#ifdef _WIN32  // the file system ignores case, so the name is the game's
      {"another case of the name", {"hogwartslegacy.exe"}, {}, "HogwartsLegacy.exe"},
#else
      {"another case of the name does not count", {"hogwartslegacy.exe"}, {}, std::nullopt},
#endif
      {"nothing there", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so files from an earlier case cannot be found by a later one.
    test::TempFolder jogo;
    for (const auto& a : c.arquivos) test::write_file(jogo / a, "MZ");
    // Creates a folder with the executable's own name, which exists but is not a regular file, so
    // the search has to go on to the next place.
    for (const auto& p : c.pastas) std::filesystem::create_directories(jogo / p);
    const auto achado = achar_executavel(jogo.path());
    if (c.achado) {
      // Paths compare element by element, so the forward slashes of the expected value do not
      // matter here.
      EXPECT_EQ(achado, jogo / *c.achado);
    } else {
      EXPECT_EQ(achado, std::nullopt);
    }
  }
}

// A Steam installation under the test folder: the registry names `raiz`, which lists `bibliotecas`.
void instalar_steam(Maquina& m, const std::string& raiz, const Valores& bibliotecas) {
  m.registro.put(RegistryRoot::current_user, "Software\\Valve\\Steam", "SteamPath",
                 (m.raiz.path() / raiz).string());
  // Builds one numbered block per library, as in the sample text of LerVdf. With no libraries the
  // list holds no "path" line, and the search is left with the root alone.
  std::string vdf = "\"libraryfolders\"\n{\n";
  for (std::size_t i = 0; i < bibliotecas.size(); ++i) {
    // Steam doubles each backslash of a path in its files.
    std::string path;
    // The reader folds each pair back to one backslash, so the path comes out as em() gave it.
    // Where paths use forward slashes nothing is doubled.
    for (const char c : m.em(bibliotecas[i]).string()) {
      path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + path + "\"\n\t}\n";
  }
  m.arquivo(raiz + "/steamapps/libraryfolders.vdf", vdf + "}\n");
}

void manifesto_steam(Maquina& m, const std::string& biblioteca, const std::string& installdir) {
  // An empty installdir leaves the whole line out instead of writing an empty value. That is what
  // sends the search to the default folder name, since an empty value would still count as one.
  m.arquivo(biblioteca + "/steamapps/appmanifest_990080.acf",
            "\"AppState\"\n{\n\t\"appid\"\t\t\"990080\"\n" +
                (installdir.empty() ? "" : "\t\"installdir\"\t\t\"" + installdir + "\"\n") + "}\n");
}

TEST(Deteccao, SteamPulaBibliotecaSemExecutavel) {
  Maquina m;
  // The root "Steam" is searched before the three libraries but has no manifest, so it is passed
  // over too.
  instalar_steam(m, "Steam", {"LibA", "LibB", "LibC"});
  // LibA: manifest, but the common folder lacks the executable.
  manifesto_steam(m, "LibA", "Hogwarts Legacy");
  std::filesystem::create_directories(m.raiz / "LibA/steamapps/common/Hogwarts Legacy");
  // LibB: no manifest at all, although the game files are there.
  m.arquivo("LibB/steamapps/common/Hogwarts Legacy/HogwartsLegacy.exe");
  // LibC: a manifest naming another folder.
  manifesto_steam(m, "LibC", "HL");
  const auto exe = m.arquivo("LibC/steamapps/common/HL/Phoenix/Binaries/Win64/HogwartsLegacy.exe");

  // Reaching LibC shows that a failed library does not end the search, and that the folder name
  // comes from that library's own manifest.
  EXPECT_EQ(detectar_jogo(m.ambiente()),
            (CandidatoJogo{"Steam", m.em("LibC/steamapps/common/HL").string(), exe.string()}));
}

TEST(Deteccao, SteamDaMaquinaEPastaPadrao) {
  Maquina m;
  // No user key: the machine's WOW6432Node key names the root, whose own library has the game
  // under the default folder name (the manifest names none); the library list is missing.
  m.registro.put(RegistryRoot::local_machine, "SOFTWARE\\WOW6432Node\\Valve\\Steam", "InstallPath",
                 m.em("Steam").string());
  // The empty name leaves out the installdir line.
  manifesto_steam(m, "Steam", "");
  const auto exe = m.arquivo("Steam/steamapps/common/Hogwarts Legacy/HogwartsLegacy.exe");
  const auto achado = detectar_jogo(m.ambiente());
  // Ends the test when nothing was found, so the lines below do not read an empty optional.
  ASSERT_TRUE(achado);
  EXPECT_EQ(achado->origem, "Steam");
  EXPECT_EQ(achado->executavel, exe.string());
}

// An Epic Games manifest in the PROGRAMDATA of `m`.
void manifesto_epic(Maquina& m, const std::string& nome, const std::string& bytes) {
  // Set on each call with the same value, so a test may add several manifests. The manifest is
  // written even if PROGRAMDATA is removed later.
  m.env["PROGRAMDATA"] = m.em("ProgramData").string();
  m.arquivo("ProgramData/Epic/EpicGamesLauncher/Data/Manifests/" + nome, bytes);
}

TEST(Deteccao, SteamGanhaDaEpic) {
  Maquina m;
  // First the Epic Games copy is found alone, which proves that it is a valid candidate. Only then
  // does the Steam copy, added to the same machine, show that order decides.
  const auto epic = m.arquivo("Epic/HL/HogwartsLegacy.exe");
  manifesto_epic(m, "A.item",
                 json{{"AppName", "fa4240e57a3c46b39f169041b7811293"},
                      {"InstallLocation", m.em("Epic/HL").string()}}
                     .dump());
  EXPECT_EQ(detectar_jogo(m.ambiente()),
            (CandidatoJogo{"Epic Games", m.em("Epic/HL").string(), epic.string()}));

  // No libraries are listed, so the game is found in the root's own library.
  instalar_steam(m, "Steam", {});
  manifesto_steam(m, "Steam", "Hogwarts Legacy");
  const auto steam = m.arquivo("Steam/steamapps/common/Hogwarts Legacy/HogwartsLegacy.exe");
  EXPECT_EQ(detectar_jogo(m.ambiente())->executavel, steam.string());
}

TEST(Deteccao, EpicPulaManifestosEstranhos) {
  Maquina m;
  const auto jogo = m.em("Jogos/Hogwarts Legacy").string();
  const auto exe = m.arquivo("Jogos/Hogwarts Legacy/Phoenix/Binaries/Win64/HogwartsLegacy.exe");
  // This folder does hold an executable, so only the check of the game's name keeps manifest 3
  // from being chosen.
  m.arquivo("Outro/HogwartsLegacy.exe");
  // Each manifest is turned down for a different reason: text that does not parse, a list instead
  // of an object, another game, no InstallLocation, bytes that are not UTF-8, and the wrong
  // extension. The numbers in the names do not fix the order in which the folder is read, so the
  // result must not depend on it.
  manifesto_epic(m, "1-invalido.item", "{\"AppName\": ");
  manifesto_epic(m, "2-lista.item", "[1, 2]");
  manifesto_epic(m, "3-outro-jogo.item",
                 json{{"AppName", "0000"}, {"InstallLocation", m.em("Outro").string()}}.dump());
  // The upper-case AppName does match, so this one gets past the name check and is dropped only
  // for lack of a folder.
  manifesto_epic(m, "4-sem-pasta.item",
                 json{{"AppName", "FA4240E57A3C46B39F169041B7811293"}}.dump());
  manifesto_epic(m, "5-nao-utf8.item", "{\"AppName\": \"\xff\"}");
  manifesto_epic(
      m, "6-extensao.json",
      json{{"LaunchExecutable", "HogwartsLegacy.exe"}, {"InstallLocation", jogo}}.dump());
  std::filesystem::create_directories(m.raiz /
                                      "ProgramData/Epic/EpicGamesLauncher/Data/Manifests/7.item");
  // Only this one names the game and a folder that holds it.
  manifesto_epic(m, "8-certo.ITEM",
                 json{{"LaunchExecutable", "Phoenix/Binaries/Win64/HOGWARTSLEGACY.EXE"},
                      {"InstallLocation", jogo}}
                     .dump());
  EXPECT_EQ(detectar_jogo(m.ambiente()), (CandidatoJogo{"Epic Games", jogo, exe.string()}));
}

TEST(Deteccao, SemProgramDataNenhumCandidatoEpic) {
  Maquina m;
  manifesto_epic(m, "A.item",
                 json{{"AppName", "fa4240e57a3c46b39f169041b7811293"},
                      {"InstallLocation", m.em("HL").string()}}
                     .dump());
  m.arquivo("HL/HogwartsLegacy.exe");
  // The Maquina gives no system program_data either, so the search has no folder to start from
  // although the manifest and the game are still on disk.
  m.env.erase("PROGRAMDATA");
  EXPECT_EQ(detectar_jogo(m.ambiente()), std::nullopt);
}

// Repeats the path that the search keeps private to its own source file; the two must stay equal,
// or the keys created here would not be seen.
const std::string kPacotes =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
    "Repository\\Packages";

TEST(Deteccao, LojaDaMicrosoft) {
  struct Case {
    const char* name;
    std::optional<Valores> pacotes;  // sub-keys; nullopt: the Packages key does not open
    bool raiz_do_pacote;             // the matching package has PackageRootFolder
    bool na_unidade;                 // the game is in D:\XboxGames
    std::optional<std::string> origem;
  };
  // Fits both the start and the end that the search requires; the version and architecture in
  // between are free.
  const std::string pacote = "WarnerBros.Interactive.PHX_1.0.0.0_x64__ktmk1xygcecda";
  // The registry decides whether the drives are scanned at all. Only an open Packages key without
  // a matching name lets the scan run. A matching package with a folder value gives a candidate
  // with no executable, which detectar_jogo does not return.
  const Case cases[] = {
      {"no Packages key: no Store candidate, no drive scan", std::nullopt, false, true,
       std::nullopt},
      {"no matching package: the drive scan finds the game", Valores{"Outro_1_x64__abc"}, false,
       true, "Xbox / Microsoft Store"},
      {"a registered package stops the drive scan and is never chosen", Valores{pacote}, true, true,
       std::nullopt},
      {"a matching package without its folder value still stops the scan", Valores{pacote}, false,
       true, std::nullopt},
      {"names are compared exactly", Valores{"warnerbros.interactive.phx_1_x64__ktmk1xygcecda"},
       false, true, "Xbox / Microsoft Store"},
      {"nothing on the drives", Valores{}, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Maquina m;
    // Creating the key with nothing under it differs from leaving it out: an empty list allows the
    // drive scan, an absent key prevents it.
    if (c.pacotes) m.registro.create(RegistryRoot::current_user, kPacotes);
    for (const auto& nome : c.pacotes.value_or(Valores{})) {
      m.registro.create(RegistryRoot::current_user, kPacotes + "\\" + nome);
      if (c.raiz_do_pacote) {
        m.registro.put(RegistryRoot::current_user, kPacotes + "\\" + nome, "PackageRootFolder",
                       m.em("WindowsApps").string());
      }
    }
    // Drive C is mapped but has no XboxGames folder, so the scan has to go past it to reach D.
    m.unidades['C'] = m.raiz / "C";
    m.unidades['D'] = m.raiz / "D";
    std::filesystem::create_directories(m.raiz / "C");
    const auto exe =
        m.arquivo("D/XboxGames/Hogwarts Legacy/Content/Phoenix/Binaries/WinGDK/HogwartsLegacy.exe");
    // The game is always written first so that exe has a value in every case, then removed where
    // the case wants empty drives. The letter D stays mapped to a folder that is gone.
    if (!c.na_unidade) std::filesystem::remove_all(m.raiz / "D");
    const auto achado = detectar_jogo(m.ambiente());
    // A mismatch ends the whole test, not just this case, so the later cases do not run.
    ASSERT_EQ(achado.has_value(), c.origem.has_value());
    if (achado) {
      EXPECT_EQ(*achado, (CandidatoJogo{"Xbox / Microsoft Store",
                                        m.em("D/XboxGames/Hogwarts Legacy/Content").string(),
                                        exe.string()}));
    }
  }
}

TEST(Deteccao, NadaInstalado) {
  // A new Maquina has no registry values, no PROGRAMDATA and no drives, so none of the sources has
  // a place to look.
  Maquina m;
  EXPECT_EQ(detectar_jogo(m.ambiente()), std::nullopt);
}

}  // namespace
}  // namespace morvala::jogo
