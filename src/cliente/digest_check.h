#pragma once
// `conferir_zip`: proves the downloaded zip with its SHA-256 digest before anything of it is
// unpacked. A part file that does not match is deleted, so the next run downloads it anew.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/events.h"

namespace morvala {

// Reports ("conferindo", 0, `tamanho`), reads `parte` in pieces of up to 1 MiB (the cancel flag
// checked at each) and compares the digest, as 64 lower-case hexadecimal digits, with `sha256`.
std::expected<void, std::string> conferir_zip(const std::filesystem::path& parte,
                                              std::string_view sha256, std::uint64_t tamanho,
                                              std::stop_token cancel, const Emit& emit);

// The SHA-256 of a file read in pieces of up to 1 MiB, as 64 lower-case hexadecimal digits;
// "cancelado" when `cancel` is raised, the system's text when the file cannot be read.
std::expected<std::string, std::string> sha256_do_arquivo(const std::filesystem::path& arquivo,
                                                          std::stop_token cancel);

}  // namespace morvala
