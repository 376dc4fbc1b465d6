/*
 * Splits a signature's trusted comment on spaces and tabs in one pass and keeps two named fields.
 * Repeated or missing ones become errors, and unknown ones are skipped. A separate helper cuts a
 * file name out of an address, so the two results can be compared.
 */
#include "atualizacao/release_comment.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace morvala {

std::expected<ReleaseComment, std::string> read_release_comment(std::string_view comment) {
  std::optional<std::string> versao;
  std::optional<std::string> arquivo;
  constexpr std::string_view kSpace = " \t";
  for (std::size_t at = comment.find_first_not_of(kSpace); at != std::string_view::npos;
       at = comment.find_first_not_of(kSpace, at)) {
    // The last field has no separator after it, so the search gives npos; the minimum turns that
    // into the text's length.
    const std::size_t end = std::min(comment.find_first_of(kSpace, at), comment.size());
    const std::string_view field = comment.substr(at, end - at);
    at = end;
    const auto take = [&](std::string_view name,
                          std::optional<std::string>& slot) -> std::expected<bool, std::string> {
      // A bare name with no value counts as no field: "versao: arquivo:" ends with both slots
      // empty and reports "versao:" missing.
      if (!field.starts_with(name) || field.size() <= name.size()) return false;
      if (slot) return std::unexpected("\"" + std::string(name) + "\" aparece duas vezes");
      slot = std::string(field.substr(name.size()));
      return true;
    };
    for (auto [name, slot] : {std::pair{std::string_view("versao:"), &versao},
                              std::pair{std::string_view("arquivo:"), &arquivo}}) {
      const auto taken = take(name, *slot);
      if (!taken) return std::unexpected(taken.error());
      if (*taken) break;
    }
  }
  if (!versao) return std::unexpected("falta \"versao:\"");
  if (!arquivo) return std::unexpected("falta \"arquivo:\"");
  return ReleaseComment{.versao = std::move(*versao), .arquivo = std::move(*arquivo)};
}

std::string_view release_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  return url.substr(url.rfind('/') + 1);
}

}  // namespace morvala
