/*
 * Hashes a downloaded file piece by piece and compares the result with the expected digest,
 * deleting the file only on a mismatch.
 */
#include "cliente/digest_check.h"

#include <memory>

#include "cliente/progress.h"
#include "platform/digest.h"
#include "platform/file_stream.h"

namespace morvala {

namespace {

constexpr std::size_t kLeitura = 1024 * 1024;

}  // namespace

std::expected<std::string, std::string> sha256_do_arquivo(const std::filesystem::path& arquivo,
                                                          std::stop_token cancel) {
  auto leitor = FileReader::open(arquivo);
  if (!leitor) return std::unexpected(leitor.error());
  // On the heap, as 1 MiB is a lot for a thread's stack.
  const auto buffer = std::make_unique<char[]>(kLeitura);
  Sha256 digest;
  for (;;) {
    if (cancel.stop_requested()) return std::unexpected(std::string(kCancelado));
    const auto lido = leitor->read(std::span(buffer.get(), kLeitura));
    if (!lido) return std::unexpected(lido.error());
    // An empty read marks the end of the file; an empty file gets the digest of zero bytes.
    if (*lido == 0) break;
    digest.update(std::string_view(buffer.get(), *lido));
  }
  return hex_lower(digest.finish());
}

std::expected<void, std::string> conferir_zip(const std::filesystem::path& parte,
                                              std::string_view sha256, std::uint64_t tamanho,
                                              std::stop_token cancel, const Emit& emit) {
  emitir_instalacao(emit, "conferindo", 0, tamanho);
  const auto calculado = sha256_do_arquivo(parte, cancel);
  // A cancelled or failed read proves nothing about the content, so the part file stays.
  if (!calculado) return std::unexpected(calculado.error());
  if (*calculado != sha256) {
    std::error_code ignorado;
    // This overload doesn't throw, so the corruption message is returned even if deleting fails.
    std::filesystem::remove(parte, ignorado);
    return std::unexpected(std::string(
        "O arquivo baixado veio corrompido. Tente de novo; se o erro continuar, avise a staff."));
  }
  return {};
}

}  // namespace morvala
