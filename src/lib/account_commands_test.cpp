#include "lib/account_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "conta/key_store.h"
#include "lib/commands.h"
#include "lib/launcher_state.h"
#include "lib/test_host.h"
#include "servidor/server_list.h"
#include "temp_folder.h"

namespace morvala {
namespace {

using test::read_file;
using test::TempFolder;
using test::write_file;

// The process-wide stores of this test process live in folders of its own.
struct OwnFolders {
  TempFolder data;
  TempFolder config;
  OwnFolders() {
    ::setenv("LOCALAPPDATA", data.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  }
};
OwnFolders& folders() {
  static OwnFolders* own = new OwnFolders;
  return *own;
}
const bool kFoldersReady = (folders(), true);

std::filesystem::path data_file(const std::string& name) {
  return folders().data.path() / "Morvala" / name;
}

// Runs a command of the real table as the page would, the test thread playing the main thread.
Answer call(std::string_view name, json args = json::object()) {
  test::TestHost host;
  return host.call(command_table(), name, std::move(args));
}

TEST(AccountCommands, TemContaAnswersWhetherAKeyOpens) {
  TempFolder other_user;
  ::setenv("XDG_CONFIG_HOME", other_user.path().c_str(), 1);
  const std::string foreign = *user_protection().protect("chave-de-outra-conta");
  ::setenv("XDG_CONFIG_HOME", folders().config.path().c_str(), 1);

  struct Case {
    const char* name;
    std::string bytes;
  } const cases[] = {{"another user's file", foreign}, {"zero bytes", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(data_file("conta.dat"), c.bytes);
    EXPECT_EQ(call("tem_conta"), json(false));
    EXPECT_FALSE(std::filesystem::exists(data_file("conta.dat")));
  }
  EXPECT_EQ(call("tem_conta"), json(false));  // no file at all

  ASSERT_TRUE(KeyStore::shared().save("chave-do-jogador"));
  EXPECT_EQ(call("tem_conta"), json(true));
  KeyStore::shared().erase();
  EXPECT_EQ(call("tem_conta"), json(false));
}

TEST(AccountCommands, CancelarLoginRaisesAndEmptiesTheSlot) {
  LauncherState& state = launcher_state();
  const CancelFlag flag = new_cancel_flag();
  state.login_atual.set(flag);
  EXPECT_EQ(call("cancelar_login"), json(nullptr));
  EXPECT_TRUE(raised(flag));
  EXPECT_EQ(state.login_atual.get(), nullptr);
  EXPECT_EQ(call("cancelar_login"), json(nullptr));  // nothing under way: still fine
}

TEST(AccountCommands, EscolherServidor) {
  LauncherState& state = launcher_state();
  ServerListState::shared().aplicar_lista_do_site(
      json::array(
          {{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 27014}},
           {{"id", "teste-1"}, {"nome", "Teste"}, {"host", "t.morvala.com.br"}, {"porta", 2}}}),
      "principal");

  struct Case {
    const char* name;
    bool abrindo;
    const char* estado;
    const char* id;
    std::expected<json, CommandError> answer;
  };
  const CommandError na_fila{0, "na_fila", "Saia da fila antes de trocar de servidor."};
  const Case cases[] = {
      {"waiting in line", false, "aguardando", "teste-1", std::unexpected(na_fila)},
      {"game running", false, "jogo", "teste-1", std::unexpected(na_fila)},
      {"slot reserved", false, "reservada", "teste-1", std::unexpected(na_fila)},
      {"game start under way", true, "", "teste-1", std::unexpected(na_fila)},
      {"unknown id after leaving", false, "fora", "nenhum",
       std::unexpected(erro_launcher("Servidor desconhecido."))},
      {"listed id, no queue state yet", false, "", "teste-1",
       json{{"id", "teste-1"},
            {"nome", "Teste"},
            {"host", "t.morvala.com.br"},
            {"porta", 2},
            {"teste", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.abrindo = c.abrindo;
    state.estado_fila.set(c.estado);
    state.ingresso.set("ingresso-antigo");
    const auto generation = state.geracao_fila.load();
    const Answer answer = call("escolher_servidor", {{"id", c.id}});
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    const bool refused = !answer && answer.error().codigo == "na_fila";
    if (answer) {
      EXPECT_EQ(answer->dump(), c.answer->dump());
    } else {
      EXPECT_EQ(answer.error(), c.answer.error());
    }
    // Refused: nothing changes. Otherwise the follower is retired and the ticket dropped.
    EXPECT_EQ(state.geracao_fila.load(), refused ? generation : generation + 1);
    EXPECT_EQ(state.ingresso.get(),
              refused ? std::optional<std::string>("ingresso-antigo") : std::nullopt);
  }
  state.abrindo = false;
  state.estado_fila.set("");
  EXPECT_EQ(read_file(data_file("servidor.txt")), "teste-1");
  const Answer info = call("info");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["servidor"], "t.morvala.com.br:2");
  ASSERT_TRUE(call("escolher_servidor", {{"id", "principal"}}));
  EXPECT_EQ((*call("info"))["servidor"], "jogo.morvala.com.br:27014");
}

}  // namespace
}  // namespace morvala
