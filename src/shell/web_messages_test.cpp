/*
 * Pins the texts exchanged with a webview page, the addresses the view may open and the headers of
 * a served file. Decoding is checked by id and request, encoding by whole strings, so a change in
 * member order or escaping shows up as a failure. The header test takes its page from
 * serve_page_file and so depends on the embedded files.
 */
#include "shell/web_messages.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

TEST(WebMessages, CallsAreTakenOnlyWithAWholeNonNegativeId) {
  struct Case {
    const char* name;
    std::string text;
    // nullopt means the text must be refused as a whole; the expected request is then not looked
    // at.
    std::optional<std::uint64_t> id;
    json request;
  } const cases[] = {
      {"call with arguments", R"({"id":7,"cmd":"info","args":{"a":1}})", 7,
       json{{"cmd", "info"}, {"args", {{"a", 1}}}}},
      {"no arguments", R"({"id":0,"cmd":"fechar"})", 0, json{{"cmd", "fechar"}}},
      // Malformed calls still reach the bridge core, which answers them with "launcher".
      {"no command", R"({"id":3})", 3, json::object()},
      {"command not a string", R"({"id":4,"cmd":5})", 4, json{{"cmd", 5}}},
      {"negative id", R"({"id":-1,"cmd":"info"})", std::nullopt, {}},
      {"fractional id", R"({"id":1.5,"cmd":"info"})", std::nullopt, {}},
      {"id as text", R"({"id":"1","cmd":"info"})", std::nullopt, {}},
      {"no id", R"({"cmd":"info"})", std::nullopt, {}},
      {"not an object", R"([1,2])", std::nullopt, {}},
      {"not JSON", "{id:1}", std::nullopt, {}},
      {"deeper than the limit", std::string(80, '[') + std::string(80, ']'), std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto call = decode_web_call(c.text);
    // Must stop the test on a mismatch, because c.id is dereferenced below whenever a call was
    // decoded.
    ASSERT_EQ(call.has_value(), c.id.has_value());
    if (call) {
      EXPECT_EQ(call->id, *c.id);
      EXPECT_EQ(call->request, c.request);
    }
  }
}

// The expected texts list members in insertion order, with "resposta" or "evento" first and the
// rest as the bridge core supplied them.
TEST(WebMessages, AnswersRepeatTheIdAndEventsCarryTheirPayloadAsData) {
  EXPECT_EQ(encode_web_answer(7, json{{"ok", true}, {"value", {{"versao", "0.5.4"}}}}),
            R"({"resposta":7,"ok":true,"value":{"versao":"0.5.4"}})");
  EXPECT_EQ(encode_web_answer(
                2, json{{"ok", false},
                        {"error", {{"status", 0}, {"codigo", "launcher"}, {"mensagem", "x"}}}}),
            R"({"resposta":2,"ok":false,"error":{"status":0,"codigo":"launcher","mensagem":"x"}})");
  // A payload that looks like script stays a JSON string.
  EXPECT_EQ(encode_web_event("fila", json{{"texto", "</script><script>alert(1)"}}),
            R"x({"evento":"fila","dados":{"texto":"</script><script>alert(1)"}})x");
}

TEST(WebMessages, OnlyThePageItselfMayBeShown) {
  EXPECT_TRUE(page_navigation_allowed("morvala://app/index.html"));
  EXPECT_TRUE(page_navigation_allowed("morvala://app/"));
  // Several of these are near misses of the origin: a host that only begins with "app", one that
  // is a letter short, and the right address in capitals, refused because starts_with compares
  // case exactly.
  for (const char* uri : {"https://morvala.com.br/", "morvala://app.evil/", "morvala://ap",
                          "about:blank", "file:///C:/Windows/", "MORVALA://APP/index.html"}) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(page_navigation_allowed(uri));
  }
}

TEST(WebMessages, EveryServedFileCarriesTypePolicyAndNoSniffing) {
  const PageResponse page = serve_page_file("morvala://app/index.html");
  // A 404 would have an empty type and policy, leaving nothing useful to compare in the headers.
  ASSERT_EQ(page.status, 200);
  const std::string headers = page_response_headers(page);
  EXPECT_EQ(headers, "Content-Type: " + page.mime + "\r\nContent-Security-Policy: " +
                         std::string(kContentPolicy) + "\r\nX-Content-Type-Options: nosniff");
  // Looks for literal policy text, because the comparison above would still hold if kContentPolicy
  // were empty.
  EXPECT_NE(headers.find("default-src 'self'; script-src 'self'"), std::string::npos);
  // The search starts at the last "nosniff", so it shows that no line break follows the final
  // header.
  EXPECT_EQ(headers.find('\n', headers.rfind("nosniff")), std::string::npos);
}

}  // namespace
}  // namespace morvala
