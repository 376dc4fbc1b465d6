// The news feed document as the site serves it, read strictly and cleaned: at most 20 items,
// newest first, every link under the site, every text clean and within its length. The same
// bytes, when they are UTF-8, also go through `limpar_texto` alone with a length they choose.
#include "noticias/news.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"

namespace {

constexpr std::string_view kSite = "https://morvala.com.br";

// Code points of valid UTF-8 text.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A cleaned text: UTF-8, 1 to `n` characters, and cleaning it again changes nothing (no white
// space at either end, no run of it inside).
bool clean(std::string_view text, std::size_t n) {
  const std::size_t length = characters(text);
  return morvala::valid_utf8(text) && length >= 1 && length <= n &&
         morvala::limpar_texto(std::string(text), n) == std::string(text);
}

bool date(std::string_view text) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (i == 4 || i == 7 ? text[i] != '-' : !digit) return false;
  }
  return true;
}

bool under_site(std::string_view url) {
  return url == kSite || (url.starts_with(kSite) && url.substr(kSite.size()).starts_with('/'));
}

void check_feed(std::string_view body) {
  const auto itens = morvala::noticias_do_corpo(body, kSite);
  if (!itens) return;
  if (itens->size() > morvala::kMaxNoticias) __builtin_trap();
  for (std::size_t i = 0; i < itens->size(); ++i) {
    const morvala::NewsItem& item = (*itens)[i];
    if (!clean(item.titulo, 90) || !date(item.data)) __builtin_trap();
    if (!item.resumo.empty() && !clean(item.resumo, 280)) __builtin_trap();
    if (item.categoria && !clean(*item.categoria, 24)) __builtin_trap();
    if (item.url && !under_site(*item.url)) __builtin_trap();
    if (i > 0 && (*itens)[i - 1].data < item.data) __builtin_trap();  // newest first
  }
}

void check_limpar_texto(std::string_view text) {
  if (text.empty() || !morvala::valid_utf8(text)) return;
  // The first byte picks the length, 1 to 300; the text is the whole input.
  const std::size_t n = static_cast<unsigned char>(text[0]) % 300 + 1;
  const auto limpo = morvala::limpar_texto(std::string(text), n);
  if (!limpo) return;
  if (!clean(*limpo, n)) __builtin_trap();
  // Cut only when the cleaned text was longer: it is then exactly n characters and ends in "…".
  const auto inteiro = morvala::limpar_texto(std::string(text), SIZE_MAX);
  if (!inteiro) __builtin_trap();
  const std::size_t todo = characters(*inteiro);
  if (todo <= n ? *limpo != *inteiro : characters(*limpo) != n || !limpo->ends_with("…")) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_feed(input);
  check_limpar_texto(input);
  return 0;
}
