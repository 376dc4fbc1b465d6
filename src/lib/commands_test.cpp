/*
 * Checks the dispatcher and the launcher's own command table against a `TestContext`, whose shell
 * records opened addresses and the exit code. Some tests pass small tables of their own to
 * `run_command`, to pin threads, error conversion, logging and argument checks; the others call
 * the real commands by name. Replies to blocking commands come through the shell's queue, so a
 * test that calls `run_command` itself has to pump the shell before it looks at the result.
 */
#include "lib/commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/identity.h"
#include "test_context.h"

namespace morvala {
namespace {

using test::TestContext;

// The two bodies and the reply each store the thread they ran on, and the test compares those with
// its own thread, which plays the main thread.
TEST(Commands, SyncRunsOnTheMainThreadAndBlockingOnAnother) {
  TestContext host;
  const auto main_thread = std::this_thread::get_id();
  std::thread::id sync_ran, blocking_ran, reply_ran;
  const std::vector<Command> table = {
      {"rapido",
       Mode::sync,
       {},
       [&](Context&, const json&) -> Answer {
         sync_ran = std::this_thread::get_id();
         return 1;
       }},
      {"lento",
       Mode::blocking,
       {},
       [&](Context&, const json&) -> Answer {
         blocking_ran = std::this_thread::get_id();
         return 2;
       }},
  };
  EXPECT_EQ(host.call(table, "rapido").value(), 1);
  EXPECT_EQ(sync_ran, main_thread);

  // Stays empty until the reply arrives, which lets the pump's condition tell "no answer yet" from
  // an answer.
  std::optional<Answer> answer;
  run_command(*host, table, "lento", json::object(), [&](Answer a) {
    reply_ran = std::this_thread::get_id();
    answer = std::move(a);
  });
  // The worker only posts the reply; it runs when this thread pumps the shell, which is why
  // `reply_ran` must equal `main_thread`.
  host.shell.pump([&] { return answer.has_value(); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value(), 2);
  // An id that was never set would also differ from `main_thread`; the answer 2 above is what
  // proves that the body ran.
  EXPECT_NE(blocking_ran, main_thread);
  EXPECT_EQ(reply_ran, main_thread);
}

// Covers the ways a body can fail: a standard exception, a thrown value of another type, a
// returned error and a thrown `CommandError`. All go through one host, so the final "ok" shows
// that the pool still takes work after them.
TEST(Commands, FailingJobsEndTheirCommandAndTheNextStillWorks) {
  TestContext host;
  const std::vector<Command> table = {
      {"estoura",
       Mode::blocking,
       {},
       [](Context&, const json&) -> Answer { throw std::runtime_error("disco cheio"); }},
      {"aborta", Mode::blocking, {}, [](Context&, const json&) -> Answer { throw 42; }},
      {"recusa",
       Mode::blocking,
       {},
       [](Context&, const json&) -> Answer {
         return std::unexpected(CommandError{403, "banido", "Você está banido."});
       }},
      {"lanca",
       Mode::blocking,
       {},
       [](Context&, const json&) -> Answer {
         // A thrown `CommandError` must arrive unchanged, exactly like a returned one; the handler
         // for standard exceptions would have turned its code into "launcher".
         throw CommandError{0, "cancelado", "Cancelado."};
       }},
      {"ok", Mode::blocking, {}, [](Context&, const json&) -> Answer { return "sim"; }},
  };
  EXPECT_EQ(host.call(table, "estoura").error(), erro_launcher("disco cheio"));
  // An `int` carries no description, so only the code and the status are checked here and the
  // wording of the message is left open.
  const Answer aborted = host.call(table, "aborta");
  ASSERT_FALSE(aborted);
  EXPECT_EQ(aborted.error().codigo, "launcher");
  EXPECT_EQ(aborted.error().status, 0);
  EXPECT_EQ(host.call(table, "recusa").error(), (CommandError{403, "banido", "Você está banido."}));
  EXPECT_EQ(host.call(table, "lanca").error(), (CommandError{0, "cancelado", "Cancelado."}));
  EXPECT_EQ(host.call(table, "ok").value(), "sim");
}

// A site's code reaches the log only when it has the shape of a code: a site that echoes a
// secret in it (the sign-in code, the verifier, the key) leaves "outro" there instead.
TEST(Commands, TheLogKeepsAnErrorsCodeOnlyWhenItIsAShortWord) {
  // Not registered with the log: the cases built on it must be stopped by their shape or length
  // alone. Its 18 characters plus 30 zeros make 48, above the 40 that the plain "a" cases show to
  // be the limit.
  const std::string secret = "k3y-Secreta-9f8e7d";
  // Has the shape of a code, as does "recusado_" followed by it (26 characters), so only the
  // `keep_out` call below can turn either into "outro".
  const std::string sent = "Codigo-Enviado-42";  // what the launcher sent the site
  const struct {
    std::string code;
    std::string logged;
  } cases[] = {
      {"nao_autenticado", "nao_autenticado"},
      {"Fila-Cheia_2", "Fila-Cheia_2"},
      {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a'), "outro"},
      {"", "outro"},
      {"chave=" + secret, "outro"},
      {"codigo " + secret, "outro"},
      {"verificador:" + secret, "outro"},
      {"a\xc3\xa7\xc3\xa3o", "outro"},
      {"linha\nquebrada", "outro"},
      {std::string(2000, 'x') + secret, "outro"},
      {secret + std::string(30, '0'), "outro"},  // a word, but longer than a code
      {sent, "outro"},                           // a word, but one the site was sent
      {"recusado_" + sent, "outro"},
  };
  TestContext host;
  host->log.keep_out(sent);
  std::vector<Command> table;
  for (const auto& c : cases) {
    // Every entry has the same name, so they must be run one at a time. The code is copied into
    // the lambda, which keeps each body independent of the loop variable.
    table.push_back({"falha", Mode::blocking, {}, [code = c.code](Context&, const json&) -> Answer {
                       return std::unexpected(CommandError{400, code, "Recusado."});
                     }});
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].code.substr(0, 60));
    // The one-entry slice makes the name lead to case `i`; given the whole table, the dispatcher
    // would run the last "falha" each time.
    const Answer answer = host.call(std::span(table).subspan(i, 1), "falha");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().codigo, cases[i].code);  // the page still gets the site's own code
    // The line has to be in the file before it is read back.
    host->log.flush();
    const std::string log = test::read_file(host->log.file());
    // The log grows with every case, so the search runs from the end to find the line just
    // written.
    const auto line = log.rfind(" comando falha ");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string last = log.substr(line, log.find('\n', line) - line);
    // The leading space and the " status=400" after the code pin the whole logged word, so a code
    // that was merely cut short would not match.
    EXPECT_NE(last.find(" erro codigo=" + cases[i].logged + " status=400"), std::string::npos) << last;
  }
  // Looks through the whole log once more, since the loop examined only the line of each case.
  EXPECT_EQ(test::read_file(host->log.file()).find(secret), std::string::npos);
  EXPECT_EQ(test::read_file(host->log.file()).find(sent), std::string::npos);
}

// Each case must either run the body exactly once or be refused with the code "launcher" and no
// run at all. Required text refuses a missing or null value, optional text takes both, and neither
// takes a number.
TEST(Commands, ArgumentsAreCheckedBeforeTheBodyRuns) {
  TestContext host;
  int ran = 0;
  const std::vector<Command> table = {
      {"escolher",
       Mode::sync,
       {{"id", ArgType::text}},
       [&](Context&, const json&) -> Answer {
         ++ran;
         return nullptr;
       }},
      {"abrir",
       Mode::sync,
       {{"url", ArgType::optional_text}},
       [&](Context&, const json&) -> Answer {
         ++ran;
         return nullptr;
       }},
  };
  struct Case {
    const char* name;
    const char* command;
    json args;
    bool accepted;
  };
  const Case cases[] = {
      {"id given", "escolher", {{"id", "teste"}}, true},
      {"id missing", "escolher", json::object(), false},
      {"id null", "escolher", {{"id", nullptr}}, false},
      {"id a number", "escolher", {{"id", 3}}, false},
      {"id an object", "escolher", {{"id", {{"a", 1}}}}, false},
      {"args not an object", "escolher", json::array({"teste"}), false},
      {"optional absent", "abrir", json::object(), true},
      {"optional null", "abrir", {{"url", nullptr}}, true},
      {"optional a number", "abrir", {{"url", 5}}, false},
      {"extra members ignored", "abrir", {{"url", "x"}, {"mais", 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both bodies share the counter, so it starts from zero for each case.
    ran = 0;
    const Answer answer = host.call(table, c.command, c.args);
    EXPECT_EQ(answer.has_value(), c.accepted);
    EXPECT_EQ(ran, c.accepted ? 1 : 0);
    if (!c.accepted) {
      EXPECT_EQ(answer.error().codigo, "launcher");
    }
  }
}

// The name is looked up before arguments or threads come into play, so the refusal is a plain
// "launcher" error with status 0.
TEST(Commands, UnknownCommandIsRejected) {
  TestContext host;
  const Answer answer = host.call("formatar_disco");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().codigo, "launcher");
  EXPECT_EQ(answer.error().status, 0);
}

// The names are written out again on purpose, not derived from the table, so that a renamed or
// dropped command fails here.
TEST(Commands, TableNamesEveryPageCommand) {
  TestContext host;
  const char* names[] = {"info",
                         "fechar",
                         "abrir_site",
                         "abrir_discord",
                         "verificar_atualizacao",
                         "instalar_atualizacao",
                         "cliente_instalado",
                         "instalar_cliente",
                         "cancelar_instalacao",
                         "tem_conta",
                         "entrar_com_discord",
                         "cancelar_login",
                         "trocar_conta",
                         "situacao",
                         "escolher_servidor",
                         "entrar_na_fila",
                         "sair_da_fila",
                         "acompanhar_fila",
                         "parar_fila",
                         "abrir_jogo",
                         "noticias",
                         "status_servidor",
                         "crashes",
                         "enviar_crash",
                         "diagnostico",
                         "verificar_cliente",
                         "reparar_cliente",
                         "avisar"};
  std::vector<std::string_view> table_names;
  for (const Command& c : command_table()) table_names.push_back(c.name);
  // Comparing whole vectors checks the order and the number of commands as well as the names.
  EXPECT_EQ(table_names, std::vector<std::string_view>(std::begin(names), std::end(names)));
}

TEST(Commands, InfoAnswersNamesAndAddresses) {
  TestContext host;
  const Answer answer = host.call("info");
  ASSERT_TRUE(answer);
  // Comparing the dumped text also pins the order of the members, which a comparison of JSON
  // objects might not. The version comes from `kVersion`, so raising it does not break the test.
  EXPECT_EQ(answer->dump(), R"({"nome":"Morvala","versao":")" + std::string(kVersion) +
                                R"(","servidor":"jogo.morvala.com.br:27014",)"
                                R"("site":"https://morvala.com.br"})");
}

// The refused addresses come close to the site's own: a longer host, another scheme, capitals.
// What counts is a match byte for byte up to the end or to a slash.
TEST(Commands, AbrirSiteOpensOnlyTheSitesAddresses) {
  struct Case {
    const char* name;
    json args;
    const char* opened;  // nullptr: rejected
  };
  const Case cases[] = {
      {"the site itself", {{"url", "https://morvala.com.br"}}, "https://morvala.com.br"},
      {"a path of the site",
       {{"url", "https://morvala.com.br/inscricao"}},
       "https://morvala.com.br/inscricao"},
      {"site followed by a letter", {{"url", "https://morvala.com.brx"}}, nullptr},
      {"another host sharing the prefix",
       {{"url", "https://morvala.com.br.evil.example/"}},
       nullptr},
      {"the http form", {{"url", "http://morvala.com.br/inscricao"}}, nullptr},
      {"capital letters", {{"url", "https://MORVALA.com.br/"}}, nullptr},
      {"no url", json::object(), "https://morvala.com.br"},
      {"null url", {{"url", nullptr}}, "https://morvala.com.br"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so `opened` holds at most this case's address.
    TestContext host;
    const Answer answer = host.call("abrir_site", c.args);
    if (c.opened) {
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->is_null());
      EXPECT_EQ(host.shell.opened, std::vector<std::string>{c.opened});
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), (CommandError{0, "endereco", "Endereço fora do morvala.com.br."}));
      // A refusal must come before the opener is called; an error answer alone would not show
      // that.
      EXPECT_TRUE(host.shell.opened.empty());
    }
  }
}

TEST(Commands, AbrirSiteNeverHandsTheOpenerASpaceOrAControlCharacter) {
  const CommandError fora{0, "endereco", "Endereço fora do morvala.com.br."};
  struct Case {
    const char* name;
    // A `std::string`, because one case holds a NUL at which a C string would end. Its length is
    // given as 26: 23 characters up to the slash, then "a", the NUL and "b".
    std::string url;
    const char* opened;  // nullptr: refused
  } const cases[] = {
      {"a space", "https://morvala.com.br/a b", nullptr},
      {"a line break", "https://morvala.com.br/\nhttps://evil.example", nullptr},
      {"carriage return", "https://morvala.com.br/\r", nullptr},
      {"a tab", "https://morvala.com.br/\t--flag", nullptr},
      {"a NUL", std::string("https://morvala.com.br/a\0b", 26), nullptr},
      {"DEL", "https://morvala.com.br/\x7f", nullptr},
      {"quotes and spaces", "https://morvala.com.br/\" --x \"", nullptr},
      {"quotes without spaces", "https://morvala.com.br/\"x'y\"",
       "https://morvala.com.br/%22x'y%22"},
      {"brackets and pipes", "https://morvala.com.br/<a>|{b}^`\\",
       "https://morvala.com.br/%3Ca%3E%7C%7Bb%7D%5E%60%5C"},
      {"accented path", "https://morvala.com.br/notícias", "https://morvala.com.br/not%C3%ADcias"},
      {"escapes kept", "https://morvala.com.br/a%20b?c=d&e#f",
       "https://morvala.com.br/a%20b?c=d&e#f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext host;
    const Answer answer = host.call("abrir_site", {{"url", c.url}});
    if (c.opened) {
      ASSERT_TRUE(answer) << answer.error().mensagem;
      // The opener gets the encoded form, so a quote arrives as "%22", while "%20" already in the
      // address is not encoded a second time.
      EXPECT_EQ(host.shell.opened, std::vector<std::string>{c.opened});
    } else {
      EXPECT_EQ(answer, std::unexpected(fora));
      EXPECT_TRUE(host.shell.opened.empty());
    }
  }

  // Every byte after the site's address: what reaches the opener is printable ASCII without a
  // quote, or nothing at all.
  TestContext host;
  // Answers are ignored because either outcome is allowed for a byte; the rule is on what reached
  // the opener. Bytes from 0x80 up stand alone here and so are not valid UTF-8.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string url = "https://morvala.com.br/x" + std::string(1, static_cast<char>(byte));
    (void)host.call("abrir_site", {{"url", url}});
  }
  // Without this, the loop below would pass with nothing to check if every address were refused.
  ASSERT_FALSE(host.shell.opened.empty());
  for (const std::string& opened : host.shell.opened) {
    SCOPED_TRACE(opened);
    for (const char ch : opened) {
      const auto c = static_cast<unsigned char>(ch);
      // Leaves 0x21 to 0x7E without the double quote, so a space, a control character, DEL or a
      // raw byte above ASCII fails.
      EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '"');
    }
  }
}

// The message has to contain the address, so that the player can still open it by hand.
TEST(Commands, BrowserThatDoesNotOpenNamesTheAddress) {
  TestContext host;
  host.shell.open_fails = true;
  EXPECT_EQ(host.call("abrir_discord").error(),
            erro_launcher("Não foi possível abrir o navegador. Abra este endereço: "
                          "https://discord.gg/morvala"));
  host.shell.open_fails = false;
  ASSERT_TRUE(host.call("abrir_discord"));
  // One entry after two calls: the failed attempt is not recorded as opened, and the second call
  // works on the same host.
  EXPECT_EQ(host.shell.opened, std::vector<std::string>{"https://discord.gg/morvala"});
}

// The thread starter throws as a system out of threads would. The command must still be answered,
// through the reply that `run_command` shares with the job, and the message is the exception's own
// text.
TEST(Commands, ABlockingCommandWithoutAWorkerThreadAnswersLauncherWithTheSystemsText) {
  const std::system_error recusa(std::make_error_code(std::errc::resource_unavailable_try_again));
  TestContext host(test::TestContextOptions{
      .iniciar_thread = [&](std::function<void()>) -> std::thread { throw recusa; }});
  EXPECT_EQ(host.call("cliente_instalado"), std::unexpected(erro_launcher(recusa.what())));
  // Synchronous commands need no worker.
  EXPECT_TRUE(host.call("info").has_value());
}

// Goes through `run_command` with its own reply, since there is no answer to wait for; the
// recorded exit code marks the end instead.
TEST(Commands, FecharRunsTheExitCleanupAndEndsWithoutAnswering) {
  TestContext host;
  LauncherState& state = host->state;
  // The state is given copies of these flags, and copies share one signal, so raising the stored
  // one shows in the local one.
  const auto login = CancelFlag::make();
  const auto download = CancelFlag::make();
  state.login_atual.set(login);
  state.instalacao_atual.set(download);
  const auto generation = state.geracao_fila.load();
  bool answered = false;
  run_command(*host, command_table(), "fechar", json::object(), [&](Answer) { answered = true; });
  host.shell.pump([&] {
    // The shell's fields are guarded by its mutex, so the condition takes the lock before it looks
    // at the exit code.
    std::lock_guard lock(host.shell.mutex);
    return host.shell.exit_code.has_value();
  });
  EXPECT_FALSE(answered);
  EXPECT_EQ(host.shell.exit_code, 0);
  EXPECT_TRUE(login.raised());
  EXPECT_TRUE(download.raised());
  // The login slot must be emptied as well as its flag raised.
  EXPECT_FALSE(state.login_atual.get());
  // Exactly one step, so the cleanup may advance the queue generation once and no more.
  EXPECT_EQ(state.geracao_fila.load(), generation + 1);
}

}  // namespace
}  // namespace morvala
