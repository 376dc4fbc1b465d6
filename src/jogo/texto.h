#pragma once
// Small text and path helpers of the client and game searches. Pure, safe from any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvala::jogo {

// Without leading and trailing white space (Unicode White_Space, read as UTF-8).
std::string_view aparar(std::string_view text);
// Without leading white space.
std::string_view aparar_inicio(std::string_view text);

std::string ascii_minusculas(std::string_view text);
// Same length and the same letters, ASCII letters compared without case.
bool iguais_sem_caixa(std::string_view a, std::string_view b);

// The lines of a text: split at "\n", each line without a trailing "\r"; a final "\n" ends the
// last line instead of starting an empty one.
std::vector<std::string_view> linhas(std::string_view text);

// The last component of a path text, with "/" and "\" both taken as separators.
std::string_view nome_do_arquivo(std::string_view path);
// The path text before its last separator ("/" or "\"), or nothing when it has none before it.
std::optional<std::string_view> pasta_de(std::string_view path);

bool arquivo_comum(const std::filesystem::path& path);
bool pasta_existe(const std::filesystem::path& path);

// The whole content of a regular file of at most `max_size` bytes (links followed); nothing when
// it cannot be read.
std::optional<std::string> ler_arquivo(const std::filesystem::path& path,
                                       std::size_t max_size = 4 * 1024 * 1024);
// The same, only when the content is valid UTF-8 text.
std::optional<std::string> ler_texto(const std::filesystem::path& path);

}  // namespace morvala::jogo
