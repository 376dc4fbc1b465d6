// The launcher without a window, driven through its standard input and output.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/identity.h"
#include "headless_process.h"

namespace morvala::test {
namespace {

// A launcher whose data folder is a fresh temporary folder.
struct Launcher : HeadlessProcess {
  Launcher() : HeadlessProcess(MORVALA_HEADLESS_EXE, {"LOCALAPPDATA=" + data_folder()}) {}
  static std::string data_folder() {
    auto dir =
        std::filesystem::temp_directory_path() / ("morvala-headless-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir.string();
  }
};

TEST(Headless, AnswersInfo) {
  Launcher launcher;
  const json line = launcher.call("info");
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
  launcher.send_raw("isto não é json");
  const json refused = launcher.event("");  // a line with a null id and no event name
  EXPECT_EQ(refused["id"], nullptr);
  EXPECT_EQ(refused["error"]["codigo"], "launcher");
  EXPECT_EQ(launcher.call("info")["ok"], true);  // and the launcher goes on
}

TEST(Headless, OpeningTheBrowserBecomesAnEventLine) {
  Launcher launcher;
  EXPECT_EQ(launcher.call("abrir_site", {{"url", "https://morvala.com.br/regras"}})["ok"], true);
  EXPECT_EQ(launcher.event("abrir-navegador")["payload"], "https://morvala.com.br/regras");
}

TEST(Headless, FecharEndsTheProcessWithCodeZeroWithoutAnswering) {
  Launcher launcher;
  const int id = launcher.send("fechar");
  EXPECT_EQ(launcher.wait_exit(), 0);
  EXPECT_EQ(launcher.answer(id, 100ms), nullptr);
}

TEST(Headless, EndOfInputEndsTheProcessWithCodeZero) {
  Launcher launcher;
  ASSERT_EQ(launcher.call("info")["ok"], true);
  launcher.close_input();
  EXPECT_EQ(launcher.wait_exit(), 0);
}

}  // namespace
}  // namespace morvala::test
