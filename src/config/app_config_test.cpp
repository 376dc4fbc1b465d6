/*
 * Tests parse_app_config against the production text and against copies of it with one line
 * altered. As the rest of each copy stays valid, the outcome can be put down to that line.
 * EdgeCases checks only whether a copy loads and which message it gives; the later tests check the
 * normalised values and the exact wording of Reader faults.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <string>

namespace morvala {

// Declared outside the unnamed namespace: inside it the name would have internal linkage and could
// not refer to a definition in another source file.
extern const std::string_view kProductionConfig;

namespace {

// The production text with one line replaced (or removed, when `line` is empty).
std::string variant(std::string_view from, std::string_view line) {
  std::string text(kProductionConfig);
  // The first match anywhere in the text is taken, so `from` must be specific enough. The site and
  // news addresses begin alike, which means the site line has to come first for that prefix to
  // select it.
  const auto at = text.find(from);
  // EXPECT, because ASSERT contains a plain return and cannot be used in a function that returns a
  // value.
  EXPECT_NE(at, std::string::npos) << from;
  // The line break is not part of the replaced range, so an empty `line` leaves a blank line and
  // the following lines are untouched.
  const auto end = text.find('\n', at);
  text.replace(at, end - at, line);
  return text;
}

TEST(AppConfig, ProductionTextLoads) {
  const auto config = parse_app_config(kProductionConfig);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->launcher.nome, "Morvala");
  EXPECT_EQ(config->servidor.porta, 27014);
  // Compared with the loaded site address, already without its trailing "/", so the two settings
  // must stay on the same host.
  EXPECT_EQ(config->noticias.url, config->site.url + "/v0/noticias.json");
  EXPECT_EQ(config->cliente.download.tamanho, 246833442u);
  EXPECT_EQ(config->cliente.download.raiz, "ArcaneMP");
}

// An error of "*" accepts any message that starts with kInvalido, for faults found by the TOML
// parser or the Reader; other texts must match in full.
struct Case {
  const char* name;
  const char* from;  // start of the line to replace
  const char* line;  // its replacement ("" removes it)
  const char* error;  // expected message, or nullptr when the text loads
};

// Includes the ": " that the parser's own constant lacks. Both constants sit in unnamed
// namespaces, so the shared name does not clash.
const std::string kInvalido = "launcher.toml embutido inválido: ";

TEST(AppConfig, EdgeCases) {
  // Port 0 and port -1 fail at different stages: 0 passes the Reader's range and meets the later
  // value check, with its exact message, while -1 is stopped by the Reader and gets the prefixed
  // one.
  const Case cases[] = {
      {"site url trailing slash", "url = \"https://morvala", "url = \"https://morvala.com.br/\"", nullptr},
      {"site url two slashes", "url = \"https://morvala", "url = \"https://morvala.com.br//\"", nullptr},
      {"site url only slashes", "url = \"https://morvala", "url = \"///\"", "site.url precisa ser https"},
      {"site url empty", "url = \"https://morvala", "url = \"\"", "site.url precisa ser https"},
      {"site url capital scheme", "url = \"https://morvala", "url = \"HTTPS://morvala.com.br\"", "site.url precisa ser https"},
      {"site url http", "url = \"https://morvala", "url = \"http://morvala.com.br\"", "site.url precisa ser https"},
      {"host with space", "host =", "host = \"jogo morvala\"", "servidor.host com caracteres inválidos"},
      {"host with underscore", "host =", "host = \"jogo_morvala\"", "servidor.host com caracteres inválidos"},
      {"host non-ascii", "host =", "host = \"jogõ.morvala\"", "servidor.host com caracteres inválidos"},
      {"host letters digits hyphens dots", "host =", "host = \"Jogo-2.morvala.com.br\"", nullptr},
      {"host empty", "host =", "host = \"\"", nullptr},
      {"port zero", "porta =", "porta = 0", "servidor.porta inválida"},
      {"port too large", "porta =", "porta = 70000", "*"},
      {"port negative", "porta =", "porta = -1", "*"},
      {"port as text", "porta =", "porta = \"27014\"", "*"},
      {"discord short prefix only", "discord =", "discord = \"https://discord.gg/\"", nullptr},
      {"discord invite path", "discord =", "discord = \"https://discord.com/invite/abc\"", nullptr},
      {"discord http", "discord =", "discord = \"http://discord.gg/morvala\"", "comunidade.discord precisa ser um convite https do Discord"},
      {"discord other site", "discord =", "discord = \"https://discord.com/channels/1\"", "comunidade.discord precisa ser um convite https do Discord"},
      {"download http", "url = \"https://arquivos", "url = \"http://arquivos.morvala.com.br/c.zip\"", "cliente.download.url precisa ser https"},
      {"sha256 upper case", "sha256 =", "sha256 = \"4B1F0C8E6A2D9F37C5E0A1B8D64F2E9C7A3B5D1E0F8C6A4B2D9E7F1C3A5B8D60\"", nullptr},
      {"sha256 63 digits", "sha256 =", "sha256 = \"4b1f0c8e6a2d9f37c5e0a1b8d64f2e9c7a3b5d1e0f8c6a4b2d9e7f1c3a5b8d6\"", "cliente.download.sha256 inválido"},
      {"sha256 65 digits", "sha256 =", "sha256 = \"4b1f0c8e6a2d9f37c5e0a1b8d64f2e9c7a3b5d1e0f8c6a4b2d9e7f1c3a5b8d600\"", "cliente.download.sha256 inválido"},
      {"sha256 non-hex", "sha256 =", "sha256 = \"zb1f0c8e6a2d9f37c5e0a1b8d64f2e9c7a3b5d1e0f8c6a4b2d9e7f1c3a5b8d60\"", "cliente.download.sha256 inválido"},
      {"size zero", "tamanho =", "tamanho = 0", "cliente.download.tamanho inválido"},
      {"size negative", "tamanho =", "tamanho = -5", "*"},
      {"raiz missing", "raiz =", "", "*"},
      {"senha missing", "senha =", "", "*"},
      {"table missing", "[noticias]", "", "*"},
      {"syntax error", "nome =", "nome = \"Morvala", "*"},
      {"empty strings taken as written", "loader =", "loader = \"\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto config = parse_app_config(variant(c.from, c.line));
    if (!c.error) {
      // The streamed error() is evaluated only when the expectation fails, when an error is really
      // there to read.
      EXPECT_TRUE(config) << config.error();
    } else if (std::string(c.error) == "*") {
      ASSERT_FALSE(config);
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(config.error().rfind(kInvalido, 0), 0u) << config.error();
    } else {
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error(), c.error);
    }
  }
}

// EdgeCases shows that these inputs load; this shows what is stored, both slashes cut and the hash
// in lower case.
TEST(AppConfig, NormalisedValues) {
  auto config = parse_app_config(variant("url = \"https://morvala", "url = \"https://morvala.com.br//\""));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->site.url, "https://morvala.com.br");
  config = parse_app_config(variant("sha256 =", "sha256 = \"4B1F0C8E6A2D9F37C5E0A1B8D64F2E9C7A3B5D1E0F8C6A4B2D9E7F1C3A5B8D60\""));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->cliente.download.sha256,
            "4b1f0c8e6a2d9f37c5e0a1b8d64f2e9c7a3b5d1e0f8c6a4b2d9e7f1c3a5b8d60");
}

TEST(AppConfig, ReaderDescribesTheFault) {
  // Only the key's line goes and the [cliente.download] table stays, so the fault names the key
  // and not the table.
  const auto missing = parse_app_config(variant("raiz =", ""));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kInvalido + "falta a chave cliente.download.raiz");
  // The upper bound in the message comes from the 16-bit limit passed to the Reader.
  const auto range = parse_app_config(variant("porta =", "porta = 70000"));
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error(), kInvalido + "servidor.porta fora do intervalo de 0 a 65535");
}

}  // namespace
}  // namespace morvala
