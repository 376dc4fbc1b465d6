#include "cliente/zip_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "temp_folder.h"
#include "test_zips.h"

namespace morvala {
namespace {

using test::EntradaCrua;
using test::EntradaZip;

// The reader keeps a reference, so `bytes` must outlive it; trechos uses it up within one call.
LerTrecho de(const std::string& bytes) {
  return [&bytes](std::uint64_t posicao, std::size_t tamanho) -> std::optional<std::string> {
    // Compared by subtraction, so a huge `posicao` or `tamanho` cannot wrap; reading 0 bytes at
    // the end is allowed.
    if (posicao > bytes.size() || tamanho > bytes.size() - posicao) return std::nullopt;
    return bytes.substr(posicao, tamanho);
  };
}

std::expected<std::vector<TrechoEntrada>, std::string> trechos(const std::string& bytes) {
  return trechos_do_zip(bytes.size(), de(bytes));
}

TEST(TrechosDoZip, AnArchiveFromLibzipHasItsEntriesApartInOrder) {
  test::TempFolder pasta;
  const auto caminho = pasta / "a.zip";
  test::escrever_zip(caminho, {{.nome = "x/", .tipo = EntradaZip::Tipo::pasta},
                               {.nome = "x/um", .conteudo = std::string(70000, 'u')},
                               {.nome = "x/dois", .conteudo = "dois", .comprimir = false}});
  const std::string bytes = test::read_file(caminho);

  const auto lidos = trechos(bytes);

  ASSERT_TRUE(lidos.has_value()) << lidos.error();
  ASSERT_EQ(lidos->size(), 3u);
  EXPECT_EQ((*lidos)[0].cabecalho, 0u);
  EXPECT_EQ((*lidos)[1].tamanho, 70000u);
  EXPECT_LT((*lidos)[1].comprimido, 70000u);
  EXPECT_EQ((*lidos)[2].tamanho, 4u);
  EXPECT_EQ((*lidos)[2].comprimido, 4u);
  for (std::size_t i = 1; i < lidos->size(); ++i) {
    // Spans may touch, as `fim` is one past the data.
    EXPECT_LE((*lidos)[i - 1].fim, (*lidos)[i].cabecalho);
  }
}

TEST(TrechosDoZip, SharedBytesAndBrokenStructuresAreRefused) {
  const std::string simples =
      test::zip_cru({{.nome = "a", .conteudo = "um"}, {.nome = "b", .conteudo = "dois"}});
  ASSERT_TRUE(trechos(simples).has_value());
  std::string comentado = simples;
  // The comment length is the record's last two bytes, low byte first, and must match the three
  // bytes added next.
  comentado[comentado.size() - 2] = 3;  // a three-byte comment after the end record
  comentado += "EOF";

  struct Caso {
    const char* nome;
    std::string bytes;
    std::optional<std::string> falha;
  };
  // Each change works on its own copy of `simples`. A compressed size of 4 for "a" ends its data
  // at 31 + 4 = 35, past "b" at 33; a size of 40 for "b" ends at 64 + 40 = 104, past the directory
  // at 68.
  const auto com = [&](const std::function<void(std::string&)>& mudar) {
    std::string bytes = simples;
    mudar(bytes);
    return bytes;
  };
  // Offsets in `simples`: "a" at 0 (30 + 1 + 2 bytes), "b" at 33, the central directory at 68.
  const Caso casos[] = {
      {"an archive comment", comentado, std::nullopt},
      {"one record inside another's data",
       test::zip_cru(
           {{.nome = "a", .conteudo = "um", .envolve = true}, {.nome = "b", .conteudo = "dois"}}),
       "Entries overlap"},
      {"two records on one local header", com([](std::string& b) { b[68 + 46 + 1 + 42] = 0; }),
       "Entries overlap"},
      {"data running into the next header", com([](std::string& b) { b[68 + 20] = 4; }),
       "Entries overlap"},
      {"data running into the central directory", com([](std::string& b) { b[68 + 47 + 20] = 40; }),
       "Zip archive inconsistent"},
      {"a local header past the directory", com([](std::string& b) { b[68 + 47 + 42] = 100; }),
       "Zip archive inconsistent"},
      {"a local header without its signature", com([](std::string& b) { b[33] = 'X'; }),
       "Zip archive inconsistent"},
      {"more entries than the directory holds", com([](std::string& b) {
         // Both counts, at 8 and 10 in the 22-byte end record, go to 3 so that they still agree;
         // the refusal then comes from the directory's 94 / 46 = 2.
         b[b.size() - 12] = 3;
         b[b.size() - 14] = 3;
       }),
       "Zip archive inconsistent"},
      {"no end record", simples.substr(0, simples.size() - 1), "Zip archive inconsistent"},
      {"empty", "", "Zip archive inconsistent"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const auto lidos = trechos(c.bytes);
    if (c.falha) {
      ASSERT_FALSE(lidos.has_value());
      EXPECT_EQ(lidos.error(), *c.falha);
    } else {
      EXPECT_TRUE(lidos.has_value()) << lidos.error();
    }
  }
}

}  // namespace
}  // namespace morvala
