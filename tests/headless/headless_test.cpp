// The launcher without a window, driven through its standard input and output.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/identity.h"
#include "headless_process.h"
#include "support_log_check.h"
#include "temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace morvala::test {
namespace {

// A launcher whose data folder is a fresh temporary folder.
struct Launcher : HeadlessProcess {
  // data_folder() is static because it runs before the base class is constructed.
  Launcher() : HeadlessProcess(MORVALA_HEADLESS_EXE, {"LOCALAPPDATA=" + data_folder()}) {}
  static std::string data_folder() {
    // The process id keeps test processes running side by side apart. Launchers within one process
    // get the same path, which create_directories accepts when it already exists.
    auto dir =
        std::filesystem::temp_directory_path() / ("morvala-headless-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }
};

TEST(Headless, AnswersInfo) {
  Launcher launcher;
  const json line = launcher.call("info");
  // Stops here if no answer object came, since the fields below are then meaningless.
  ASSERT_TRUE(line.is_object()) << line;
  EXPECT_EQ(line["ok"], true);
  EXPECT_EQ(line["value"]["versao"], std::string(kVersion));
  EXPECT_EQ(line["value"]["nome"], "Morvala");
}

TEST(Headless, RejectsUnknownCommandsBadArgumentsAndBadLines) {
  Launcher launcher;
  struct Case {
    const char* name;
    std::string line;
  };
  // The lines are written by hand with id 7, so answer(7) can match each refusal to its request.
  // One launcher takes them all, which also shows that a refusal does not end it.
  const Case cases[] = {
      {"unknown command", R"({"id": 7, "cmd": "formatar", "args": {}})"},
      {"wrong-typed argument", R"({"id": 7, "cmd": "escolher_servidor", "args": {"id": 3}})"},
      {"missing argument", R"({"id": 7, "cmd": "escolher_servidor", "args": {}})"},
      {"args not an object", R"({"id": 7, "cmd": "abrir_site", "args": "x"})"},
      {"no command name", R"({"id": 7})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher.send_raw(c.line);
    const json line = launcher.answer(7);
    ASSERT_TRUE(line.is_object()) << line;
    EXPECT_EQ(line["ok"], false);
    EXPECT_EQ(line["error"]["status"], 0);
    EXPECT_EQ(line["error"]["codigo"], "launcher");
    EXPECT_TRUE(line["error"]["mensagem"].is_string());
  }
  // This line cannot be parsed, so there is no id to send back and the refusal cannot be fetched
  // with answer().
  launcher.send_raw("isto não é json");
  const json refused = launcher.event("");  // a line with a null id and no event name
  EXPECT_EQ(refused["id"], nullptr);
  EXPECT_EQ(refused["error"]["codigo"], "launcher");
  EXPECT_EQ(launcher.call("info")["ok"], true);  // and the launcher goes on
}

TEST(Headless, OpeningTheBrowserBecomesAnEventLine) {
  Launcher launcher;
  EXPECT_EQ(launcher.call("abrir_site", {{"url", "https://morvala.com.br/regras"}})["ok"], true);
  // The URL must come back unchanged as the event's payload, separately from the command's own
  // answer.
  EXPECT_EQ(launcher.event("abrir-navegador")["payload"], "https://morvala.com.br/regras");
}

TEST(Headless, FecharEndsTheProcessWithCodeZeroWithoutAnswering) {
  Launcher launcher;
  const int id = launcher.send("fechar");
  EXPECT_EQ(launcher.wait_exit(), 0);
  // Asked after the exit, when the launcher can write nothing more, so a short wait is enough to
  // show that no answer came.
  EXPECT_EQ(launcher.answer(id, 100ms), nullptr);
}

TEST(Headless, EndOfInputEndsTheProcessWithCodeZero) {
  Launcher launcher;
  // The answer proves the launcher is already serving commands, so the end of input reaches a
  // running loop and not one still starting.
  ASSERT_EQ(launcher.call("info")["ok"], true);
  launcher.close_input();
  EXPECT_EQ(launcher.wait_exit(), 0);
}

// A launcher whose LOCALAPPDATA is a folder of the test's own.
struct OwnLauncher : HeadlessProcess {
  explicit OwnLauncher(const TempFolder& local)
      : HeadlessProcess(MORVALA_HEADLESS_EXE, {"LOCALAPPDATA=" + local.path().string()}) {}
};

TEST(Headless, TheDiagnosticTellsStaffTheLauncherTheFolderAndTheLastLogLines) {
  TempFolder local;
  const auto data = local.path() / "Morvala";
  std::filesystem::create_directories(data);
  write_file(data / "servidores.json", std::string(1234, ' '));
  {
    OwnLauncher launcher(local);
    ASSERT_EQ(launcher.call("info")["ok"], true);
    ASSERT_EQ(launcher.call("cliente_instalado")["value"], false);
    const json answer = launcher.call("diagnostico");
    ASSERT_EQ(answer["ok"], true) << answer;
    const std::string text = answer["value"];
    EXPECT_TRUE(text.starts_with("Morvala Launcher " + std::string(kVersion) + "\n")) << text;
    for (const std::string& part :
         std::vector<std::string>{"\nSistema: ", "\nMultiplayer: não instalado\n",
                                  "\nPasta de dados:\n", "\n  servidores.json  1234 bytes\n",
                                  "\n  morvala.log  ", "\nÚltimas linhas do registro:\n",
                                  " inicio versao=" + std::string(kVersion) + " sistema=",
                                  " comando info ms=", " comando cliente_instalado ms="}) {
      EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
    // Names and sizes only: a file's content never shows.
    EXPECT_EQ(text.find(std::string(1234, ' ')), std::string::npos);
    launcher.send("fechar");
    EXPECT_EQ(launcher.wait_exit(), 0);
  }
  const std::string log = support_log_text(data);
  EXPECT_NE(log.find(" fechando\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(" saida codigo=0\n")) << log;
}

// The window build flashes its taskbar button and shows a system notification; this shell writes
// the same call as an "aviso" line, only while the window does not have the focus.
TEST(Headless, ThePlayerInAnotherWindowIsCalledBackAsAnAvisoLineAndTheLogNotesIt) {
  TempFolder local;
  {
    OwnLauncher launcher(local);
    struct Step {
      const char* janela;  // what the player did before (nullptr: nothing)
      const char* motivo;
      const char* texto;  // nullptr: the player is not called
    } const steps[] = {
        {nullptr, "vez", nullptr},  // the window starts focused
        {"desfocar", "vez", "Sua vez chegou! O jogo está abrindo."},
        {nullptr, "sessao",
         "A sua sessão no launcher acabou. Abra o launcher para entrar de novo."},
        {"focar", "fora", nullptr},
        {"desfocar", "fora",
         "Você não está mais na fila. Abra o launcher para entrar nela de novo."},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.janela ? step.janela : "-") + " " + step.motivo);
      if (step.janela) launcher.send_raw(json{{"janela", step.janela}}.dump());
      const json answer = launcher.call("avisar", {{"motivo", step.motivo}});
      ASSERT_EQ(answer["ok"], true) << answer;
      EXPECT_EQ(answer["value"], step.texto != nullptr);
      // The line comes before the answer, so by now it is there or it never came.
      const json aviso = launcher.event("aviso", 0ms);
      if (step.texto) {
        EXPECT_EQ(aviso["payload"], (json{{"titulo", "Morvala"}, {"texto", step.texto}}));
      } else {
        EXPECT_EQ(aviso, nullptr);
      }
    }
    launcher.send("fechar");
    EXPECT_EQ(launcher.wait_exit(), 0);
  }
  const std::string log = support_log_text(local.path() / "Morvala");
  std::size_t noted = 0;
  for (std::size_t at = log.find(" aviso "); at != std::string::npos;
       at = log.find(" aviso ", at + 1)) {
    ++noted;
  }
  EXPECT_EQ(noted, 3u) << log;
  EXPECT_NE(log.find(" aviso vez\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" aviso sessao\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" aviso fora\n"), std::string::npos) << log;
}

#ifndef _WIN32
// A full disk for the log: it already passes the process's file-size limit, so every line
// written to it fails. The commands still answer and the process ends normally.
TEST(Headless, ALogPastTheFileSizeLimitLosesLinesAndNoCommandFails) {
  TempFolder local;
  const auto data = local.path() / "Morvala";
  const std::string before(64 * 1024, '.');
  write_file(data / "morvala.log", before);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto launcher = std::make_unique<OwnLauncher>(local);  // inherits the limit
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

  for (const char* command : {"info", "cliente_instalado", "tem_conta", "diagnostico"}) {
    const json answer = launcher->call(command);
    EXPECT_EQ(answer["ok"], true) << command << ": " << answer;
  }
  EXPECT_EQ(launcher->call("escolher_servidor", {{"id", "principal"}})["ok"], true);
  launcher->send("fechar");
  EXPECT_EQ(launcher->wait_exit(), 0);
  EXPECT_EQ(read_file(data / "morvala.log"), before);
}
#endif

}  // namespace
}  // namespace morvala::test
