#include "crash/sent_list.h"

#include <algorithm>

#include "crash/trim.h"
#include "platform/files.h"

namespace morvala {

namespace {

// Ids of up to 64 characters: far more sends than one computer makes.
constexpr std::size_t kMaxEnviados = 16 * 1024 * 1024;

}  // namespace

std::vector<std::string> parse_enviados(std::string_view text) {
  std::vector<std::string> ids;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim_whitespace(text.substr(0, end));
    if (!line.empty()) ids.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return ids;
}

std::vector<std::string> ler_enviados(const std::filesystem::path& data_folder) {
  const auto text = read_own_file(data_folder / kArquivoEnviados, kMaxEnviados);
  if (!text) return {};
  return parse_enviados(*text);
}

void marcar_enviado(const std::filesystem::path& data_folder, std::string_view id) {
  const auto text = read_own_file(data_folder / kArquivoEnviados, kMaxEnviados);
  if (text) {
    const auto ids = parse_enviados(*text);
    if (std::ranges::find(ids, id) != ids.end()) return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(data_folder, ignored);
  std::string line(id);
  line += '\n';
  // A last line left without its line feed gets one first, so the ids stay apart.
  if (text && !text->empty() && !text->ends_with('\n')) line.insert(line.begin(), '\n');
  (void)append_to_file(data_folder / kArquivoEnviados, line);
}

}  // namespace morvala
