/*
 * Tests the search for the client's folder and the checks made before the client is opened. Each
 * test fills a Maquina with files, registry values and settings, turns it into an Ambiente and
 * compares what one search function answers. The tests go from reading the program out of a
 * registered command, through the ordered list of candidate folders, to choosing the folder that
 * holds the loader and wording the errors. Since ambiente() copies env and executavel, changing
 * those fields counts only for an Ambiente taken afterwards.
 */
#include "jogo/cliente.h"

#include <gtest/gtest.h>

#include "jogo_test_support.h"

namespace morvala::jogo {
namespace {

constexpr auto kUsuario = RegistryRoot::current_user;
constexpr auto kClasses = RegistryRoot::classes_root;
// The same kind of key is reached from two roots: under the user root it needs the
// "Software\Classes" prefix, while the classes root starts right at the scheme name. The
// "arcanemp" part is the same text as the esquema set in Maquina.
const std::string kChaveUsuario = "Software\\Classes\\arcanemp\\shell\\open\\command";
const std::string kChaveClasses = "arcanemp\\shell\\open\\command";

TEST(Cliente, ProgramaDoComandoRegistrado) {
  struct Case {
    const char* name;
    const char* comando;
    std::optional<std::string> programa;
  };
  // An unquoted command is cut after its first ".exe", in either letter case, so
  // "C:\a.exe.dir\ArcaneMPLauncher.exe" gives "C:\a.exe". A quoted one needs a closing quote and a
  // path that is not empty, otherwise the result is nullopt.
  const Case cases[] = {
      {"quoted path then a quoted argument", R"("C:\Jogos\ArcaneMP\ArcaneMPLauncher.exe" "%1")",
       R"(C:\Jogos\ArcaneMP\ArcaneMPLauncher.exe)"},
      {"quoted path with spaces, white space around",
       "  \"C:\\Program Files\\ArcaneMP\\ArcaneMPLauncher.exe\" %1 \t",
       R"(C:\Program Files\ArcaneMP\ArcaneMPLauncher.exe)"},
      {"unquoted path in upper case, then %1", R"(C:\ARCANEMP\ARCANEMPLAUNCHER.EXE %1)",
       R"(C:\ARCANEMP\ARCANEMPLAUNCHER.EXE)"},
      {"unquoted: the first .exe ends the path", R"(C:\a.exe.dir\ArcaneMPLauncher.exe)",
       R"(C:\a.exe)"},
      {"no closing quote", R"("C:\ArcaneMP\ArcaneMPLauncher.exe %1)", std::nullopt},
      {"empty quoted path", R"("" "%1")", std::nullopt},
      {"no .exe at all", R"(C:\ArcaneMP\ArcaneMPLauncher %1)", std::nullopt},
      {"empty value", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(programa_do_comando(c.comando), c.programa);
  }
}

TEST(Cliente, PastaConfiguradaEhAUnicaCandidata) {
  Maquina m;
  m.cliente.pasta = "  \t" + (m.raiz.path() / "meu cliente").string() + " \n";
  // The program's own folder and a registered handler would each add candidates. Both are set here
  // to show that a configured folder shuts them out.
  m.executavel = m.raiz.path() / "bin" / "morvala";
  m.registro.put(kUsuario, kChaveUsuario, "", R"("C:\X\ArcaneMPLauncher.exe" "%1")");
  EXPECT_EQ(pastas_do_cliente(m.ambiente()),
            std::vector<std::filesystem::path>{m.raiz.path() / "meu cliente"});
}

TEST(Cliente, PastasCandidatasEmOrdem) {
  Maquina m;
  m.executavel = m.raiz.path() / "bin" / "morvala";
  const auto dados = m.raiz.path() / "dados" / "Morvala";
  const auto bin = m.raiz.path() / "bin";

  struct Case {
    const char* name;
    std::optional<std::string> usuario;  // HKCU value
    std::optional<std::string> classes;  // HKCR value
    std::optional<std::filesystem::path> registrada;
  };
  // A value that names no loader is skipped and the classes key is tried next. A bare
  // "ArcaneMPLauncher.exe" does name the loader, so the user key has decided and "/b" is not used,
  // yet it has no parent folder to add.
  const Case cases[] = {
      {"no handler registered", std::nullopt, std::nullopt, std::nullopt},
      {"user handler named like the loader", R"("/opt/arcanemp/ArcaneMPLauncher.exe" "%1")",
       std::nullopt, "/opt/arcanemp"},
      {"unquoted upper-case path", "/OPT/AMP/ARCANEMPLAUNCHER.EXE %1", std::nullopt, "/OPT/AMP"},
      {"another program name yields nothing", R"("/opt/outro/Outro.exe" "%1")", std::nullopt,
       std::nullopt},
      {"a skipped user key lets the classes key speak", "sem programa",
       R"("/srv/amp/arcanempLAUNCHER.exe")", "/srv/amp"},
      {"the user key decides first", R"("/a/ArcaneMPLauncher.exe")", R"("/b/ArcaneMPLauncher.exe")",
       "/a"},
      {"a bare file name passes but adds no folder", "ArcaneMPLauncher.exe",
       R"("/b/ArcaneMPLauncher.exe")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The registry is new for each case, so a value put by one case cannot answer for the next;
    // the Maquina and its folders are shared.
    test::MemoryRegistry registro;
    if (c.usuario) registro.put(kUsuario, kChaveUsuario, "", *c.usuario);
    if (c.classes) registro.put(kClasses, kChaveClasses, "", *c.classes);
    Ambiente ambiente = m.ambiente();
    ambiente.registry = registro.registry();
    // The three fixed folders come first and in this order; a registered folder can only be
    // appended after them.
    std::vector<std::filesystem::path> esperadas{dados / "client", bin / "client", bin};
    if (c.registrada) esperadas.push_back(*c.registrada);
    EXPECT_EQ(pastas_do_cliente(ambiente), esperadas);
  }
}

TEST(Cliente, SemCaminhoProprioSoAPastaPadrao) {
  // With executavel left unset there is no program folder, so both "bin" candidates drop out and
  // only the one under the data folder stays.
  Maquina m;
  EXPECT_EQ(pastas_do_cliente(m.ambiente()),
            std::vector<std::filesystem::path>{m.raiz.path() / "dados" / "Morvala" / "client"});
}

TEST(Cliente, LocalizarClienteQuerOLoaderComoArquivo) {
  Maquina m;
  m.executavel = m.raiz.path() / "bin" / "morvala";
  const auto padrao = m.raiz.path() / "dados" / "Morvala" / "client";
  EXPECT_EQ(localizar_cliente(m.ambiente()), std::nullopt);

  // A folder named like the loader does not make a client folder.
  std::filesystem::create_directories(padrao / "ArcaneMPLauncher.exe");
  EXPECT_EQ(localizar_cliente(m.ambiente()), std::nullopt);

  // The loader is placed in the last candidate first and then in an earlier one, so the second
  // answer shows that order decides, not which file was there before.
  m.arquivo("bin/ArcaneMPLauncher.exe");
  EXPECT_EQ(localizar_cliente(m.ambiente()), m.raiz.path() / "bin");
  m.arquivo("bin/client/ArcaneMPLauncher.exe");
  EXPECT_EQ(localizar_cliente(m.ambiente()), m.raiz.path() / "bin" / "client");
}

TEST(Cliente, ConferirRequisitos) {
  const std::vector<std::string> todos = {"msvcp140.dll", "msvcp140_2.dll",
                                          "msvcp140_atomic_wait.dll", "vcruntime140_1.dll"};
  struct Case {
    const char* name;
    bool cliente;
    bool system_root;
    std::vector<std::string> presentes;
    std::optional<std::string> falta;  // the runtime file named; nullopt: success
  };
  const Case cases[] = {
      {"every runtime file present", true, true, todos, std::nullopt},
      {"only msvcp140_2.dll missing",
       true,
       true,
       {"msvcp140.dll", "msvcp140_atomic_wait.dll", "vcruntime140_1.dll"},
       "msvcp140_2.dll"},
      {"two missing: the first in list order is named",
       true,
       true,
       {"msvcp140.dll", "msvcp140_2.dll"},
       "msvcp140_atomic_wait.dll"},
      {"no SystemRoot on this system: nothing to check", true, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine per case keeps the runtime files of one case from satisfying the next.
    Maquina m;
    // Without the loader in place the check would stop at the client error and never reach the
    // runtime files.
    m.arquivo("dados/Morvala/client/ArcaneMPLauncher.exe");
    if (c.system_root) {
      m.env["SystemRoot"] = (m.raiz.path() / "Windows").string();
      std::filesystem::create_directories(m.raiz.path() / "Windows" / "System32");
      for (const auto& nome : c.presentes) m.arquivo("Windows/System32/" + nome);
    }
    const auto resultado = conferir_requisitos(m.ambiente());
    if (!c.falta) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a result that holds a value.
      EXPECT_TRUE(resultado.has_value()) << resultado.error();
    } else {
      ASSERT_FALSE(resultado.has_value());
      EXPECT_EQ(resultado.error(), "Falta o Visual C++ Redistributable x64 (" + *c.falta +
                                       "). Instale pelo https://aka.ms/vs/17/release/"
                                       "vc_redist.x64.exe e abra o launcher de novo.");
    }
  }
}

TEST(Cliente, ConferirRequisitosSemClienteListaCadaPasta) {
  Maquina m;
  m.executavel = m.raiz.path() / "bin" / "morvala";
  m.registro.put(kUsuario, kChaveUsuario, "", R"("/opt/amp/ArcaneMPLauncher.exe" "%1")");
  // The runtime is not even looked at.
  m.env["SystemRoot"] = (m.raiz.path() / "nenhum").string();
  const auto resultado = conferir_requisitos(m.ambiente());
  ASSERT_FALSE(resultado.has_value());
  // The folders are listed in search order, joined by "; ". The paths go through em() because the
  // message is compared as text and must have the system's separators.
  EXPECT_EQ(
      resultado.error(),
      "O multiplayer não foi encontrado (falta o ArcaneMPLauncher.exe). Pastas verificadas: " +
          m.em("dados/Morvala/client").string() + "; " + m.em("bin/client").string() + "; " +
          m.em("bin").string() +
          "; /opt/amp. Instale o Morvala pelo morvala.com.br ou abra o cliente oficial uma vez.");
}

}  // namespace
}  // namespace morvala::jogo
