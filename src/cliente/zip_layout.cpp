/*
 * Locates the central directory from the end of the archive, walks its records, and works out the
 * span each entry occupies. `ler_fim` supplies the directory's position and count, `ler_extra64`
 * replaces saturated 32-bit fields, and `trechos_do_zip` checks every value against the archive
 * before relying on it. Spans are compared with each other only after all of them are known. Any
 * failed check ends the whole reading, so no partial list is returned.
 */
#include "cliente/zip_layout.h"

#include <algorithm>
#include <string_view>

namespace morvala {

namespace {

// Signatures as little-endian integers: the bytes 50 4b 05 06 on disk read as 0x06054b50.
constexpr std::uint32_t kFimDoDiretorio = 0x06054b50;
constexpr std::uint32_t kLocalizador64 = 0x07064b50;
constexpr std::uint32_t kFimDoDiretorio64 = 0x06064b50;
constexpr std::uint32_t kRegistroCentral = 0x02014b50;
// Sizes of the fixed parts only; names, extra fields and comments come on top.
constexpr std::size_t kTamanhoFim = 22;
constexpr std::size_t kTamanhoLocalizador = 20;
constexpr std::size_t kTamanhoFim64 = 56;
constexpr std::size_t kTamanhoRegistro = 46;
constexpr std::size_t kMaiorComentario = 0xffff;

const std::string kInconsistente = "Zip archive inconsistent";

// Values as the archive declares them; `trechos_do_zip` checks that they fit.
struct Diretorio {
  std::uint64_t entradas = 0;
  std::uint64_t tamanho = 0;
  std::uint64_t inicio = 0;
};

// The end-of-central-directory record: the last signature whose record and comment end exactly
// at the end of the archive, then the zip64 record when its locator sits right before.
std::optional<Diretorio> ler_fim(std::uint64_t tamanho, const LerTrecho& ler) {
  if (tamanho < kTamanhoFim) return std::nullopt;
  // The comment length is a 16-bit field, so the record starts within the last 22 + 65535 = 65557
  // bytes.
  const std::uint64_t cauda = std::min<std::uint64_t>(tamanho, kTamanhoFim + kMaiorComentario);
  const auto bytes = ler(tamanho - cauda, static_cast<std::size_t>(cauda));
  if (!bytes || bytes->size() != cauda) return std::nullopt;
  // Goes backwards from the last place where a whole record fits. With a 22-byte tail `at` starts
  // at 1 and the body runs once, with 0.
  for (std::size_t at = bytes->size() - kTamanhoFim + 1; at-- > 0;) {
    if (inteiro_le(*bytes, at, 4) != kFimDoDiretorio) continue;
    if (at + kTamanhoFim + inteiro_le(*bytes, at + 20, 2) != bytes->size()) continue;
    const std::uint64_t posicao = tamanho - cauda + at;
    Diretorio dir{.entradas = inteiro_le(*bytes, at + 10, 2),
                  .tamanho = inteiro_le(*bytes, at + 12, 4),
                  .inicio = inteiro_le(*bytes, at + 16, 4)};
    if (inteiro_le(*bytes, at + 4, 2) != 0 || inteiro_le(*bytes, at + 6, 2) != 0 ||
        inteiro_le(*bytes, at + 8, 2) != dir.entradas) {
      return std::nullopt;  // spanned archives are not unpacked
    }
    // The zip64 locator, when present, fills the 20 bytes just before the record. Without room for
    // it or without its signature, the classic values stand.
    if (posicao < kTamanhoLocalizador) return dir;
    const auto localizador = ler(posicao - kTamanhoLocalizador, kTamanhoLocalizador);
    if (!localizador || localizador->size() != kTamanhoLocalizador ||
        inteiro_le(*localizador, 0, 4) != kLocalizador64) {
      return dir;
    }
    // This offset comes unchecked from the archive; `ler` gives nothing past the end, which is
    // refused below.
    const std::uint64_t onde = inteiro_le(*localizador, 8, 8);
    const auto fim64 = ler(onde, kTamanhoFim64);
    if (!fim64 || fim64->size() != kTamanhoFim64 || inteiro_le(*fim64, 0, 4) != kFimDoDiretorio64 ||
        inteiro_le(*fim64, 24, 8) != inteiro_le(*fim64, 32, 8)) {
      return std::nullopt;
    }
    return Diretorio{.entradas = inteiro_le(*fim64, 32, 8),
                     .tamanho = inteiro_le(*fim64, 40, 8),
                     .inicio = inteiro_le(*fim64, 48, 8)};
  }
  return std::nullopt;
}

// The sizes and the local header's position of one central record, with the zip64 extra field
// supplying those saturated at 0xffffffff, in its fixed order.
bool ler_extra64(std::string_view extra, TrechoEntrada& trecho, bool tamanho64, bool comprimido64,
                 bool cabecalho64) {
  // With no saturated field the extra data is not parsed at all, so a malformed one does not
  // matter here.
  if (!tamanho64 && !comprimido64 && !cabecalho64) return true;
  // Each block is a 2-byte id, a 2-byte length and its data, so one with 8 bytes of data advances
  // `at` by 12. Fewer than 4 bytes left at the end are ignored.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint64_t id = inteiro_le(extra, at, 2);
    const std::size_t n = inteiro_le(extra, at + 2, 2);
    if (at + 4 + n > extra.size()) return false;
    if (id == 0x0001) {
      std::size_t campo = at + 4;
      const std::size_t fim = at + 4 + n;
      // Only saturated fields are stored, packed without gaps: if `tamanho` and `cabecalho` are
      // saturated but `comprimido` is not, they lie at at + 4 and at + 12.
      for (auto [usar, valor] :
           {std::pair{tamanho64, &trecho.tamanho}, std::pair{comprimido64, &trecho.comprimido},
            std::pair{cabecalho64, &trecho.cabecalho}}) {
        if (!usar) continue;
        if (campo + 8 > fim) return false;
        *valor = inteiro_le(extra, campo, 8);
        campo += 8;
      }
      return true;
    }
    at += 4 + n;
  }
  // A saturated field with no zip64 block to supply it has no known value.
  return false;
}

}  // namespace

// Starts at the highest byte and shifts down to the lowest: 50 4b gives 0x4b, then 0x4b50. The
// cast keeps bytes of 0x80 and above from being sign-extended.
std::uint64_t inteiro_le(std::string_view bytes, std::size_t at, std::size_t n) {
  std::uint64_t valor = 0;
  for (std::size_t i = n; i-- > 0;) {
    valor = (valor << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return valor;
}

std::expected<std::vector<TrechoEntrada>, std::string> trechos_do_zip(std::uint64_t tamanho,
                                                                      const LerTrecho& ler) {
  const auto inconsistente = [] { return std::unexpected(kInconsistente); };
  const auto dir = ler_fim(tamanho, ler);
  // Subtracting only after the first comparison avoids wrapping. The count is bounded by what the
  // directory can hold, 2 entries for 100 bytes, so a false count cannot inflate the reserve
  // below.
  if (!dir || dir->inicio > tamanho || dir->tamanho > tamanho - dir->inicio ||
      dir->entradas > dir->tamanho / kTamanhoRegistro) {
    return inconsistente();
  }
  const auto central = ler(dir->inicio, static_cast<std::size_t>(dir->tamanho));
  if (!central || central->size() != dir->tamanho) return inconsistente();
  const std::string_view cd = *central;

  std::vector<TrechoEntrada> trechos;
  trechos.reserve(static_cast<std::size_t>(dir->entradas));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir->entradas; ++i) {
    if (at + kTamanhoRegistro > cd.size() || inteiro_le(cd, at, 4) != kRegistroCentral) {
      return inconsistente();
    }
    TrechoEntrada trecho{.cabecalho = inteiro_le(cd, at + 42, 4),
                         .comprimido = inteiro_le(cd, at + 20, 4),
                         .tamanho = inteiro_le(cd, at + 24, 4)};
    const std::size_t nome = inteiro_le(cd, at + 28, 2);
    const std::size_t extra = inteiro_le(cd, at + 30, 2);
    const std::size_t comentario = inteiro_le(cd, at + 32, 2);
    const std::size_t proximo = at + kTamanhoRegistro + nome + extra + comentario;
    if (proximo > cd.size()) return inconsistente();
    if (!ler_extra64(cd.substr(at + kTamanhoRegistro + nome, extra), trecho,
                     trecho.tamanho == 0xffffffff, trecho.comprimido == 0xffffffff,
                     trecho.cabecalho == 0xffffffff)) {
      return inconsistente();
    }
    at = proximo;

    // A zip64 value can be any 64-bit number, so it is bounded by subtraction, which cannot wrap
    // after the first test.
    if (trecho.cabecalho > dir->inicio || dir->inicio - trecho.cabecalho < kTamanhoLocal) {
      return inconsistente();
    }
    // The data's start depends on the name and extra lengths in the local header, which may differ
    // from those in the central record.
    const auto local = ler(trecho.cabecalho, kTamanhoLocal);
    if (!local || local->size() != kTamanhoLocal || inteiro_le(*local, 0, 4) != kAssinaturaLocal) {
      return inconsistente();
    }
    // Every term is below 2^64 / 4, so the sum cannot wrap before the comparison.
    const std::uint64_t dados =
        trecho.cabecalho + kTamanhoLocal + inteiro_le(*local, 26, 2) + inteiro_le(*local, 28, 2);
    // A header at 0 with a 5-byte name and no extra puts the data at 35; 10 compressed bytes then
    // give a `fim` of 45.
    if (dados > dir->inicio || trecho.comprimido > dir->inicio - dados) return inconsistente();
    trecho.fim = dados + trecho.comprimido;
    trechos.push_back(trecho);
  }

  // Sorts pointers, so that `trechos` keeps its directory order; it must not grow while they are
  // in use.
  std::vector<const TrechoEntrada*> ordem;
  ordem.reserve(trechos.size());
  for (const TrechoEntrada& trecho : trechos) ordem.push_back(&trecho);
  std::sort(ordem.begin(), ordem.end(), [](const TrechoEntrada* a, const TrechoEntrada* b) {
    return a->cabecalho < b->cabecalho;
  });
  // In order of start, comparing neighbours is enough. After a span ending at 45, a start at 45
  // passes and one at 40 overlaps.
  for (std::size_t i = 1; i < ordem.size(); ++i) {
    if (ordem[i]->cabecalho < ordem[i - 1]->fim) return std::unexpected("Entries overlap");
  }
  return trechos;
}

}  // namespace morvala
