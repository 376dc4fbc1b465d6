#include "lib/game_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "site_stand_in.h"
#include "test_context.h"

namespace morvala {
namespace {

using namespace std::chrono_literals;
using test::Reply;
using test::SiteStandIn;
using test::TestContext;

// A watcher over a stand-in loader (a flag the test raises) in a whole test context whose site is
// a stand-in that answers the queue state the test sets.
//
// The test clock only moves when the test says, so each pass of the watcher (one a second) runs
// when the test ends the sleep before it; between passes the test looks at what happened.
struct Vigia {
  SiteStandIn site;
  TestContext host{{.configure = [this](AppConfig& c) { c.site.url = site.url(); }}};
  std::string chave = site.issue_key();
  std::shared_ptr<std::atomic<bool>> terminou = std::make_shared<std::atomic<bool>>(false);
  std::size_t sonos = 0;  // sleeps the watcher has begun

  std::mutex mutex;
  std::optional<std::string> estado_no_site;  // guarded by mutex; nothing: no `fila`
  int status_da_saida = 200;                  // guarded by mutex

  explicit Vigia(std::optional<std::string> estado) : estado_no_site(std::move(estado)) {
    host->keys.save(chave);
    site.server().on("GET", "/api/fila", [this](const test::RecordedRequest&) {
      std::lock_guard lock(mutex);
      if (!estado_no_site) return Reply::json(200, "{}");
      return Reply::json(200, json{{"fila", {{"estado", *estado_no_site}}}}.dump());
    });
    site.server().on("POST", "/api/fila/sair", [this](const test::RecordedRequest&) {
      std::lock_guard lock(mutex);
      return Reply::json(status_da_saida, R"({"fila":{"estado":"fora"}})");
    });
    host->state.estado_fila.set("jogo");
    host->threads.start([this, fim = terminou](std::stop_token stop) {
      comandos::vigiar_jogo(
          *host, [fim] { return fim->load(); }, stop);
    });
    dormindo();  // the pass at 0 s
  }

  void site_diz(std::optional<std::string> estado) {
    std::lock_guard lock(mutex);
    estado_no_site = std::move(estado);
  }
  void saida_responde(int status) {
    std::lock_guard lock(mutex);
    status_da_saida = status;
  }

  // Waits until the watcher sleeps again, running the main thread's tasks meanwhile and after.
  void dormindo() {
    ++sonos;
    ASSERT_TRUE(host.shell.pump([&] { return host.clock.wait_for_sleep(sonos, 0ms).has_value(); }))
        << "no sleep number " << sonos;
    EXPECT_EQ(host.clock.sleeps()[sonos - 1], 1s);
    tarefas();
  }
  void tarefas() {
    host.shell.pump([&] {
      std::lock_guard lock(host.shell.mutex);
      return host.shell.tasks.empty();
    });
  }
  // Runs the passes up to and including the one `segundos` after the start.
  void ate(int segundos) {
    while (static_cast<int>(sonos) <= segundos) {
      host.clock.advance(1s);
      dormindo();
    }
  }
  // Runs the next pass, after which the watcher is expected to end.
  void ultimo_passo() {
    host.clock.advance(1s);
    ASSERT_TRUE(host.shell.pump([&] { return host->threads.running() == 0; }));
    tarefas();
  }
  void loader_termina() {
    terminou->store(true);
    ultimo_passo();
  }

  std::size_t consultas() { return site.server().requests_to("/api/fila").size(); }
  std::size_t saidas() { return site.server().requests_to("/api/fila/sair").size(); }
  bool visivel() {
    std::lock_guard lock(host.shell.mutex);
    return host.shell.visible;
  }
  void mostrar() {
    std::lock_guard lock(host.shell.mutex);
    host.shell.visible = true;
  }
  std::optional<int> saida() {
    std::lock_guard lock(host.shell.mutex);
    return host.shell.exit_code;
  }
  std::vector<json> eventos() { return host.shell.events_named("jogo-fechou"); }
};

json fechou(bool conectou, bool saiu) { return json{{"conectou", conectou}, {"saiu", saiu}}; }

TEST(GameWatcher, HidesTheWindowAfterThreeWholeSeconds) {
  Vigia v("reservada");
  v.ate(2);
  EXPECT_TRUE(v.visivel());
  v.ate(3);
  EXPECT_FALSE(v.visivel());
  v.mostrar();
  v.ate(10);
  EXPECT_TRUE(v.visivel());  // hidden once only
  EXPECT_EQ(v.consultas(), 0u);
}

TEST(GameWatcher, LoaderEndsBeforeTheHide) {
  struct Case {
    const char* name;
    std::optional<std::string> estado;  // what the site answers at the end
    int status_da_saida;
    json evento;
    std::size_t saidas;
    std::string estado_fila;
  };
  const Case cases[] = {
      {"slot still reserved: released", "reservada", 200, fechou(false, true), 1, "fora"},
      {"still waiting in line: released", "aguardando", 200, fechou(false, true), 1, "fora"},
      {"held after a disconnect: released", "reconexao", 200, fechou(false, true), 1, "fora"},
      {"entering: released", "conectando", 200, fechou(false, true), 1, "fora"},
      {"the release fails: not retried", "reservada", 500, fechou(false, false), 1, ""},
      {"connected at that moment: nothing released", "conectado", 200, fechou(true, false), 0, ""},
      {"already out", "fora", 200, fechou(false, false), 0, ""},
      {"no queue state in the answer", std::nullopt, 200, fechou(false, false), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vigia v(c.estado);
    v.saida_responde(c.status_da_saida);
    v.ate(1);
    v.loader_termina();  // at 2 s
    EXPECT_EQ(v.eventos(), std::vector<json>{c.evento});
    EXPECT_EQ(v.consultas(), 1u);
    EXPECT_EQ(v.saidas(), c.saidas);
    EXPECT_EQ(v.host->state.estado_fila.get(), c.estado_fila);
    EXPECT_EQ(v.saida(), std::nullopt);
    EXPECT_TRUE(v.visivel());
  }
}

TEST(GameWatcher, LoaderEndsAfterTheHideReleasesAndQuits) {
  Vigia v("reservada");
  v.ate(10);
  EXPECT_FALSE(v.visivel());
  v.loader_termina();
  EXPECT_EQ(v.saida(), 0);
  EXPECT_TRUE(v.eventos().empty());
  const auto sair = v.site.server().requests_to("/api/fila/sair");
  ASSERT_EQ(sair.size(), 1u);
  EXPECT_EQ(sair[0].header("Authorization"), "Bearer " + v.chave);
  EXPECT_EQ(v.host->state.estado_fila.get(), "fora");
}

TEST(GameWatcher, ConnectedAtTheSecondPollWhileHiddenQuits) {
  Vigia v("reservada");
  v.ate(14);
  EXPECT_EQ(v.consultas(), 0u);
  v.ate(15);
  EXPECT_EQ(v.consultas(), 1u);
  v.site_diz("conectado");
  v.ate(29);
  EXPECT_EQ(v.consultas(), 1u);
  v.ultimo_passo();  // at 30 s: polls, sees the player in and quits
  EXPECT_EQ(v.consultas(), 2u);
  EXPECT_EQ(v.saida(), 0);
  EXPECT_TRUE(v.eventos().empty());
  EXPECT_EQ(v.saidas(), 0u);
}

TEST(GameWatcher, WindowShownAgainBeforeConnected) {
  Vigia v("reservada");
  v.ate(4);
  EXPECT_FALSE(v.visivel());
  v.mostrar();  // a second launcher start brought the window back
  v.site_diz("conectado");
  v.ate(15);  // connected, but the window is visible: the watch goes on
  EXPECT_EQ(v.consultas(), 1u);
  v.ate(60);
  EXPECT_EQ(v.consultas(), 1u);  // no poll once connected
  EXPECT_EQ(v.saida(), std::nullopt);
  v.loader_termina();
  EXPECT_EQ(v.eventos(), std::vector<json>{fechou(true, false)});
  EXPECT_EQ(v.consultas(), 1u);
  EXPECT_EQ(v.saidas(), 0u);
  EXPECT_EQ(v.host->state.estado_fila.get(), "");
}

TEST(GameWatcher, ConnectedWhileHiddenButTheQueueStateChanged) {
  Vigia v("conectado");
  v.ate(14);
  v.host->state.estado_fila.set("fora");  // another command recorded a newer state
  v.ate(20);
  EXPECT_EQ(v.consultas(), 1u);
  EXPECT_EQ(v.saida(), std::nullopt);
  v.loader_termina();
  EXPECT_EQ(v.saida(), std::nullopt);
  EXPECT_TRUE(v.eventos().empty());
}

TEST(GameWatcher, QueueStateChangedByAnotherCommand) {
  Vigia v("reservada");
  v.ate(20);
  v.host->state.estado_fila.set("aguardando");
  const std::size_t antes = v.consultas();
  v.loader_termina();
  EXPECT_EQ(v.consultas(), antes);  // no request at the end
  EXPECT_EQ(v.saidas(), 0u);
  EXPECT_TRUE(v.eventos().empty());
  EXPECT_EQ(v.saida(), std::nullopt);
  EXPECT_EQ(v.host->state.estado_fila.get(), "aguardando");
}

TEST(GameWatcher, PollsEveryFifteenSecondsUntilConnected) {
  Vigia v("aguardando");
  v.ate(59);
  EXPECT_EQ(v.consultas(), 3u);  // at 15, 30 and 45 s
  v.ate(60);
  EXPECT_EQ(v.consultas(), 4u);
  v.loader_termina();
  EXPECT_EQ(v.consultas(), 5u);  // once more at the end
  EXPECT_EQ(v.saidas(), 1u);
  EXPECT_EQ(v.saida(), 0);  // hidden: released and quit
}

TEST(GameWatcher, SiteUnreachableTheWholeTime) {
  TestContext host{{.configure = [](AppConfig& c) { c.site.url = "https://127.0.0.1:1"; }}};
  host->keys.save("uma-chave");
  host->state.estado_fila.set("jogo");
  auto fim = std::make_shared<std::atomic<bool>>(false);
  host->threads.start([&host, fim](std::stop_token stop) {
    comandos::vigiar_jogo(
        *host, [fim] { return fim->load(); }, stop);
  });
  for (std::size_t sono = 1; sono <= 20; ++sono) {
    ASSERT_TRUE(host.shell.pump([&] { return host.clock.wait_for_sleep(sono, 0ms).has_value(); }));
    host.clock.advance(1s);  // the poll at 15 s fails and counts as no answer
  }
  ASSERT_TRUE(host.shell.pump([&] { return host.clock.wait_for_sleep(21, 0ms).has_value(); }));
  host.shell.pump([&] {
    std::lock_guard lock(host.shell.mutex);
    return host.shell.tasks.empty();
  });
  {
    std::lock_guard lock(host.shell.mutex);
    host.shell.visible = true;  // the player brought the window back
  }
  fim->store(true);
  host.clock.advance(1s);
  ASSERT_TRUE(host.shell.pump([&] { return !host.shell.events_named("jogo-fechou").empty(); }));
  EXPECT_EQ(host.shell.events_named("jogo-fechou"), std::vector<json>{fechou(false, false)});
  EXPECT_EQ(host->state.estado_fila.get(), "");
  std::lock_guard lock(host.shell.mutex);
  EXPECT_EQ(host.shell.exit_code, std::nullopt);
}

TEST(GameWatcher, StopsQuietlyWithItsContext) {
  auto v = std::make_unique<Vigia>("reservada");
  v->ate(4);
  v.reset();  // the context stops and joins the watcher in its sleep
}

}  // namespace
}  // namespace morvala
