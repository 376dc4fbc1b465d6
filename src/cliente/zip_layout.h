#pragma once
// Where each entry's bytes lie in a zip, read from its central directory and local headers, so
// that entries sharing bytes can be refused before anything is unpacked.
//
// libzip checks that each local header agrees with its central record, but not that two entries
// keep apart: a small zip can then name the same compressed data many times and unpack to far
// more than its size. Here every entry's span, from its local header to the end of its
// compressed data, must lie before the central directory and apart from every other span. Both
// the classic and the zip64 forms are read; a structure that cannot be read fails with a
// description, like a malformed archive in libzip. Reads go through a callback, so the archive is
// never held whole in memory; pure otherwise.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvala {

// `tamanho` bytes of the archive from `posicao`, or nothing when they cannot be read (past the
// end included).
using LerTrecho =
    std::function<std::optional<std::string>(std::uint64_t posicao, std::size_t tamanho)>;

struct TrechoEntrada {
  std::uint64_t cabecalho = 0;  // where its local header starts
  std::uint64_t fim = 0;        // one past its compressed data
  std::uint64_t comprimido = 0;
  std::uint64_t tamanho = 0;  // uncompressed, as declared
};

// A local header: its signature, and its size before the entry's name and extra field.
inline constexpr std::uint32_t kAssinaturaLocal = 0x04034b50;
inline constexpr std::size_t kTamanhoLocal = 30;

// The little-endian integer of `n` bytes (at most 8) at `at` in `bytes`; the caller has checked
// the bounds.
std::uint64_t inteiro_le(std::string_view bytes, std::size_t at, std::size_t n);

// The entries in central-directory order, or a description of what is wrong: "Entries overlap"
// when two spans share a byte, "Zip archive inconsistent" for anything else that does not hold.
std::expected<std::vector<TrechoEntrada>, std::string> trechos_do_zip(std::uint64_t tamanho,
                                                                      const LerTrecho& ler);

}  // namespace morvala
