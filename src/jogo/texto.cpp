/*
 * Trims, compares and splits text, takes path texts apart and reads small files for the rest of
 * the module. The trimming, line and path functions answer views into the caller's text, so that
 * text must outlive the result. White space is recognised from its UTF-8 bytes at the start of a
 * text, and the search from the end reuses the same test. File questions and reads answer false or
 * nothing on failure.
 */
#include "jogo/texto.h"

#include <fstream>

#include "core/text.h"

namespace morvala::jogo {

namespace {

// Length of the white space character that starts `text`, 0 when it does not start with one.
std::size_t espaco_no_inicio(std::string_view text) {
  if (text.empty()) return 0;
  // Plain char may be signed, and then a byte such as 0xC2 would be negative and match none of the
  // constants below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (c == 0xE1 && text.size() >= 3 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && text.size() >= 3) {
    const unsigned char b1 = byte(1), b2 = byte(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
      return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && text.size() >= 3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// Length of the white space character that ends `text`, 0 when it does not end with one.
std::size_t espaco_no_fim(std::string_view text) {
  for (std::size_t size = 1; size <= 3 && size <= text.size(); ++size) {
    // The length must equal the whole tail. For "x a" the two-byte tail " a" does start with a
    // space, but of length 1, so nothing is trimmed; for a text ending in E3 80 80 only the
    // three-byte tail matches.
    const std::string_view tail = text.substr(text.size() - size);
    if (espaco_no_inicio(tail) == size) return size;
  }
  return 0;
}

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view aparar_inicio(std::string_view text) {
  while (const std::size_t n = espaco_no_inicio(text)) text.remove_prefix(n);
  return text;
}

std::string_view aparar(std::string_view text) {
  text = aparar_inicio(text);
  while (const std::size_t n = espaco_no_fim(text)) text.remove_suffix(n);
  return text;
}

std::string ascii_minusculas(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = minuscula(c);
  return out;
}

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (minuscula(a[i]) != minuscula(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> linhas(std::string_view text) {
  // "a\r\n\nb" gives "a", "" and "b"; an empty text gives no lines at all.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string_view nome_do_arquivo(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::optional<std::string_view> pasta_de(std::string_view path) {
  const auto separator = path.find_last_of("/\\");
  if (separator == std::string_view::npos) return std::nullopt;
  // A root keeps its separator: "/" of "/x", "C:\" of "C:\x".
  const bool raiz = separator == 0 || (separator == 2 && path[1] == ':');
  return path.substr(0, raiz ? separator + 1 : separator);
}

bool arquivo_comum(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool pasta_existe(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

std::optional<std::string> ler_arquivo(const std::filesystem::path& path, std::size_t max_size) {
  // Checked before opening, since opening a FIFO can block and a device such as /dev/zero never
  // ends.
  if (!arquivo_comum(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  // The last, partly filled read sets the fail state but still has bytes to keep, hence the gcount
  // test. Checking the size in the loop limits memory to `max_size` plus one buffer.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_size) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> ler_texto(const std::filesystem::path& path) {
  auto bytes = ler_arquivo(path);
  if (!bytes || !valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace morvala::jogo
