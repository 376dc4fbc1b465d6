/*
 * Pins down the news feed's rules from the inside out: cleaning one text, judging a whole body,
 * cleaning one item, ordering and capping the list, then fetching over HTTP. The middle layers
 * call `noticias_do_corpo` on bodies built by `item` and `feed`, with no network. The fetching
 * tests start a local `TestServer` per case, or use an agent that only counts calls. Most cases
 * sit in tables whose row name goes into the trace, so a failure names its row.
 */
#include "noticias/news.h"

#include <gtest/gtest.h>

#include "tcp_peer.h"
#include "test_agent.h"
#include "test_server.h"

namespace morvala {

// GoogleTest finds this by argument-dependent lookup, so it must stay in `NewsItem`'s own
// namespace and outside the unnamed one below. Without it a failed comparison would not show the
// item as JSON.
void PrintTo(const NewsItem& item, std::ostream* out) { *out << json(item).dump(); }

namespace {

using test::Reply;
using test::TestServer;

// No trailing slash, as `noticias_do_corpo` requires; the cases append "/..." themselves.
const std::string kSite = "https://morvala.com.br";
// Marks errors about the document's content, as opposed to request errors and body reading errors,
// which the tests below expect without it.
constexpr std::string_view kInvalido = "JSON de notícias inválido: ";

// `count` is in pieces, not bytes: `repeat("é", 100)` is 100 characters but 200 bytes in UTF-8,
// which is what the character limit cases rely on.
std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The smallest item that survives cleaning: an item without a usable title or date is dropped,
// while the other members may be missing.
json item(const std::string& data, const std::string& titulo) {
  return json{{"titulo", titulo}, {"data", data}};
}

std::string feed(json itens) { return json{{"noticias", std::move(itens)}}.dump(); }

// The limit counts the "…" too: with n = 90, 90 letters pass unchanged, while 91 or 100 become 89
// letters and "…".
TEST(News, CleaningAText) {
  const std::string cem = repeat("a", 100);
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::size_t n;
    std::optional<std::string> expected;
  };
  // White space is joined before counting, so "a", 200 spaces and "b" make 3 characters and fit n
  // = 3. The cut is not trimmed again: "abc def" with n = 5 keeps "abc " and its space before the
  // "…", and with n = 4 keeps "abc".
  const Case cases[] = {
      {"absent", std::nullopt, 90, std::nullopt},
      {"empty", "", 90, std::nullopt},
      {"only white space", " \t\r\n\f\v ", 90, std::nullopt},
      {"only Unicode white space", "\u00a0\u2003\u3000\u2028\u0085", 90, std::nullopt},
      {"runs made one space", "  Baile\n\nde \t inverno  ", 90, "Baile de inverno"},
      {"Unicode separators", "a\u00a0b\u2009c\u3000\u202fd\u1680e", 90, "a b c d e"},
      {"zero-width space is not white space", "a\u200bb", 90, "a\u200bb"},
      {"100 letters", cem, 90, repeat("a", 89) + "…"},
      {"exactly n letters", repeat("a", 90), 90, repeat("a", 90)},
      {"n + 1 letters", repeat("a", 91), 90, repeat("a", 89) + "…"},
      {"characters, not bytes", repeat("é", 100), 90, repeat("é", 89) + "…"},
      {"four-byte characters", repeat("🦉", 25), 24, repeat("🦉", 23) + "…"},
      {"counted after joining", "a" + repeat(" ", 200) + "b", 3, "a b"},
      {"cut right after a space", "abc def", 5, "abc …"},
      {"cut before a space", "abc def", 4, "abc…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(limpar_texto(c.text, c.n), c.expected);
  }
}

// A wrong type or a repeated named member fails the whole feed, even beside a valid item such as
// `ok`. This differs from a well-typed item with a bad value, which is dropped alone in
// `CleaningEachItem`.
TEST(News, DocumentsThatInvalidateTheWholeFeed) {
  const json ok = item("2025-03-05", "Baile");
  struct Case {
    const char* name;
    std::string body;
  };
  // Ignored members still have to parse: the last row nests 100 arrays inside `x` and must fail on
  // depth. In "cut short", 20 bytes end inside the first item.
  const Case cases[] = {
      {"an array of items at the top", json::array({ok}).dump()},
      {"an object without noticias", json{{"itens", json::array({ok})}}.dump()},
      {"noticias not an array", R"({"noticias": {"0": {"titulo": "a"}}})"},
      {"noticias null", R"({"noticias": null})"},
      {"an item that is a string", feed(json::array({ok, "Baile"}))},
      {"an item that is a number", feed(json::array({ok, 1}))},
      {"an item that is a boolean", feed(json::array({true}))},
      {"an item that is null", feed(json::array({nullptr}))},
      {"an item that is an array", feed(json::array({json::array()}))},
      {"resumo a number", feed(json::array({ok, {{"titulo", "b"}, {"resumo", 3}}}))},
      {"titulo an object", feed(json::array({{{"titulo", json::object()}}}))},
      {"url a boolean", feed(json::array({{{"titulo", "a"}, {"url", false}}}))},
      {"data an array", feed(json::array({{{"data", json::array()}}}))},
      {"titulo given twice",
       R"({"noticias": [{"titulo": "a", "data": "2025-03-05", "titulo": "b"}]})"},
      {"data given twice as null", R"({"noticias": [{"data": null, "data": null}]})"},
      {"noticias given twice", R"({"noticias": [], "noticias": []})"},
      {"trailing garbage", feed(json::array({ok})) + " x"},
      {"a second document", feed(json::array({ok})) + "{}"},
      {"not JSON", "<html>Notícias</html>"},
      {"empty", ""},
      {"cut short", feed(json::array({ok})).substr(0, 20)},
      {"nested too deep in an ignored member",
       R"({"noticias": [], "x": )" + repeat("[", 100) + repeat("]", 100) + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = noticias_do_corpo(c.body, kSite);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(kInvalido)) << result.error();
    // The prefix alone would pass the check above, so the message must also carry a reason after
    // it.
    EXPECT_GT(result.error().size(), kInvalido.size()) << "the parser's text is missing";
  }
}

// The other side of the strict rules: null counts as absent for a named member, and repeats matter
// only for members the feed reads. `autor` twice, `extra` twice and even `noticias` twice inside
// `extra` are accepted.
TEST(News, DocumentsTheFeedAccepts) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t items;
  };
  const Case cases[] = {
      {"no items", R"({"noticias": []})", 0},
      {"members null", R"({"noticias": [{"titulo": "a", "data": "2025-03-05", "url": null}]})", 1},
      {"other members of any kind, even twice",
       R"({"versao": 2, "noticias": [{"titulo": "a", "data": "2025-03-05", "autor": {"x": [1]},
           "autor": 3}], "extra": {"noticias": 1, "noticias": 2}, "extra": null})",
       1},
      {"white space after the document", "\r\n" + feed(json::array()) + " \n\t", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = noticias_do_corpo(c.body, kSite);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->size(), c.items);
  }
}

TEST(News, BodyThatIsNotUtf8FailsWithTheReadingErrorAlone) {
  // C3 opens a two-byte sequence, but 28 is not a continuation byte, so the body is not UTF-8
  // although its JSON structure is complete.
  const std::string body = R"({"noticias": [{"titulo": "Baile )" + std::string("\xC3\x28") +
                           R"(", "data": "2025-03-05"}]})";
  // Comparing the whole error, not its start, proves that no prefix was added.
  EXPECT_EQ(noticias_do_corpo(body, kSite),
            std::unexpected(std::string("o corpo das notícias não é texto UTF-8 válido")));
}

// Each row is fed as a one-item feed that must parse. An absent `expected` means the item was
// dropped; otherwise the whole item is compared, so a side effect on another member shows up too.
TEST(News, CleaningEachItem) {
  struct Case {
    const char* name;
    json raw;
    std::optional<NewsItem> expected;
  };
  const std::string cem = repeat("a", 100);
  // Lays the given members over a valid item, replacing those of the same name: `with({{"data",
  // nullptr}})` takes the date away, and `with({})` adds nothing.
  const auto with = [](json extra) {
    json raw = item("2025-03-05", "Baile");
    for (auto& [key, value] : extra.items()) raw[key] = value;
    return raw;
  };
  const NewsItem baile{"Baile", "", "2025-03-05", std::nullopt, std::nullopt};
  // Changes a copy, so `baile` stays the shared baseline and a row states only what differs from
  // it.
  const auto baile_with = [&](auto change) {
    NewsItem changed = baile;
    change(changed);
    return std::optional(changed);
  };
  // Only title and date can drop an item; a bad or blank `resumo`, `categoria` or `url` is emptied
  // and the item stays. A date is checked for shape alone, so "2025-13-45" passes. A link must be
  // the site itself or go on with "/": the site's address followed by ".golpe.com/a" begins with
  // the same text but names another host, and a "?" right after the site is refused as well.
  const Case cases[] = {
      {"title and date only", with({}), baile},
      {"everything",
       with({{"resumo", " No  Salão\nPrincipal. "},
             {"categoria", "Eventos"},
             {"url", kSite + "/noticias/baile"}}),
       NewsItem{"Baile", "No Salão Principal.", "2025-03-05", "Eventos",
                kSite + "/noticias/baile"}},
      {"no date", json{{"titulo", "Baile"}}, std::nullopt},
      {"date null", with({{"data", nullptr}}), std::nullopt},
      {"date with spaces around", with({{"data", "  2025-03-05\n"}}), baile},
      {"date with a one-digit month", with({{"data", "2025-3-05"}}), std::nullopt},
      {"date with slashes", with({{"data", "2025/03/05"}}), std::nullopt},
      {"date with a time", with({{"data", "2025-03-05T10:00"}}), std::nullopt},
      {"date with letters", with({{"data", "2025-03-0x"}}), std::nullopt},
      {"date with full-width digits", with({{"data", "２０２５-03-05"}}), std::nullopt},
      {"date outside the calendar", with({{"data", "2025-13-45"}}),
       baile_with([](NewsItem& i) { i.data = "2025-13-45"; })},
      {"no title", json{{"data", "2025-03-05"}}, std::nullopt},
      {"title of only spaces", with({{"titulo", "   \n "}}), std::nullopt},
      {"title of 100 letters", with({{"titulo", cem}}),
       baile_with([&](NewsItem& i) { i.titulo = repeat("a", 89) + "…"; })},
      {"title with line breaks and double spaces", with({{"titulo", "Baile\r\n de  inverno"}}),
       baile_with([](NewsItem& i) { i.titulo = "Baile de inverno"; })},
      {"summary of 300 letters", with({{"resumo", repeat("b", 300)}}),
       baile_with([](NewsItem& i) { i.resumo = repeat("b", 279) + "…"; })},
      {"summary of only spaces", with({{"resumo", "  "}}), baile},
      {"category of 30 letters", with({{"categoria", repeat("c", 30)}}),
       baile_with([](NewsItem& i) { i.categoria = repeat("c", 23) + "…"; })},
      {"category of only spaces", with({{"categoria", " \t"}}), baile},
      {"url equal to the site", with({{"url", kSite}}),
       baile_with([](NewsItem& i) { i.url = kSite; })},
      {"url with spaces around", with({{"url", " " + kSite + "/a\n"}}),
       baile_with([](NewsItem& i) { i.url = kSite + "/a"; })},
      {"url under a longer host name", with({{"url", kSite + ".golpe.com/a"}}), baile},
      {"url with a query right after the site", with({{"url", kSite + "?a=1"}}), baile},
      {"url of another scheme", with({{"url", "http://morvala.com.br/a"}}), baile},
      {"url of another host", with({{"url", "https://outro.com.br/a"}}), baile},
      {"url in upper case", with({{"url", "https://MORVALA.com.br/a"}}), baile},
      {"url with a trailing slash only", with({{"url", kSite + "/"}}),
       baile_with([](NewsItem& i) { i.url = kSite + "/"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = noticias_do_corpo(feed(json::array({c.raw})), kSite);
    ASSERT_TRUE(result.has_value()) << result.error();
    if (c.expected) {
      EXPECT_EQ(*result, std::vector<NewsItem>{*c.expected});
    } else {
      // A dropped item leaves a successful, empty list, not an error.
      EXPECT_TRUE(result->empty());
    }
  }
}

// The cap cuts through a shared date, so order within a date decides who stays. Days 10 down to 3
// hold 19 items, and day 2 holds n3, n13 and n23: n3 takes the twentieth place and the other two
// fall out with day 1.
TEST(News, NewestFirstStableAndAtMostTwenty) {
  // 25 items over 10 dates in feed order; several items share each date.
  json itens = json::array();
  for (int i = 0; i < 25; ++i) {
    // 7 and 10 share no factor, so ten consecutive items cover the ten days once, out of order: i
    // = 0, 1, 2, 3 give days 1, 8, 5, 2.
    const int day = 1 + (i * 7) % 10;
    char data[16];
    // Zero padding makes text order equal date order; unpadded, "2025-03-2" would sort after
    // "2025-03-10".
    std::snprintf(data, sizeof data, "2025-03-%02d", day);
    itens.push_back(item(data, "n" + std::to_string(i)));
  }
  itens.insert(itens.begin() + 3, json{{"titulo", "sem data"}});  // dropped, not counted
  const auto result = noticias_do_corpo(feed(itens), kSite);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->size(), 20u);

  std::vector<std::pair<std::string, int>> expected;  // (date, feed index)
  for (int i = 0; i < 25; ++i) {
    char data[16];
    std::snprintf(data, sizeof data, "2025-03-%02d", 1 + (i * 7) % 10);
    expected.emplace_back(data, i);
  }
  // Compares dates only and relies on the stable sort to keep feed order within a date; the index
  // must stay out of the comparison.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t k = 0; k < 20; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((*result)[k].data, expected[k].first);
    // The title carries the feed index, the only thing that tells items of one date apart.
    EXPECT_EQ((*result)[k].titulo, "n" + std::to_string(expected[k].second));
  }
}

using test::agent;

// An agent for the cases that must not touch the network.
struct NoNetwork final : HttpAgent {
  // Lets a test tell an empty list given without asking from one that followed a request.
  int calls = 0;
  HttpStreamOutcome stream(const HttpRequest&, const HttpSink&) override {
    ++calls;
    return std::unexpected(HttpFailure{"no network here"});
  }
};

// A blank address means the feed is turned off: an empty list and no error. If the agent were
// asked, its failure would break the first check and its count the second.
TEST(News, NoAddressNoRequest) {
  for (const char* url : {"", "   ", " \t\n"}) {
    SCOPED_TRACE(url);
    NoNetwork none;
    EXPECT_EQ(noticias(none, {.url = url, .site_url = kSite, .user_agent = "UA"}),
              std::vector<NewsItem>{});
    EXPECT_EQ(none.calls, 0);
  }
}

TEST(News, FetchingTheFeed) {
  const std::string baile = feed(json::array({item("2025-03-05", "Baile")}));
  const std::vector<NewsItem> um{{"Baile", "", "2025-03-05", std::nullopt, std::nullopt}};
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::vector<NewsItem>> items;
    std::string error_start;  // with no items
  };
  // The 404 and 500 rows carry a valid feed on purpose: the status decides, so the item in those
  // bodies must not come back. A 200 whose document is wrong gets the content prefix instead of
  // the request one.
  const Case cases[] = {
      {"answered", Reply::json(200, baile), um, ""},
      {"not found", Reply::json(404, baile), std::vector<NewsItem>{}, ""},
      {"server error", Reply::json(500, baile), std::nullopt, "Não deu para ler as notícias: "},
      {"forbidden", Reply::json(403, "{}"), std::nullopt, "Não deu para ler as notícias: "},
      {"closed without answering", Reply{.action = Reply::Action::close}, std::nullopt,
       "Não deu para ler as notícias: "},
      {"an array at the top", Reply::json(200, json::array({item("2025-03-05", "a")}).dump()),
       std::nullopt, std::string(kInvalido)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer host;
    host.on("GET", "/v0/noticias.json", c.reply);
    // The spaces around the address must be trimmed before the request; the target checked below
    // shows that they were.
    const auto result = noticias(agent(), {.url = "  " + host.url() + "/v0/noticias.json ",
                                           .site_url = kSite,
                                           .user_agent = "MorvalaLauncher-teste/0.5.4"});
    if (c.items) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.items);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
      EXPECT_GT(result.error().size(), c.error_start.size());
    }
    const auto requests = host.requests();
    // Exactly one request, also after a 500 or a dropped connection: the feed is not retried.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v0/noticias.json");
    EXPECT_EQ(requests[0].header("User-Agent"), "MorvalaLauncher-teste/0.5.4");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[0].header("Accept").value_or("*/*"), "*/*");
  }
  // With no server behind the port there is no HTTP status at all, yet the player's message starts
  // the same way as for an HTTP error.
  const auto down = noticias(
      agent(), {.url = "https://127.0.0.1:" + std::to_string(test::unused_port()) + "/n.json",
                .site_url = kSite});
  ASSERT_FALSE(down.has_value());
  EXPECT_TRUE(down.error().starts_with("Não deu para ler as notícias: ")) << down.error();
}

// Once a 200 has arrived, a failure while reading its body is reported in its own words, with
// neither the request prefix nor the JSON one.
TEST(News, ReadFailuresReachThePlayerWithoutAPrefix) {
  const std::string baile = feed(json::array({item("2025-03-05", "Baile")}));
  struct Case {
    const char* name;
    Reply reply;
  };
  // FF never occurs in valid UTF-8, so the second row fails on encoding although the transfer
  // itself completes.
  const Case cases[] = {
      {"cut in the middle", Reply{.status = 200, .body = baile, .action = Reply::Action::truncate}},
      {"not UTF-8", Reply::json(200, R"({"noticias": [{"titulo": ")" + std::string("\xFF") +
                                         R"(", "data": "2025-03-05"}]})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer host;
    host.on("GET", "/n.json", c.reply);
    const auto result = noticias(agent(), {.url = host.url() + "/n.json", .site_url = kSite});
    ASSERT_FALSE(result.has_value());
    // An empty message would pass both negative checks below, so it is ruled out first.
    EXPECT_FALSE(result.error().empty());
    EXPECT_FALSE(result.error().starts_with("Não deu")) << result.error();
    EXPECT_FALSE(result.error().starts_with(kInvalido)) << result.error();
  }
}

TEST(News, OnlyTheFirst262144BytesAreRead) {
  // A valid document that ends exactly at the cap (white space before it), then garbage past
  // it: the garbage is never read. One byte more of white space and the document's last byte
  // falls past the cap.
  const std::string document = feed(json::array({item("2025-03-05", "Baile")}));
  // Spaces before a JSON document are legal, so the padding moves its last byte to exactly 262144
  // without changing its meaning.
  const std::string at_cap = std::string(kMaxCorpoNoticias - document.size(), ' ') + document;
  // The title alone is 307200 bytes, so the part that is read ends inside its string. The feed
  // fails there, before the 90-character cut could shorten the title.
  const std::string big_valid =
      json{{"noticias", json::array({item("2025-03-05", repeat("x", 300 * 1024))})}}.dump();
  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  // One extra space makes 262145 bytes: the closing brace is no longer read and the document is
  // incomplete.
  const Case cases[] = {
      {"document up to the cap, garbage after it", at_cap + "garbage", true},
      {"document one byte past the cap", " " + at_cap, false},
      {"a 300 KB document", big_valid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer host;
    host.on("GET", "/n.json", Reply::json(200, c.body));
    const auto result = noticias(agent(), {.url = host.url() + "/n.json", .site_url = kSite});
    EXPECT_EQ(result.has_value(), c.ok);
    if (!c.ok) {
      // Passing the cap has no message of its own; it surfaces as the parse error of a document
      // cut short.
      EXPECT_TRUE(result.error().starts_with(kInvalido)) << result.error();
    }
  }
}

}  // namespace
}  // namespace morvala
