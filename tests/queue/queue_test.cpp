// The queue end to end: the headless launcher against the stand-in site, joining, following the
// live channel, leaving, and leaving at exit, as the page would drive it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "conta/key_store.h"
#include "core/identity.h"
#include "headless_process.h"
#include "peer_ports.h"
#include "platform/target_platform.h"
#include "site_stand_in.h"
#include "temp_folder.h"
#include "test_environment.h"

namespace morvala::test {
namespace {

using namespace std::chrono_literals;

const std::string kUserAgent =
    "MorvalaLauncher-" + std::string(shell_name()) + "/" + std::string(kVersion);

// One entry of the site's server list. The host comes from the id: "principal" gives
// "jogo.127.0.0.1", while any other id is used as it stands, so "teste" gives "teste.127.0.0.1".
json server(const std::string& id, const std::string& nome, int porta, bool teste) {
  return json{{"id", id},
              {"nome", nome},
              {"host", (id == "principal" ? "jogo" : id) + ".127.0.0.1"},
              {"porta", porta},
              {"teste", teste}};
}

// One player's machine: a launcher data folder with a signed-in key, the stand-in site, and the
// headless launcher.
struct Machine : ::testing::Test {
  TempFolder data;
  TempFolder config;
  SiteStandIn site{TestServer::Options{}};
  // The key last saved by sign_in(), kept so the tests can compare it with the Authorization
  // header the site received.
  std::string key;
  // Declared last so that it is destroyed first: the launcher goes while the site and both folders
  // it uses still exist.
  std::unique_ptr<HeadlessProcess> launcher;

  Machine() {
    // Set in this process too: the key is sealed here under the user key the launcher opens it
    // with, and the launcher inherits both folders.
    set_test_variable("LOCALAPPDATA", data.path());
    set_test_variable("XDG_CONFIG_HOME", config.path());
  }

  void sign_in(std::string with = {}) {
    key = with.empty() ? site.issue_key() : with;
    ASSERT_TRUE(KeyStore(data.path() / "Morvala", user_protection()).save(key));
  }
  HeadlessProcess& start() {
    launcher = std::make_unique<HeadlessProcess>(
        MORVALA_HEADLESS_PEER_EXE, std::vector{peer_ports_variable({{"site", site.port()}})});
    return *launcher;
  }
  json value(const std::string& cmd) {
    const json line = launcher->call(cmd);
    EXPECT_EQ(line.value("ok", false), true) << cmd << ": " << line;
    return line.is_object() && line.contains("value") ? line["value"] : json();
  }
  json payload(const std::string& event) {
    const json line = launcher->event(event);
    EXPECT_TRUE(line.is_object()) << "no " << event << " event";
    return line.is_object() ? line["payload"] : json();
  }
  bool live(const std::function<bool(const std::vector<WebSocketRecord>&)>& ok) {
    return site.server().wait_for([&] { return ok(site.live()); });
  }
  std::size_t left() { return site.server().requests_to("/api/fila/sair").size(); }
};

TEST_F(Machine, PushedStatesBecomeSanitisedFilaEventsAndOddFramesAreIgnored) {
  sign_in();
  start();
  EXPECT_EQ(value("entrar_na_fila"), (json{{"estado", "aguardando"}, {"posicao", 3}}));
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  ASSERT_TRUE(site.wait_live_held(1));
  const RecordedRequest handshake = site.live()[0].handshake;
  EXPECT_EQ(handshake.target, "/api/fila/ao-vivo");
  EXPECT_EQ(handshake.header("Authorization"), "Bearer " + key);
  EXPECT_EQ(handshake.header("User-Agent"), kUserAgent);
  EXPECT_EQ(handshake.header("Upgrade"), "websocket");

  // The state asked for as the connection opened comes first: the join's.
  EXPECT_EQ(payload("fila"), (json{{"estado", "aguardando"}, {"posicao", 3}}));
  site.push_live_frame(Frame{"{estado: aguardando"});
  site.push_live_frame(Frame{R"({"posicao":1})"});
  site.push_live_frame(Frame{R"({"estado":"aguardando","posicao":9})", true});
  site.push_live(json{{"estado", "aguardando"}, {"posicao", 2}, {"ingresso", "T-1"}, {"link", 1}});
  site.push_live(
      json{{"estado", "reservada"}, {"ingresso", "T-2"}, {"link", "arcanemp://x"}, {"expira", 90}});
  EXPECT_EQ(payload("fila"), (json{{"estado", "aguardando"}, {"posicao", 2}}));
  EXPECT_EQ(payload("fila"), (json{{"estado", "reservada"}, {"expira", 90}}));
  EXPECT_EQ(site.live_open(), 1u);
  EXPECT_EQ(value("parar_fila"), nullptr);
  ASSERT_TRUE(live([](const auto& l) { return !l[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);
  EXPECT_EQ(site.live()[0].received, std::vector<Frame>{Frame{"estado"}});
}

TEST_F(Machine, TwoFollowCallsLeaveExactlyOneOpenConnection) {
  sign_in();
  site.answer_estado(false);  // only the pushed state is emitted
  start();
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  ASSERT_TRUE(site.wait_live_held(1));
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  ASSERT_TRUE(site.wait_live_held(2));
  ASSERT_TRUE(live([](const auto& l) { return l.size() == 2 && !l[0].open(); }));
  EXPECT_EQ(site.live()[0].end, WebSocketRecord::End::client_close);
  EXPECT_EQ(site.live_open(), 1u);
  site.push_live(json{{"estado", "aguardando"}, {"posicao", 1}});
  EXPECT_EQ(payload("fila"), (json{{"estado", "aguardando"}, {"posicao", 1}}));
}

TEST_F(Machine, ScopedToTheChosenServer) {
  sign_in();
  site.set_situation_servers(json::array({server("principal", "Morvala", 27014, false),
                                          server("teste", "Teste", 27015, true)}),
                             "teste");
  // Only "teste" gets this queue state, so position 4 can appear only in a reading made for that
  // server.
  site.set_queue_state(json{{"estado", "aguardando"}, {"posicao", 4}}, "teste");
  start();
  // The first reading is for the launcher's own choice; it makes the site's choice current.
  const json primeira = value("situacao");
  EXPECT_EQ(primeira["servidor"], "teste");
  // The first request names no server and gets the state outside the queue; the second carries
  // ?servidor=teste and gets position 4. The two recorded targets below confirm it.
  EXPECT_EQ(primeira["fila"], (json{{"estado", "fora"}}));
  const json situacao = value("situacao");
  EXPECT_EQ(situacao["fila"], (json{{"estado", "aguardando"}, {"posicao", 4}}));
  const auto eu = site.server().requests_to("/api/launcher/eu");
  ASSERT_EQ(eu.size(), 2u);
  EXPECT_EQ(eu[0].target, "/api/launcher/eu");
  EXPECT_EQ(eu[1].target, "/api/launcher/eu?servidor=teste");
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  ASSERT_TRUE(live([](const auto& l) { return l.size() == 1 && l[0].open(); }));
  EXPECT_EQ(site.live()[0].handshake.target, "/api/fila/ao-vivo?servidor=teste");
  EXPECT_EQ(value("sair_da_fila"), (json{{"estado", "fora"}}));
  EXPECT_EQ(site.server().requests_to("/api/fila/sair").at(0).target,
            "/api/fila/sair?servidor=teste");
  ASSERT_TRUE(live([](const auto& l) { return !l[0].open(); }));  // leaving stops the follower
}

TEST_F(Machine, ARefusedKeyEndsTheSession) {
  // The site never issued this key, so it refuses whatever is signed with it.
  sign_in("chave-que-o-site-esqueceu");
  start();
  // Answered from the stored key alone: the launcher does not yet know that the site refuses it.
  EXPECT_EQ(value("tem_conta"), true);
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  EXPECT_EQ(payload("sessao-encerrada"), nullptr);
  EXPECT_EQ(site.server().requests_to(SiteStandIn::kLive).size(), 1u);  // refused: 401
  // One refused handshake and one signed read of the queue, with no second attempt at either. Both
  // are counted after the event, once the follower has given up.
  EXPECT_EQ(site.server().requests_to("/api/fila").size(), 1u);
  EXPECT_EQ(value("tem_conta"), false);  // the 401 of the signed read erased the key
}

TEST_F(Machine, ExitWhileWaitingLeavesOnceAndEndsEvenWhenTheSiteNeverAnswers) {
  struct Case {
    const char* name;
    bool by_fechar;  // otherwise the end of the input
    bool site_answers;
  } const cases[] = {
      {"fechar, site answers", true, true},
      {"fechar, site silent", true, false},
      {"end of input, site answers", false, true},
      {"end of input, site silent", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The site outlives each round. Without this, left() and at(0) would also see the leave
    // requests of earlier rounds.
    site.server().clear_records();
    // A hanging reply still records the request before leaving it unanswered, so exactly one leave
    // is expected in all four cases.
    site.server().on("POST", "/api/fila/sair",
                     c.site_answers ? Reply::json(200, R"({"fila":{"estado":"fora"}})")
                                    : Reply{.action = Reply::Action::hang});
    sign_in();
    start();
    EXPECT_EQ(value("entrar_na_fila")["estado"], "aguardando");
    EXPECT_EQ(value("acompanhar_fila"), nullptr);
    // Looks at the newest connection, and checks for an empty list first because the follower may
    // not have connected yet.
    ASSERT_TRUE(live([](const auto& l) { return !l.empty() && l.back().open(); }));
    if (c.by_fechar) {
      // Sent without waiting for an answer; the exit code is what tells whether it worked.
      launcher->send("fechar");
    } else {
      launcher->close_input();
    }
    // Without the bound, a silent site would hold the exit for the request's 15 seconds.
    EXPECT_EQ(launcher->wait_exit(10s), 0);
    EXPECT_EQ(left(), 1u);
    const auto leave = site.server().requests_to("/api/fila/sair").at(0);
    EXPECT_EQ(leave.method, "POST");
    EXPECT_EQ(leave.body, "{}");
    EXPECT_EQ(leave.header("Authorization"), "Bearer " + key);
    // The site sees the connection end once the system has closed the ended process's socket.
    EXPECT_TRUE(site.server().wait_for([&] { return site.live_open() == 0; }));
    launcher.reset();
  }
}

TEST_F(Machine, ExitWithAReservedSlotSendsNothing) {
  for (const bool by_fechar : {true, false}) {
    SCOPED_TRACE(by_fechar ? "fechar" : "end of input");
    site.server().clear_records();
    site.set_queue_state(json{{"estado", "reservada"}, {"ingresso", "T-5"}});
    sign_in();
    start();
    // The launcher has to read the reservation before it exits. Nothing else in this test tells it
    // that the slot is reserved.
    EXPECT_EQ(value("situacao")["fila"], (json{{"estado", "reservada"}}));
    if (by_fechar) {
      launcher->send("fechar");
    } else {
      launcher->close_input();
    }
    EXPECT_EQ(launcher->wait_exit(10s), 0);
    // Counted after the process has ended, so no late request can be missed.
    EXPECT_EQ(left(), 0u);
    launcher.reset();
  }
}

// What the launcher answers and pushes on the queue road, in the shapes the page receives; the
// page tests draw these (tests/page/respostas/fila.json). Run with MORVALA_REGRAVAR_RESPOSTAS=1
// to write the file again after a deliberate change.
TEST_F(Machine, RealAnswersAreTheOnesThePageTestsDraw) {
  sign_in();
  site.set_situation_servers(json::array({server("principal", "Morvala", 27014, false),
                                          server("teste", "Morvala Teste", 27015, true)}),
                             "principal");
  start();
  json respostas = json::object();
  respostas["situacao_fora"] = value("situacao");
  respostas["entrar_na_fila"] = value("entrar_na_fila");
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  ASSERT_TRUE(live([](const auto& l) { return l.size() == 1 && l[0].open(); }));
  // The state asked for as the connection opened: the join's, which the page drew already.
  EXPECT_EQ(payload("fila"), respostas["entrar_na_fila"]);
  site.push_live(json{{"estado", "aguardando"}, {"posicao", 1}});
  respostas["fila_posicao"] = payload("fila");
  site.push_live(json{{"estado", "reservada"}, {"ingresso", "T-9"}, {"link", "arcanemp://x"}});
  respostas["fila_reservada"] = payload("fila");
  respostas["sair_da_fila"] = value("sair_da_fila");
  site.set_queue_state(json{{"estado", "reconexao"}, {"ingresso", "T-10"}});
  respostas["situacao_reconexao"] = value("situacao");
  site.set_queue_state(std::nullopt);
  respostas["situacao_sem_fila"] = value("situacao");
  site.server().on("POST", "/api/fila/entrar",
                   Reply::json(403, json{{"codigo", "sem_acesso"},
                                         {"erro", "A sua matrícula não permite entrar na fila."}}
                                        .dump()));
  respostas["entrar_recusado"] = launcher->call("entrar_na_fila")["error"];
  EXPECT_EQ(value("trocar_conta"), nullptr);
  respostas["entrar_sem_conta"] = launcher->call("entrar_na_fila")["error"];
  respostas["situacao_sem_conta"] = launcher->call("situacao")["error"];
  EXPECT_EQ(value("acompanhar_fila"), nullptr);
  respostas["sessao_encerrada"] = payload("sessao-encerrada");

  EXPECT_EQ(dump_json(respostas).find("T-"), std::string::npos);  // no ticket reaches the page
  // Recorded with the site on 27879: this run's port is written as that one.
  const std::string text =
      with_loopback_ports(dump_json(respostas, 2), {{site.port(), 27879}}) + "\n";
  if (const char* again = std::getenv("MORVALA_REGRAVAR_RESPOSTAS"); again && *again == '1') {
    write_file(MORVALA_PAGE_ANSWERS, text);
  }
  EXPECT_EQ(read_file(MORVALA_PAGE_ANSWERS), text)
      << "the launcher's answers changed: check the page draws them, then write the file again";
}

}  // namespace
}  // namespace morvala::test
