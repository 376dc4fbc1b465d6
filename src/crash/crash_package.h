#pragma once
// The package of one crash report: a zip archive built in memory from the crash folder's files
// and the report `relato.json`.
//
// Only the folder's plain files go in (folders, links and anything else are left out, links
// never followed nor read), at the root of the archive, sorted by name byte-wise. Files larger
// than 256 MiB are left out; a compressed dump (".dmp.gzip") replaces the raw one (".dmp"); the
// dumps can be left out altogether. Names ending in ".gzip", ".gz" or ".zip" are stored, the rest
// deflated. Files are read in blocks of 8 KiB while the archive is written, so memory holds the
// archive and one block. Safe from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/json.h"

namespace morvala {

// Files larger than this are left out of the package.
inline constexpr std::uint64_t kMaiorArquivoDoCrash = 268'435'456;  // 256 MiB
// A package larger than this is built again without the dumps.
inline constexpr std::uint64_t kLimiteDoPacote = 33'554'432;  // 32 MiB
// The limit as the player reads it, in MB.
inline constexpr int kLimiteDoPacoteMb = 32;
// A crash folder with more plain files than this is refused: the game leaves a handful, and the
// archive's bookkeeping for each file (in memory until the upload) would grow without bound.
inline constexpr std::size_t kMaisArquivosDoCrash = 10'000;
// Deflate level: zip's and zlib's own default. libzip's default is the slowest, 9, for a package
// barely smaller.
inline constexpr std::uint32_t kNivelDeCompressao = 6;
// Files are copied into the archive in blocks of this size.
inline constexpr std::size_t kBlocoDeLeitura = 8192;

// The text of `relato.json`: the report with its members sorted byte-wise, indented by two spaces.
std::string relato_texto(const json& relato);

// The archive's bytes, or the reason it could not be built: "Não deu para ler a pasta do crash:
// {system text}", "A pasta do crash tem {n} arquivos; o launcher envia no máximo 10000." (n is
// "mais de 10000" when the folder holds so many entries that listing stopped before the end),
// "Não deu para ler {file name}: {system text}" or the zip writer's error.
std::expected<std::string, std::string> empacotar_crash(const std::filesystem::path& pasta,
                                                        const json& relato, bool com_dumps);

}  // namespace morvala
