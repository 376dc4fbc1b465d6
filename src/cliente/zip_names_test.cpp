/*
 * Runs three table-driven tests over the zip naming rules, working on strings alone without
 * touching a disk. The first gives stored names and a top folder to destino_da_entrada, the second
 * checks dobrar_caixa on its own, and the third feeds sequences of names through
 * destino_da_entrada and then registrar_nome, as the collision check works on resolved
 * destinations. A failing row is identified by its SCOPED_TRACE text, because the rows of a table
 * share the same assertion lines.
 */
#include "cliente/zip_names.h"

#include <gtest/gtest.h>

namespace morvala {
namespace {

using Tipo = DestinoEntrada::Tipo;

// One stored name and top folder with the outcome expected. For a refused row the loop never reads
// tipo and relativo, so ignorar and "" there merely fill the aggregate.
struct Caso {
  const char* nome;
  const char* raiz;
  bool recusado;
  Tipo tipo;
  const char* relativo;
};

// The whole name is resolved first, then what remains after the top folder is removed.
// "ArcaneMP/../ArcaneMP/x" passes the first step, but its remainder starts with ".." against an
// empty stack and is refused. "Outro/../../x" is refused rather than ignored because the climb is
// found before the top folder is compared.
TEST(DestinoDaEntrada, NamesTakeBothSeparatorsAndNeverLeaveTheStagingFolder) {
  const Caso casos[] = {
      // Under the top folder: the folder is removed.
      {"ArcaneMP/ArcaneMPLauncher.exe", "ArcaneMP", false, Tipo::arquivo, "ArcaneMPLauncher.exe"},
      {"ArcaneMP\\bin\\x.dll", "ArcaneMP", false, Tipo::arquivo, "bin/x.dll"},
      {"ArcaneMP/bin/", "ArcaneMP", false, Tipo::pasta, "bin"},
      {"ArcaneMP\\bin\\", "ArcaneMP", false, Tipo::pasta, "bin"},
      {"ArcaneMP//./bin/./x", "ArcaneMP", false, Tipo::arquivo, "bin/x"},
      {"ArcaneMP/bin/../x", "ArcaneMP", false, Tipo::arquivo, "x"},
      // The top folder itself, and what lies beside it, are passed over.
      {"ArcaneMP/", "ArcaneMP", false, Tipo::ignorar, ""},
      {"ArcaneMP", "ArcaneMP", false, Tipo::ignorar, ""},
      {"ArcaneMP/bin/..", "ArcaneMP", false, Tipo::ignorar, ""},
      {"Outro/x", "ArcaneMP", false, Tipo::ignorar, ""},
      {"leia-me.txt", "ArcaneMP", false, Tipo::ignorar, ""},
      {"ArcaneMPx/y", "ArcaneMP", false, Tipo::ignorar, ""},
      {"arcanemp/y", "ArcaneMP", false, Tipo::ignorar, ""},
      {"", "ArcaneMP", false, Tipo::ignorar, ""},
      // Whole components of a top folder given with either separator.
      {"pacote/ArcaneMP/x", "pacote\\ArcaneMP", false, Tipo::arquivo, "x"},
      // No top folder: nothing is removed.
      {"a/b", "", false, Tipo::arquivo, "a/b"},
      {"a/", "", false, Tipo::pasta, "a"},
      // Above the archive's root.
      {"../x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"..\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/../../x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP\\..\\..\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"Outro/../../x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"..", "", true, Tipo::ignorar, ""},
      // Out of the top folder, which would leave the staging folder once it is removed.
      {"ArcaneMP/../x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP\\..\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/..", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/a/../../x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/../ArcaneMP/x", "ArcaneMP", true, Tipo::ignorar, ""},
      // Absolute, root and drive forms.
      {"/abs", "ArcaneMP", true, Tipo::ignorar, ""},
      {"/ArcaneMP/x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"\\\\servidor\\pasta\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"C:\\x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"C:x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"C:/ArcaneMP/x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/x:fluxo", "ArcaneMP", true, Tipo::ignorar, ""},
      // Windows device names, in any case, with an extension or trailing dots and spaces.
      {"ArcaneMP/CON", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/bin/nul.txt", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/Aux/x", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/prn .log", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/com1", "ArcaneMP", true, Tipo::ignorar, ""},
      {"ArcaneMP/LPT9.dat", "ArcaneMP", true, Tipo::ignorar, ""},
      {"NUL/ArcaneMP/x", "ArcaneMP", true, Tipo::ignorar, ""},
      // Names that only begin like a device are ordinary.
      {"ArcaneMP/console.txt", "ArcaneMP", false, Tipo::arquivo, "console.txt"},
      {"ArcaneMP/com10", "ArcaneMP", false, Tipo::arquivo, "com10"},
      {"ArcaneMP/nulo/x", "ArcaneMP", false, Tipo::arquivo, "nulo/x"},
      {"ArcaneMP/LPT0", "ArcaneMP", false, Tipo::arquivo, "LPT0"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.nome) + " with top folder " + c.raiz);
    const auto destino = destino_da_entrada(c.nome, c.raiz);
    if (c.recusado) {
      ASSERT_FALSE(destino.has_value());
      // The message must quote the name exactly as stored, with its own separators, not a
      // normalised form.
      EXPECT_EQ(destino.error(), std::string("Caminho inválido no zip: ") + c.nome);
      continue;
    }
    // Guards the dereferences below. A failed ASSERT ends the whole test, so later rows are not
    // run, while the EXPECT lines let the loop go on.
    ASSERT_TRUE(destino.has_value()) << destino.error();
    EXPECT_EQ(destino->tipo, c.tipo);
    EXPECT_EQ(destino->relativo, c.relativo);
    // These properties hold for whatever row is added; for an ignored entry the list is empty and
    // the loop does nothing.
    for (const std::string& parte : destino->partes) {
      EXPECT_FALSE(parte.empty() || parte == "." || parte == "..") << parte;
      // relativo cannot show this fault: a single part "bin/x" and the two parts "bin" and "x"
      // both join to "bin/x".
      EXPECT_EQ(parte.find_first_of("/\\:"), std::string::npos) << parte;
    }
  }
}

// The samples reach the different ranges of minuscula: É (U+00C9) gains 32, Ł (U+0141) goes to the
// next even value U+0142, Œ (U+0152) to the next odd one, and Ё (U+0401) gains 80. × lies inside
// the Latin-1 range but is excluded, or it would become ÷. In the last row 0xC3 looks like a
// two-byte lead, but a space follows, so it is copied alone and the Z after it still folds.
TEST(DobrarCaixa, LettersOfTheLatinGreekAndCyrillicAlphabetsLoseTheirCase) {
  const std::pair<const char*, const char*> casos[] = {
      {"ArcaneMP/Dados.TXT", "arcanemp/dados.txt"},
      {"AÇÃO É ÜBER", "ação é über"},
      {"ŁÓDŹ ŒUVRE Ÿ", "łódź œuvre ÿ"},
      {"ΑΘΗΝΑ МОСКВА ЁЖ", "αθηνα москва ёж"},
      {"× ß 中文 😀 123 _-.", "× ß 中文 😀 123 _-."},  // no case, or not folded here
      {"\xff\xc3 Z", "\xff\xc3 z"},                  // not UTF-8: kept byte for byte
  };
  for (const auto& [texto, dobrado] : casos) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(dobrar_caixa(texto), dobrado);
  }
}

TEST(RegistrarNome, PathsThatOneWindowsVolumeWouldMergeAreRefusedWithTheLaterName) {
  // Hides the outer Caso inside this test. Here nome is the label of the case, and the zip names
  // are in nomes, whose order matters because the spelling recorded first wins.
  struct Caso {
    const char* nome;
    std::vector<const char*> nomes;
    const char* recusado;  // the refused name, or nullptr when every one is accepted
  };
  // "Bin/x.dll" records the key "bin" with the spelling "Bin"; "bin/y.dll" then finds that key
  // with another spelling and is refused at the folder, before its file name is looked at.
  const Caso casos[] = {
      {"files differing in case", {"a/Leia.txt", "a/leia.txt"}, "a/leia.txt"},
      {"folders differing in case", {"Bin/x.dll", "bin/y.dll"}, "bin/y.dll"},
      {"a file against a folder", {"Bin", "bin/y.dll"}, "bin/y.dll"},
      {"a deeper folder", {"a/B/c/x", "a/b/c/y"}, "a/b/c/y"},
      {"the same folder again", {"bin/", "bin/x", "bin\\y"}, nullptr},
      {"different names", {"leia.txt", "leia2.txt", "LEIA3.txt"}, nullptr},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Fresh for each case: "Bin" left over from one row would make "bin/" in a later row a
    // collision.
    NomesDoZip vistos;
    const char* recusado = nullptr;
    for (const char* nome : c.nomes) {
      // With an empty top folder the full path is recorded, and "bin\y" yields the same folder
      // "bin" as "bin/x".
      const auto destino = destino_da_entrada(nome, "");
      ASSERT_TRUE(destino.has_value());
      if (const auto registrado = registrar_nome(vistos, *destino, nome); !registrado) {
        EXPECT_EQ(registrado.error(), std::string("Caminho inválido no zip: ") + nome);
        recusado = nome;
        break;
      }
    }
    // EXPECT_STREQ compares the characters and takes two null pointers as equal, which is how a
    // row with no refusal passes.
    EXPECT_STREQ(recusado, c.recusado);
  }
}

}  // namespace
}  // namespace morvala
