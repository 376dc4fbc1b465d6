/*
 * Checks how server entries are read, how list and choice live in memory and on disk, the public
 * refresh and the host cache. A test of the state builds a `Fixture`, writes the two files if it
 * needs them and then makes its first call on the state, since that call is what loads them. The
 * refresh tests add a key store, a test site and a client, so real requests are sent and can be
 * inspected. Tables that touch the state build a new fixture for each case, because files are
 * loaded once per state object. The one-minute limit is checked with a clock moved by hand.
 */
#include "servidor/server_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/resolver.h"
#include "site/site_client.h"
#include "site_stand_in.h"
#include "temp_folder.h"
#include "test_clock.h"

namespace morvala {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ServerEntry`, outside the unnamed one. Failed comparisons then show the entry as JSON instead
// of raw bytes.
void PrintTo(const ServerEntry& e, std::ostream* out) { *out << json(e).dump(); }

namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::Reply;
using test::TempFolder;
using test::write_file;

// The leading dot is part of the rule: it makes a host end at a label boundary, so
// `jogomorvala.com.br` fails although it ends in the domain's letters. The length is 15, which the
// longest-host case below relies on.
constexpr std::string_view kSuffix = ".morvala.com.br";

// Has the same five values as `principal()` below, so a list holding only that entry equals the
// configured one.
const ServerEntry kPadrao{"principal", "Morvala", "jogo.morvala.com.br", 27014, false};

// `porta` is an int, not a 16-bit number, so that 70000 and -1 reach the reader unchanged instead
// of wrapping into a valid port. `teste` and `nome` are left out of the object when not given,
// which is how the reader's defaults are reached.
json entry(std::string id, std::string host, int porta, std::optional<bool> teste = {},
           std::optional<std::string> nome = {}) {
  json e{{"id", id}, {"host", host}, {"porta", porta}};
  if (nome) e["nome"] = *nome;
  if (teste) e["teste"] = *teste;
  return e;
}

json principal() { return entry("principal", "jogo.morvala.com.br", 27014, false, "Morvala"); }

// Reduces a list to its ids in list order, so the tables can check both membership and order
// without spelling out whole entries.
std::vector<std::string> ids(const std::vector<ServerEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.id);
  return out;
}

// Member order matters: `folder` is built from `data`, and `state` takes the folder and the
// address of `clock`, so all three must be declared before it. Destruction runs the other way, so
// the clock outlives the state that points to it.
struct Fixture {
  TempFolder data;
  // Just a path; nothing here creates the folder. `NoFilesGivesTheConfiguredServer` depends on
  // that to show that reading leaves the disk alone.
  std::filesystem::path folder = data / "Morvala";
  test::TestClock clock;
  ServerListState state{
      {.folder = folder, .padrao = kPadrao, .host_suffix = std::string(kSuffix), .clock = &clock}};
};

TEST(ServerList, ReadingOneEntry) {
  struct Case {
    const char* name;
    json value;
    std::optional<ServerEntry> entry;
  };
  // 238 letters plus the 15 of the suffix give 253 characters, the longest host accepted. One more
  // letter in front makes the rejected case of 254.
  const std::string long_host = std::string(253 - kSuffix.size(), 'a') + std::string(kSuffix);
  std::string sixty(30, 'a');  // 30 letters and 30 two-byte letters: 60 characters, 90 bytes
  for (int i = 0; i < 30; ++i) sixty += "é";
  // The first 50 bytes are 30 one-byte letters and 10 two-byte ones, so 40 characters. A limit
  // counted in bytes would give a different text and could split a letter in half.
  const std::string forty = sixty.substr(0, 30 + 10 * 2);
  // A missing or non-boolean `teste` is decided by the id: false for `principal`, true for others
  // such as `outro`. A bad `nome` falls back to the id, while an empty one is kept. Faults in id,
  // host or port reject the whole entry, and the limits are tested from both sides: 32 and 33
  // characters of id, 253 and 254 of host.
  const Case cases[] = {
      {"complete", entry("teste-1", "teste.morvala.com.br", 27015, true, "Teste"),
       ServerEntry{"teste-1", "Teste", "teste.morvala.com.br", 27015, true}},
      {"host lower-cased", entry("principal", "JOGO.Morvala.COM.BR", 1, false, "M"),
       ServerEntry{"principal", "M", "jogo.morvala.com.br", 1, false}},
      {"no nome: the id", entry("b2", "b.morvala.com.br", 65535, false),
       ServerEntry{"b2", "b2", "b.morvala.com.br", 65535, false}},
      {"nome not a text: the id",
       json{{"id", "b"}, {"nome", 3}, {"host", "b.morvala.com.br"}, {"porta", 9}},
       ServerEntry{"b", "b", "b.morvala.com.br", 9, true}},
      {"empty nome stays empty", entry("b", "b.morvala.com.br", 9, false, ""),
       ServerEntry{"b", "", "b.morvala.com.br", 9, false}},
      {"60-character nome cut to 40 characters", entry("b", "b.morvala.com.br", 9, false, sixty),
       ServerEntry{"b", forty, "b.morvala.com.br", 9, false}},
      {"principal without teste is not a test server",
       entry("principal", "jogo.morvala.com.br", 27014),
       ServerEntry{"principal", "principal", "jogo.morvala.com.br", 27014, false}},
      {"other id without teste is a test server", entry("outro", "o.morvala.com.br", 27014),
       ServerEntry{"outro", "outro", "o.morvala.com.br", 27014, true}},
      {"teste not a boolean",
       json{{"id", "principal"}, {"host", "j.morvala.com.br"}, {"porta", 5}, {"teste", "sim"}},
       ServerEntry{"principal", "principal", "j.morvala.com.br", 5, false}},
      {"longest host", entry("a", long_host, 1), ServerEntry{"a", "a", long_host, 1, true}},
      {"host of 254 characters", entry("a", "a" + long_host, 1), std::nullopt},
      {"host an IP address", entry("a", "10.0.0.1", 1), std::nullopt},
      {"host without the community's domain", entry("a", "jogo.example.com", 1), std::nullopt},
      {"host only sharing the domain's end", entry("a", "jogomorvala.com.br", 1), std::nullopt},
      {"host with an underscore", entry("a", "jo_go.morvala.com.br", 1), std::nullopt},
      {"host with a space", entry("a", "jo go.morvala.com.br", 1), std::nullopt},
      {"host not a text", json{{"id", "a"}, {"host", 5}, {"porta", 1}}, std::nullopt},
      {"port 0", entry("a", "a.morvala.com.br", 0), std::nullopt},
      {"port 70000", entry("a", "a.morvala.com.br", 70000), std::nullopt},
      {"port negative", entry("a", "a.morvala.com.br", -1), std::nullopt},
      {"port a fraction", json{{"id", "a"}, {"host", "a.morvala.com.br"}, {"porta", 27014.5}},
       std::nullopt},
      {"port a text", json{{"id", "a"}, {"host", "a.morvala.com.br"}, {"porta", "27014"}},
       std::nullopt},
      {"port missing", json{{"id", "a"}, {"host", "a.morvala.com.br"}}, std::nullopt},
      {"id with a capital", entry("Teste", "a.morvala.com.br", 1), std::nullopt},
      {"id empty", entry("", "a.morvala.com.br", 1), std::nullopt},
      {"id of 33 characters", entry(std::string(33, 'a'), "a.morvala.com.br", 1), std::nullopt},
      {"id of 32 characters", entry(std::string(32, 'a'), "a.morvala.com.br", 1),
       ServerEntry{std::string(32, 'a'), std::string(32, 'a'), "a.morvala.com.br", 1, true}},
      {"id with an underscore", entry("a_b", "a.morvala.com.br", 1), std::nullopt},
      {"id not a text", json{{"id", 1}, {"host", "a.morvala.com.br"}, {"porta", 1}}, std::nullopt},
      {"not an object", json::array({"principal"}), std::nullopt},
      {"null", json(nullptr), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares optionals, so a rejected entry must equal `std::nullopt` and an accepted one must
    // match in all five fields.
    EXPECT_EQ(ler_entrada(c.value, kSuffix), c.entry);
  }
}

// Compares the dumped text, not parsed values, so member order, number form and the absence of
// spaces are all fixed. The list file is written in the same form.
TEST(ServerList, EntryJsonHasTheFixedMemberOrder) {
  EXPECT_EQ(
      json(ServerEntry{"teste-1", "Teste", "t.morvala.com.br", 27015, true}).dump(),
      R"({"id":"teste-1","nome":"Teste","host":"t.morvala.com.br","porta":27015,"teste":true})");
}

TEST(ServerList, FilesOnFirstUse) {
  // `principal` plus s1 to s19 make 20 valid entries. The counter doubles as the port, so it
  // starts at 1: port 0 would make the entry invalid and spoil the count.
  json twenty = json::array({principal()});
  for (int i = 1; i < 20; ++i)
    twenty.push_back(entry("s" + std::to_string(i), "s.morvala.com.br", i));
  // `current` and `tagged` are separate because they can disagree: a stored choice that is not in
  // the list still goes into the tag, while the current server falls back to the first entry.
  struct Case {
    const char* name;
    std::optional<std::string> list_file;
    std::optional<std::string> choice_file;
    std::vector<std::string> ids;
    std::string current;
    std::string tagged;  // com_servidor("/api/fila")
  };
  // The list file is used if it is a JSON array with a valid `principal`; otherwise the configured
  // server stands alone. Invalid entries are skipped and the first 16 valid ones kept, here
  // `principal` to s15. The choice file is trimmed at its ends, so `teste-1\r\n` counts as
  // `teste-1`, but a capital, an inner space or a 33rd letter discards it and the choice is
  // `principal`, which adds no tag.
  const Case cases[] = {
      {"no files", std::nullopt, std::nullopt, {"principal"}, "principal", "/api/fila"},
      {"list and choice",
       json::array({principal(), entry("teste-1", "t.morvala.com.br", 2)}).dump(),
       "teste-1",
       {"principal", "teste-1"},
       "teste-1",
       "/api/fila?servidor=teste-1"},
      {"valid entries but no principal",
       json::array({entry("a", "a.morvala.com.br", 1)}).dump(),
       std::nullopt,
       {"principal"},
       "principal",
       "/api/fila"},
      {"20 valid entries: the first 16",
       twenty.dump(),
       std::nullopt,
       {"principal", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
        "s13", "s14", "s15"},
       "principal",
       "/api/fila"},
      {"invalid entries skipped",
       json::array({entry("x", "x.example.com", 1), 7, principal()}).dump(),
       std::nullopt,
       {"principal"},
       "principal",
       "/api/fila"},
      {"not JSON", "[{", std::nullopt, {"principal"}, "principal", "/api/fila"},
      {"not an array",
       R"({"servidores":[]})",
       std::nullopt,
       {"principal"},
       "principal",
       "/api/fila"},
      {"choice with a line end",
       std::nullopt,
       "teste-1\r\n",
       {"principal"},
       "principal",
       "/api/fila?servidor=teste-1"},
      {"choice with a capital", std::nullopt, "Teste", {"principal"}, "principal", "/api/fila"},
      {"choice with a space inside",
       std::nullopt,
       "tes te",
       {"principal"},
       "principal",
       "/api/fila"},
      {"choice of 33 letters",
       std::nullopt,
       std::string(33, 'a'),
       {"principal"},
       "principal",
       "/api/fila"},
      {"choice empty", std::nullopt, "  \n", {"principal"}, "principal", "/api/fila"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Both files must be in place before the first call on `f.state`; written later, they would
    // not be read.
    if (c.list_file) write_file(f.folder / "servidores.json", *c.list_file);
    if (c.choice_file) write_file(f.folder / "servidor.txt", *c.choice_file);
    EXPECT_EQ(ids(f.state.lista_de_servidores()), c.ids);
    EXPECT_EQ(f.state.servidor_atual().id, c.current);
    EXPECT_EQ(f.state.com_servidor("/api/fila"), c.tagged);
    // A path that already has a query gets the tag after `&` instead of a second `?`. The literal
    // id is enough, since the cases that expect a tag all use `teste-1`.
    EXPECT_EQ(f.state.com_servidor("/api/fila?x=1"),
              c.tagged == "/api/fila" ? "/api/fila?x=1" : "/api/fila?x=1&servidor=teste-1");
  }
}

TEST(ServerList, NoFilesGivesTheConfiguredServer) {
  Fixture f;
  EXPECT_EQ(f.state.servidor_atual(), kPadrao);
  EXPECT_EQ(f.state.lista_de_servidores(), std::vector<ServerEntry>{kPadrao});
  EXPECT_FALSE(std::filesystem::exists(f.folder));  // reading writes nothing
}

// A dash needs no escaping in a query, so the id `a-b` must come out exactly as it was given.
TEST(ServerList, ChoiceIsPercentEncodedInTheTag) {
  Fixture f;
  f.state.aplicar_lista_do_site(json::array({principal(), entry("a-b", "a.morvala.com.br", 1)}),
                                "a-b");
  EXPECT_EQ(f.state.com_servidor("/api/launcher/eu"), "/api/launcher/eu?servidor=a-b");
}

TEST(ServerList, SituationList) {
  json twenty = json::array({principal()});
  for (int i = 1; i < 20; ++i)
    twenty.push_back(entry("s" + std::to_string(i), "s.morvala.com.br", i));
  // The starting point for all cases: two servers with `teste-1` chosen. As the choice is not the
  // default one, a refused answer that names `principal` can be told from an accepted one.
  const json known = json::array({principal(), entry("teste-1", "t.morvala.com.br", 2)});
  struct Case {
    const char* name;
    json servidores;
    json servidor;
    std::vector<std::string> ids;
    std::string current;
  };
  // List and choice are taken together or not at all: without at least one readable entry both
  // stay, even when `servidor` holds a valid id. Unlike the list file, an answer needs no
  // `principal` and is not cut at 16, so all 20 entries stay and s19 can be chosen. A choice that
  // is not listed, or not a text, leads to the first entry of the new list.
  const Case cases[] = {
      {"members missing", nullptr, nullptr, {"principal", "teste-1"}, "teste-1"},
      {"not an array", json::object(), "principal", {"principal", "teste-1"}, "teste-1"},
      {"empty array", json::array(), "principal", {"principal", "teste-1"}, "teste-1"},
      {"no readable entry",
       json::array({entry("x", "x.example.com", 1)}),
       "x",
       {"principal", "teste-1"},
       "teste-1"},
      {"20 entries, all kept",
       twenty,
       "s19",
       {"principal", "s1",  "s2",  "s3",  "s4",  "s5",  "s6",  "s7",  "s8",  "s9",
        "s10",       "s11", "s12", "s13", "s14", "s15", "s16", "s17", "s18", "s19"},
       "s19"},
      {"chosen server not listed: the first",
       json::array({entry("b", "b.morvala.com.br", 1), principal()}),
       "teste-1",
       {"b", "principal"},
       "b"},
      {"servidor not a text: the first",
       json::array({principal(), entry("c", "c.morvala.com.br", 1)}),
       5,
       {"principal", "c"},
       "principal"},
      {"no principal needed here",
       json::array({entry("c", "c.morvala.com.br", 1)}),
       "c",
       {"c"},
       "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    write_file(f.folder / "servidores.json", known.dump());
    write_file(f.folder / "servidor.txt", "teste-1");
    f.state.aplicar_lista_do_site(c.servidores, c.servidor);
    EXPECT_EQ(ids(f.state.lista_de_servidores()), c.ids);
    EXPECT_EQ(f.state.servidor_atual().id, c.current);
  }
}

TEST(ServerList, FilesAreWrittenOnlyOnChangeAndExactly) {
  Fixture f;
  // The host is given with a capital T but expected as `t.morvala.com.br` in the file: what is
  // stored is the entry as read, not the site's text.
  const json list =
      json::array({principal(), entry("teste-1", "T.morvala.com.br", 2, true, "Teste")});
  f.state.aplicar_lista_do_site(list, "teste-1");
  EXPECT_EQ(
      read_file(f.folder / "servidores.json"),
      R"([{"id":"principal","nome":"Morvala","host":"jogo.morvala.com.br","porta":27014,"teste":false},)"
      R"({"id":"teste-1","nome":"Teste","host":"t.morvala.com.br","porta":2,"teste":true}])");
  EXPECT_EQ(read_file(f.folder / "servidor.txt"), "teste-1");
  // No temporary file may be left beside the list once the call has returned.
  EXPECT_FALSE(std::filesystem::exists(f.folder / "servidores.json.tmp"));

  // Deleting both files makes a second write visible, because a file that is rewritten with the
  // same content would look untouched. The list still carries the capital T, and that must not
  // count as a change.
  std::filesystem::remove(f.folder / "servidores.json");
  std::filesystem::remove(f.folder / "servidor.txt");
  f.state.aplicar_lista_do_site(list, "teste-1");  // same list, same choice: nothing written
  EXPECT_FALSE(std::filesystem::exists(f.folder / "servidores.json"));
  EXPECT_FALSE(std::filesystem::exists(f.folder / "servidor.txt"));
}

// The fallback to the configured server affects what is returned, not the stored choice: `sumiu`
// stays in the tag, so the site still hears which server the player picked.
TEST(ServerList, StoredChoiceNoLongerListed) {
  Fixture f;
  write_file(f.folder / "servidor.txt", "sumiu");
  EXPECT_EQ(f.state.servidor_atual(), kPadrao);
  EXPECT_EQ(f.state.com_servidor("/api/fila"), "/api/fila?servidor=sumiu");
}

TEST(ServerList, ChoosingAServer) {
  Fixture f;
  f.state.aplicar_lista_do_site(json::array({principal(), entry("teste-1", "t.morvala.com.br", 2)}),
                                "principal");
  // An id that is not in the list is refused with an error and leaves the earlier choice in force.
  const auto unknown = f.state.escolher("nenhum");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), erro_launcher("Servidor desconhecido."));
  EXPECT_EQ(f.state.servidor_atual().id, "principal");

  const auto chosen = f.state.escolher("teste-1");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->id, "teste-1");
  EXPECT_EQ(read_file(f.folder / "servidor.txt"), "teste-1");
  // Removing the file shows that `escolher` writes on every successful call, unlike
  // `aplicar_lista_do_site`, which skips the write when nothing changed.
  std::filesystem::remove(f.folder / "servidor.txt");
  ASSERT_TRUE(f.state.escolher("teste-1"));  // written again even when unchanged
  EXPECT_EQ(read_file(f.folder / "servidor.txt"), "teste-1");
}

TEST(ServerList, UnwritableFolderLeavesMemoryAuthoritative) {
  TempFolder data;
  // A regular file stands where a parent folder would be needed, so the data folder cannot be
  // created and both writes fail on any platform, whatever rights the test runs with.
  write_file(data / "arquivo", "x");
  ServerListState state({.folder = data / "arquivo" / "Morvala",
                         .padrao = kPadrao,
                         .host_suffix = std::string(kSuffix)});
  state.aplicar_lista_do_site(json::array({principal(), entry("b", "b.morvala.com.br", 1)}), "b");
  EXPECT_EQ(state.servidor_atual().id, "b");
  // The call must succeed although its write fails; write errors are not passed to the caller.
  ASSERT_TRUE(state.escolher("principal"));
  EXPECT_EQ(state.servidor_atual().id, "principal");
}

// The public refresh against the stand-in site.
struct RefreshFixture : Fixture {
  // The client is built from the site's address, the agent and the key store, so those are
  // declared first and destroyed after it. The key store in turn needs its folder.
  TempFolder keys_folder;
  KeyStore keys{keys_folder.path(), Protection{}};
  test::SiteStandIn site;
  std::unique_ptr<HttpAgent> agent = make_http_agent({.trust = {std::string(test::test_ca_pem())}});
  SiteClient client{site.url(), *agent, keys};

  // Counts what reached the test site, which tells a refresh that failed from one that was not
  // attempted.
  std::size_t requests() { return site.server().requests_to("/v0/servidores.json").size(); }
};

TEST(ServerList, PublicRefresh) {
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::string> ids;
  };
  const auto answer = [](json servidores) {
    return Reply::json(200, json{{"servidores", servidores}}.dump());
  };
  // An accepted public list keeps its own order, loses its test entries and then gets the test
  // servers already known, unless their id is listed. So `velho` goes, `publico-teste` is dropped
  // and `teste-1` moves to the end. Listed publicly as a normal server, `teste-1` appears once and
  // is not added again. Without `principal`, or with an error status or unreadable body, the list
  // stays as it was.
  const Case cases[] = {
      {"public list replaces, test servers dropped, known test server kept at the end",
       answer(json::array({entry("novo", "n.morvala.com.br", 3, false), principal(),
                           entry("publico-teste", "p.morvala.com.br", 4, true)})),
       {"novo", "principal", "teste-1"}},
      {"a test server listed publicly as one is replaced by nothing",
       answer(json::array({principal(), entry("teste-1", "t.morvala.com.br", 2, true)})),
       {"principal", "teste-1"}},
      {"a listed id wins over the known test server",
       answer(json::array({principal(), entry("teste-1", "t2.morvala.com.br", 9, false)})),
       {"principal", "teste-1"}},
      {"no principal: nothing changes",
       answer(json::array({entry("novo", "n.morvala.com.br", 3, false)})),
       {"principal", "velho", "teste-1"}},
      {"servidores not an array",
       Reply::json(200, R"({"servidores":{}})"),
       {"principal", "velho", "teste-1"}},
      {"site error", Reply::json(500, "{}"), {"principal", "velho", "teste-1"}},
      {"not JSON", Reply{.status = 200, .body = "<html>"}, {"principal", "velho", "teste-1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefreshFixture f;
    // Prepares one server of each kind: `principal`, a normal one that the public list may remove,
    // and a test server that is also the choice.
    f.state.aplicar_lista_do_site(
        json::array({principal(), entry("velho", "v.morvala.com.br", 5, false),
                     entry("teste-1", "t.morvala.com.br", 2, true)}),
        "teste-1");
    f.site.server().on("GET", "/v0/servidores.json", c.reply);
    f.state.atualizar_lista_publica(f.client);
    // Proves that the request was made, so the cases where nothing changes pass because the answer
    // was refused, not because no refresh took place.
    EXPECT_EQ(f.requests(), 1u);
    EXPECT_EQ(ids(f.state.lista_de_servidores()), c.ids);
    EXPECT_EQ(f.state.com_servidor("/api/fila"), "/api/fila?servidor=teste-1");  // choice untouched
    const auto seen = f.site.server().requests_to("/v0/servidores.json").at(0);
    EXPECT_EQ(seen.target, "/v0/servidores.json");  // never tagged with the server
    EXPECT_EQ(seen.header("Authorization"), std::nullopt);
  }
}

// The minute runs from the last attempt that sent a request; calls turned away do not restart it.
// After 30 s and then 29.999 s the total is 59.999 s and still too early, and one more millisecond
// makes exactly 60 s, which is enough.
TEST(ServerList, PublicRefreshAtMostOnceAMinute) {
  RefreshFixture f;
  f.site.server().on("GET", "/v0/servidores.json", Reply::json(503, "{}"));
  f.state.atualizar_lista_publica(f.client);
  EXPECT_EQ(f.requests(), 1u);
  f.clock.advance(30s);
  f.state.atualizar_lista_publica(f.client);  // a failed attempt counts too
  EXPECT_EQ(f.requests(), 1u);
  f.clock.advance(29s + 999ms);
  f.state.atualizar_lista_publica(f.client);
  EXPECT_EQ(f.requests(), 1u);
  f.clock.advance(1ms);  // a whole minute since the first attempt
  f.state.atualizar_lista_publica(f.client);
  EXPECT_EQ(f.requests(), 2u);
}

TEST(ServerList, TaggedPathsReachTheSite) {
  RefreshFixture f;
  f.site.server().on("GET", "/api/fila", Reply::json(200, "{}"));
  f.state.aplicar_lista_do_site(json::array({principal(), entry("teste-1", "t.morvala.com.br", 2)}),
                                "teste-1");
  (void)f.client.request(Method::get, f.state.com_servidor("/api/fila"), std::nullopt, false);
  ASSERT_TRUE(f.state.escolher("principal"));
  (void)f.client.request(Method::get, f.state.com_servidor("/api/fila"), std::nullopt, false);
  // Requests are found by path without the query, so the tagged and the untagged one both come
  // back, in the order sent. Choosing `principal` in between is what removes the tag.
  const auto seen = f.site.server().requests_to("/api/fila");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/api/fila?servidor=teste-1");
  EXPECT_EQ(seen[1].target, "/api/fila");
}

TEST(HostCache, ResolvesOnceAndRetriesNamesWithoutIpv4) {
  // Counts the resolver's calls by host, since the returned text alone cannot show whether the
  // cache or the resolver answered.
  std::map<std::string, int> asked;
  HostCache cache([&](const std::string& host, std::uint16_t) -> std::optional<std::string> {
    ++asked[host];
    // An empty result stands for a name without IPv4. It must not be remembered, so the second
    // call asks again and the count reaches 2, while the resolved name stays at 1.
    if (host == "so-ipv6.morvala.com.br") return std::nullopt;
    return "203.0.113.7";
  });
  EXPECT_EQ(cache.resolver_host("jogo.morvala.com.br", 27014), "203.0.113.7");
  EXPECT_EQ(cache.resolver_host("jogo.morvala.com.br", 27014), "203.0.113.7");
  EXPECT_EQ(asked["jogo.morvala.com.br"], 1);
  EXPECT_EQ(cache.resolver_host("so-ipv6.morvala.com.br", 27014), "so-ipv6.morvala.com.br");
  EXPECT_EQ(cache.resolver_host("so-ipv6.morvala.com.br", 27014), "so-ipv6.morvala.com.br");
  EXPECT_EQ(asked["so-ipv6.morvala.com.br"], 2);
}

// Uses the platform's resolver and the machine's own names, so no outside DNS is needed. A host
// that comes back unchanged, like `::1`, is later refused by `sondar`, which accepts IPv4 text and
// nothing else.
TEST(HostCache, SystemResolverGivesIpv4) {
  HostCache cache(resolve_ipv4);
  EXPECT_EQ(cache.resolver_host("127.0.0.1", 27014), "127.0.0.1");
  EXPECT_EQ(cache.resolver_host("localhost", 27014), "127.0.0.1");
  EXPECT_EQ(cache.resolver_host("::1", 27014), "::1");  // IPv6 only: the name itself
}

}  // namespace
}  // namespace morvala
