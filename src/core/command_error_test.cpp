/*
 * Checks the JSON form of CommandError, which the assignments to `json` reach through to_json.
 */
#include "core/command_error.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

TEST(CommandError, LocalFailureSerialisesWithNumericZeroStatusAndExactlyThreeMembers) {
  const json out = erro_launcher("Não foi possível abrir o navegador.");
  ASSERT_TRUE(out.is_object());
  EXPECT_EQ(out.size(), 3u);
  // The uint16_t status is stored as an unsigned number, so zero stays a number, not null or text.
  ASSERT_TRUE(out.at("status").is_number_unsigned());
  EXPECT_EQ(out.at("status").get<int>(), 0);
  EXPECT_EQ(out.at("codigo"), "launcher");
  EXPECT_EQ(out.at("mensagem"), "Não foi possível abrir o navegador.");
  // The exact text also fixes the member order, which ordered_json keeps as written.
  EXPECT_EQ(out.dump(), R"({"status":0,"codigo":"launcher","mensagem":"Não foi possível abrir o navegador."})");
}

TEST(CommandError, SiteStatusIsKept) {
  const json out = CommandError{401, "nao_autenticado", "Entre novamente."};
  EXPECT_EQ(out.at("status").get<int>(), 401);
}

}  // namespace
}  // namespace morvala
