/*
 * Drives dispatch_call with a table of one synchronous and one blocking command and compares each
 * encoded answer as text. The dispatch helper hides the difference between the two modes by
 * pumping the test's main thread until the reply has come, so each case reads as a plain request
 * and its answer.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "test_context.h"

namespace morvala {
namespace {

using test::TestContext;

// Dispatches one request and pumps the stand-in main thread until the encoded answer arrives.
json dispatch(TestContext& host, std::span<const Command> table, const json& request) {
  std::optional<json> answer;
  dispatch_call(*host, table, request, [&](json a) { answer = std::move(a); });
  host.shell.pump([&] { return answer.has_value(); });
  // If the pump ends without an answer this gives null, so the comparison fails instead of reading
  // an empty optional.
  return answer.value_or(json());
}

TEST(Bridge, EveryCallSettlesWithDataNeverScript) {
  TestContext host;
  const std::vector<Command> table = {
      {"eco",
       Mode::sync,
       {{"texto", ArgType::text}},
       [](Context&, const json& args) -> Answer { return args["texto"]; }},
      {"recusa",
       Mode::blocking,
       {},
       [](Context&, const json&) -> Answer {
         // A command's own error must reach the page unchanged, here with status 403, while errors
         // the launcher raises itself carry status 0.
         return std::unexpected(CommandError{403, "banido", "Você está banido."});
       }},
  };
  struct Case {
    const char* name;
    json request;
    json answer;
  };
  // Shared by the three malformed requests, which must be told apart from an unknown command: that
  // one is well formed and fails later, in run_command.
  const json invalid_call{{"ok", false},
                          {"error",
                           {{"status", 0},
                            {"codigo", "launcher"},
                            {"mensagem", "Chamada inválida: esperava {\"cmd\", \"args\"}."}}}};
  const Case cases[] = {
      {"value",
       {{"cmd", "eco"}, {"args", {{"texto", "</script><b>"}}}},
       {{"ok", true}, {"value", "</script><b>"}}},
      {"site error passes through",
       {{"cmd", "recusa"}},
       {{"ok", false},
        {"error", {{"status", 403}, {"codigo", "banido"}, {"mensagem", "Você está banido."}}}}},
      {"unknown command",
       {{"cmd", "nada"}},
       {{"ok", false},
        {"error",
         {{"status", 0}, {"codigo", "launcher"}, {"mensagem", "Comando desconhecido: nada."}}}}},
      {"no command name", {{"args", json::object()}}, invalid_call},
      {"not an object", json::array({"eco"}), invalid_call},
      {"command name not a text", {{"cmd", 5}}, invalid_call},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dispatch(host, table, c.request).dump(), c.answer.dump());
  }
}

}  // namespace
}  // namespace morvala
