#pragma once
// The record of an installed client: every file the unpacking wrote, with its size, its SHA-256
// (taken while it was written) and where its entry lies in the zip it came from, so the client
// can later be checked file by file and a damaged file fetched again out of that same zip.
//
// It lives in the launcher data folder beside the client folder ("client.arquivos.json"), never
// inside it, so the game never sees it; it is replaced whole through a temporary file, so after
// any crash it is the old record or the new one. It is written after the swap, and names the
// zip's digest: a record of another zip than the configured one describes no client the launcher
// can repair. The reader takes the file as outside input: anything malformed is refused whole.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvala {

struct ArquivoInstalado {
  std::string caminho;  // inside the client folder, names joined with "/"
  std::uint64_t tamanho = 0;
  std::string sha256;           // 64 lower-case hexadecimal digits
  std::uint64_t cabecalho = 0;  // where its local header starts in the zip
  std::uint64_t dados = 0;      // where its compressed data starts (after the local header)
  std::uint64_t comprimido = 0;
  std::uint16_t metodo = 0;  // the zip's compression method (0 stored, 8 deflate)
  std::uint32_t crc32 = 0;
};

struct RegistroDaInstalacao {
  std::string zip_sha256;  // the zip's digest, as configured when it was installed
  std::uint64_t zip_tamanho = 0;
  std::vector<ArquivoInstalado> arquivos;  // in the zip's order, one per path
};

// The names of a recorded path, split at "/" (empty names kept, for the reader to refuse).
std::vector<std::string_view> nomes_do_caminho(std::string_view caminho);

// D joined with "client.arquivos.json".
std::filesystem::path arquivo_do_registro(const std::filesystem::path& dados);

// The record as JSON text.
std::string texto_do_registro(const RegistroDaInstalacao& registro);

// The record in `texto`, or why it is refused: not JSON, a member missing or of another type, a
// digest that is not 64 lower-case hexadecimal digits, a path that is empty, absolute, holds
// "\", ":", an empty, "." or ".." name, or is named twice (letter case folded, as a Windows
// volume would), or an entry whose bytes do not lie inside the zip.
std::expected<RegistroDaInstalacao, std::string> ler_registro(std::string_view texto);

// Replaces the record file (best-effort callers ignore the failure text).
std::expected<void, std::string> gravar_registro(const std::filesystem::path& dados,
                                                 const RegistroDaInstalacao& registro);

// The record file's content, or nothing when it is missing, unreadable or refused.
std::optional<RegistroDaInstalacao> carregar_registro(const std::filesystem::path& dados);

}  // namespace morvala
