#pragma once
// The community's news feed: fetches the public news document, checks it strictly, cleans every
// item and returns at most 20 of them, newest first, so the page only draws.
//
// The document is an object whose member `noticias` is an array of items; an item is an object
// whose members `titulo`, `resumo`, `categoria`, `data` and `url` are each absent, null or a
// string (other members are ignored). Anything else, a named member given twice or text after
// the document invalidates the whole feed; an item that fails the cleaning rules is dropped
// alone. Nothing is kept between calls; calls may run at once. `noticias_do_corpo` and
// `limpar_texto` are pure functions over outside text.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/http_agent.h"

namespace morvala {

struct NewsItem {
  std::string titulo;                    // 1 to 90 characters
  std::string resumo;                    // 0 to 280 characters
  std::string data;                      // YYYY-MM-DD (digits not checked against the calendar)
  std::optional<std::string> categoria;  // 1 to 24 characters
  std::optional<std::string> url;        // only under the site's address

  friend bool operator==(const NewsItem&, const NewsItem&) = default;
};

// {"titulo", "resumo", "data", "categoria", "url"} in this order; absent values are null.
void to_json(json& out, const NewsItem& item);

inline constexpr std::size_t kMaxNoticias = 20;
// The most of the document that is read; the rest is left unread.
inline constexpr std::size_t kMaxCorpoNoticias = 262144;

// `texto` with every run of Unicode white space made one space and none at either end; nothing
// when that leaves nothing. Longer than `n` characters (code points): its first n-1 characters
// and "…". `texto` must be valid UTF-8.
std::optional<std::string> limpar_texto(const std::optional<std::string>& texto, std::size_t n);

// The items of a document body (raw bytes) for a site whose base address is `site_url` (no
// trailing "/"): cleaned, sorted newest first (items of one date keep their feed order), at most
// 20. The error is the message for the player: "JSON de notícias inválido: {reason}", or the
// reading error's text alone for a body that is not UTF-8.
std::expected<std::vector<NewsItem>, std::string> noticias_do_corpo(std::string_view corpo,
                                                                    std::string_view site_url);

// Where the feed is and how to ask for it.
struct NewsSource {
  std::string url;         // the document's address; empty or blank: no news, no request
  std::string site_url;    // the site's base address, links must lie under it
  std::string user_agent;  // the launcher's User-Agent, the request's one header
};

// The request's limits, the launcher's own choice: 8 s to connect, 20 s in all.
HttpLimits noticias_limits();

// Fetches and reads the feed. A 404 is no news (an empty list); any other HTTP error or a failed
// request is "Não deu para ler as notícias: {the client's text}".
std::expected<std::vector<NewsItem>, std::string> noticias(HttpAgent& agent,
                                                           const NewsSource& source);

}  // namespace morvala
