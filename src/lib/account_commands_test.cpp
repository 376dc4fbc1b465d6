/*
 * Runs the account and server commands through a test context and checks both their answers and
 * what they leave in the data folder. Several checks first plant something odd there, such as a
 * folder, an endless device or a link, and then look at what became of it. The server checks give
 * the context a list of two servers before choosing one, since an id must be listed to be
 * accepted.
 */
#include "lib/account_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "symbolic_link.h"
#include "test_context.h"

namespace morvala {
namespace {

using test::read_file;
using test::TestContext;
using test::write_file;

std::filesystem::path data_file(TestContext& host, const std::string& name) {
  return host->data_folder / name;
}

TEST(AccountCommands, TemContaAnswersWhetherAKeyOpens) {
  TestContext host;
  // The test context's protection keeps blobs in clear; an empty blob never opens.
  write_file(data_file(host, "conta.dat"), "");
  EXPECT_EQ(host.call("tem_conta"), json(false));
  // The blob that did not open has been deleted by the call, so the next one meets a folder
  // without the file.
  EXPECT_FALSE(std::filesystem::exists(data_file(host, "conta.dat")));
  EXPECT_EQ(host.call("tem_conta"), json(false));  // no file at all

  ASSERT_TRUE(host->keys.save("chave-do-jogador"));
  EXPECT_EQ(host.call("tem_conta"), json(true));
  host->keys.erase();
  EXPECT_EQ(host.call("tem_conta"), json(false));
}

TEST(AccountCommands, OddEntriesWhereTheDataFilesShouldBeReadAsMissingFiles) {
  // What a careless disk or another program may leave in the data folder.
  struct Case {
    const char* name;
    // Puts something that is not a regular file at the given path. Reading the FIFO or the endless
    // device would hang the test rather than fail it, so these entries must be turned down before
    // they are opened.
    std::function<void(const std::filesystem::path&)> plant;
  } const cases[] = {
      {"a folder", [](const auto& path) { std::filesystem::create_directories(path / "x"); }},
#ifndef _WIN32  // neither exists for an ordinary Windows user
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext host;
    // The folder has to exist first: neither mkfifo nor create_symlink makes parent folders.
    std::filesystem::create_directories(host->data_folder);
    for (const char* name : {"conta.dat", "servidores.json", "servidor.txt"}) {
      c.plant(data_file(host, name));
    }
    for (int time = 0; time < 2; ++time) {  // and again: nothing was left half-filled
      EXPECT_EQ(host.call("tem_conta"), json(false));
      const Answer info = host.call("info");
      ASSERT_TRUE(info) << info.error().mensagem;
      // With no readable list or choice, the built-in main server is used, and for it com_servidor
      // leaves the path unchanged.
      EXPECT_EQ((*info)["servidor"], "jogo.morvala.com.br:27014");
      EXPECT_EQ(host->servers.com_servidor("/api/fila"), "/api/fila");
      EXPECT_EQ(host->servers.servidor_atual().id, "principal");
    }
    // Left where they are: only a file of ours that does not open is ever deleted.
    for (const char* name : {"conta.dat", "servidores.json", "servidor.txt"}) {
      EXPECT_TRUE(std::filesystem::is_symlink(data_file(host, name)) ||
                  std::filesystem::exists(data_file(host, name)))
          << name;
    }
  }
}

TEST(AccountCommands, ServerFilesAreWrittenWithoutFollowingALinkPlantedAtTheirTemporaryFiles) {
  TestContext host;
  std::filesystem::create_directories(host->data_folder);
  for (const char* name : {"servidores.json", "servidor.txt"}) {
    // The temporary name of each server file is made a link to a file with known content, so a
    // write that followed the link would show up as a changed "intacto".
    write_file(host.data / (std::string("vitima-") + name), "intacto");
    if (!test::make_symbolic_link(host.data / (std::string("vitima-") + name),
                                  data_file(host, std::string(name) + ".tmp"))) {
      GTEST_SKIP() << "no symbolic links here";
    }
  }
  host->servers.aplicar_lista_do_site(
      json::array(
          {{{"id", "principal"}, {"host", "jogo.morvala.com.br"}, {"porta", 27014}},
           {{"id", "teste-1"}, {"nome", "Teste"}, {"host", "t.morvala.com.br"}, {"porta", 2}}}),
      "principal");
  ASSERT_TRUE(host.call("escolher_servidor", {{"id", "teste-1"}}));
  for (const char* name : {"servidores.json", "servidor.txt"}) {
    SCOPED_TRACE(name);
    // Three separate outcomes: the link's target was not written, the link itself was not renamed
    // into place as the final file, and no temporary file stays behind.
    EXPECT_EQ(read_file(host.data / (std::string("vitima-") + name)), "intacto");
    EXPECT_FALSE(std::filesystem::is_symlink(data_file(host, name)));
    EXPECT_FALSE(std::filesystem::exists(data_file(host, std::string(name) + ".tmp")));
  }
  EXPECT_EQ(read_file(data_file(host, "servidor.txt")), "teste-1");
}

TEST(AccountCommands, CancelarLoginRaisesAndEmptiesTheSlot) {
  TestContext host;
  // The slot is given a copy, and raising that copy must show in this one, so copies of a flag
  // share their state.
  const CancelFlag flag = CancelFlag::make();
  host->state.login_atual.set(flag);
  EXPECT_EQ(host.call("cancelar_login"), json(nullptr));
  EXPECT_TRUE(flag.raised());
  EXPECT_FALSE(host->state.login_atual.get());
  EXPECT_EQ(host.call("cancelar_login"), json(nullptr));  // nothing under way: still fine
}

TEST(AccountCommands, EscolherServidor) {
  TestContext host;
  LauncherState& state = host->state;
  host->servers.aplicar_lista_do_site(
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
  // The order of the rows matters: the last is the only one that succeeds, and the file and `info`
  // checks after the loop rely on its choice of "teste-1".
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
    // Set again for each row, because a row that is not refused clears the ticket and moves the
    // generation on.
    state.abrindo = c.abrindo;
    state.estado_fila.set(c.estado);
    state.ingresso.set("ingresso-antigo");
    const auto generation = state.geracao_fila.load();
    const Answer answer = host.call("escolher_servidor", {{"id", c.id}});
    // Has to stop the test on a mismatch, since the code below reads the value or the error of
    // both sides.
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    // An unknown id is an error too, but it comes after the queue check, so the state has already
    // changed by then; only "na_fila" means that nothing moved.
    const bool refused = !answer && answer.error().codigo == "na_fila";
    if (answer) {
      // Comparing the dumped text also fixes the order of the members.
      EXPECT_EQ(answer->dump(), c.answer->dump());
    } else {
      EXPECT_EQ(answer.error(), c.answer.error());
    }
    // Refused: nothing changes. Otherwise the follower is retired and the ticket dropped.
    EXPECT_EQ(state.geracao_fila.load(), refused ? generation : generation + 1);
    EXPECT_EQ(state.ingresso.get(),
              refused ? std::optional<std::string>("ingresso-antigo") : std::nullopt);
  }
  // The loop's last row chose a server from an empty queue state; the same state is set here so
  // that the switch back to "principal" is not refused.
  state.abrindo = false;
  state.estado_fila.set("");
  EXPECT_EQ(read_file(data_file(host, "servidor.txt")), "teste-1");
  const Answer info = host.call("info");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["servidor"], "t.morvala.com.br:2");
  ASSERT_TRUE(host.call("escolher_servidor", {{"id", "principal"}}));
  EXPECT_EQ((*host.call("info"))["servidor"], "jogo.morvala.com.br:27014");
}

}  // namespace
}  // namespace morvala
