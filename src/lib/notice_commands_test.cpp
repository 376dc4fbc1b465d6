#include "lib/notice_commands.h"

#include <gtest/gtest.h>

#include "test_context.h"

namespace morvala {
namespace {

using test::TestContext;

std::string log_of(TestContext& host) {
  host->log.flush();
  return test::read_file(host->log.file());
}

TEST(Notices, ABackgroundWindowCallsThePlayerBackWithTheLaunchersTextAFocusedOneNothing) {
  struct Case {
    const char* name;
    const char* motivo;
    bool visible;
    bool focused;
    const char* texto;  // nullptr: the player is not called
  } const cases[] = {
      {"the slot, the window behind another", "vez", true, false,
       "Sua vez chegou! O jogo está abrindo."},
      {"dropped from the line, the window hidden", "fora", false, true,
       "Você não está mais na fila. Abra o launcher para entrar nela de novo."},
      {"the session ended, the window minimised", "sessao", true, false,
       "A sua sessão no launcher acabou. Abra o launcher para entrar de novo."},
      {"the slot, the window focused", "vez", true, true, nullptr},
      {"the session ended, the window focused", "sessao", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext host;
    {
      std::lock_guard lock(host.shell.mutex);
      host.shell.visible = c.visible;
      host.shell.focused = c.focused;
    }
    const Answer answer = host.call("avisar", {{"motivo", c.motivo}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, json(c.texto != nullptr));
    std::vector<std::pair<std::string, std::string>> expected;
    if (c.texto) expected.emplace_back("Morvala", c.texto);
    {
      std::lock_guard lock(host.shell.mutex);
      EXPECT_EQ(host.shell.attention, expected);
    }
    const std::string log = log_of(host);
    EXPECT_EQ(log.find(" aviso " + std::string(c.motivo) + "\n") != std::string::npos,
              c.texto != nullptr)
        << log;
  }
}

TEST(Notices, ANotificationTheSystemRefusedIsNotedAndThePlayerWasStillCalled) {
  TestContext host;
  {
    std::lock_guard lock(host.shell.mutex);
    host.shell.focused = false;
    host.shell.notification_fails = "nenhum serviço de notificações";
  }
  EXPECT_EQ(host.call("avisar", {{"motivo", "vez"}}), json(true));
  const std::string log = log_of(host);
  EXPECT_NE(log.find(" aviso vez notificacao_falhou=\"nenhum serviço de notificações\"\n"),
            std::string::npos)
      << log;
}

TEST(Notices, OnlyTheLaunchersReasonsAreShown) {
  TestContext host;
  {
    std::lock_guard lock(host.shell.mutex);
    host.shell.focused = false;
  }
  for (const json& motivo : {json("Sua vez chegou!"), json(""), json("VEZ"), json(3)}) {
    SCOPED_TRACE(motivo.dump());
    const Answer answer = host.call("avisar", {{"motivo", motivo}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().codigo, "launcher");
  }
  std::lock_guard lock(host.shell.mutex);
  EXPECT_TRUE(host.shell.attention.empty());
}

}  // namespace
}  // namespace morvala
