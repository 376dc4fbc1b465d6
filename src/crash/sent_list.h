#pragma once
// The crashes already sent from this computer: `crashes-enviados.txt` in the launcher data
// folder, one id per line, each ended by a line feed. It only grows. Lines are compared trimmed;
// empty lines do not count. The file is read and appended without following a link in its place.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvala {

inline constexpr std::string_view kArquivoEnviados = "crashes-enviados.txt";

// The ids of a sent list's text: its lines trimmed, the empty ones dropped.
std::vector<std::string> parse_enviados(std::string_view text);

// The ids in `data_folder`'s sent list; none when the file is missing or unreadable.
std::vector<std::string> ler_enviados(const std::filesystem::path& data_folder);

// Appends `id` to the sent list unless it is there already, creating the folder and the file
// when missing. Best-effort: a failure leaves the list as it was.
void marcar_enviado(const std::filesystem::path& data_folder, std::string_view id);

}  // namespace morvala
