/*
 * Turns the bytes of the news document into the short list the page draws. `noticias` makes the
 * request and sorts out its outcomes, then hands the body to `noticias_do_corpo`, which streams
 * the JSON through `FeedReader` into raw items, cleans each with `limpar_item`, sorts and cuts.
 * The encoding is checked before anything else, because the text helpers decode without checking.
 * Errors of shape stop the reader at once and fail the feed; errors of content surface later and
 * cost one item or one member.
 */
#include "noticias/news.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/text.h"

namespace morvala {

namespace {

// Heads the errors of a body that was read but refused; `kSemLeitura` heads those of the request
// and the HTTP status. A body cut midway or not in UTF-8 gets neither.
constexpr std::string_view kInvalido = "JSON de notícias inválido: ";
constexpr std::string_view kSemLeitura = "Não deu para ler as notícias: ";

// ---------------------------------------------------------------- Unicode white space

// The code point at the start of valid UTF-8 `text`, and its length in bytes.
std::pair<char32_t, std::size_t> decode(std::string_view text) {
  // The cast matters where `char` is signed: the lead byte 0xC3 would be negative and pass the `<
  // 0x80` test as a one-byte character.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // `text` must not be empty. The lead byte gives the length, and each byte after it adds six
  // bits: "é" is C3 A9, so (0x03 << 6) | 0x29 = 0xE9, length 2.
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) return {((lead & 0x1Fu) << 6) | (byte(1) & 0x3Fu), 2};
  if ((lead & 0xF0) == 0xE0) {
    return {((lead & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu), 3};
  }
  return {((lead & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
              (byte(3) & 0x3Fu),
          4};
}

// The characters with the Unicode White_Space property.
bool white_space(char32_t c) {
  // U+200B, the zero-width space, lies just past the 0x2000 to 0x200A range and lacks the
  // property, so it stays in a text and counts as a character.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` (valid UTF-8) without Unicode white space at either end.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  // Zero also means that nothing was found, since a kept character moves it to at least 1. For "
  // a b " the scan ends with start 2 and end 5, giving "a b". The result is a view into `text`,
  // which must outlive it.
  std::size_t end = 0;  // one past the last character that is not white space
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode(text.substr(at));
    if (!white_space(c)) {
      if (end == 0) start = at;
      end = at + length;
    }
    at += length;
  }
  return end == 0 ? std::string_view() : text.substr(start, end - start);
}

// ---------------------------------------------------------------- reading the document

// The named members of an item, in this order.
constexpr std::array<std::string_view, 5> kMembros = {"titulo", "resumo", "categoria", "data",
                                                      "url"};

// Values are indexed by position in `kMembros`, and `limpar_item` unpacks them by that same
// position, so the two orders must change together.
struct RawItem {
  std::array<std::optional<std::string>, kMembros.size()> membros;
  // Kept apart from the values because null leaves a value empty: without this flag, `data` given
  // twice as null would pass for a single absent member.
  std::array<bool, kMembros.size()> vistos{};  // given in the document (null counts)
};

// Walks the document as the parser reads it and keeps only the items' named members, refusing
// what the feed's shape does not allow as soon as it shows up.
class FeedReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  std::vector<RawItem> itens;
  std::string erro;  // empty while the document is fine

  // The parser calls these in document order, and a false return stops it. Numbers and booleans
  // share one kind, as no member the feed reads accepts them.
  bool null() { return value(Kind::null, nullptr); }
  bool boolean(bool) { return value(Kind::other, nullptr); }
  bool number_integer(number_integer_t) { return value(Kind::other, nullptr); }
  bool number_unsigned(number_unsigned_t) { return value(Kind::other, nullptr); }
  bool number_float(number_float_t, const string_t&) { return value(Kind::other, nullptr); }
  bool string(string_t& text) { return value(Kind::string, &text); }
  bool binary(binary_t&) { return value(Kind::other, nullptr); }
  bool start_object(std::size_t) { return value(Kind::object, nullptr); }
  bool start_array(std::size_t) { return value(Kind::array, nullptr); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }

  // Settles what the coming value is for; `value` reads that from `slot_`. A key comes only inside
  // an object, whose start pushed a frame, so `frames_` is not empty. Keys in a skipped object
  // stay ignored, so repeats there are let through.
  bool key(string_t& name) {
    slot_ = Slot::ignored;
    if (frames_.back() == Frame::document) {
      if (name != "noticias") return true;
      // Without this, the items of a second list would be added to those of the first.
      if (tem_noticias_) return fail("o membro \"noticias\" aparece mais de uma vez");
      tem_noticias_ = true;
      slot_ = Slot::noticias;
    } else if (frames_.back() == Frame::item) {
      const auto it = std::find(kMembros.begin(), kMembros.end(), name);
      if (it == kMembros.end()) return true;
      membro_ = static_cast<std::size_t>(it - kMembros.begin());
      // The last item is the one being read: it is added in the same step that pushes its frame.
      bool& visto = itens.back().vistos[membro_];
      if (visto) return fail("o membro \"" + name + "\" aparece mais de uma vez num item");
      visto = true;
      slot_ = Slot::membro;
    }
    return true;
  }

  // Receives the parser's own syntax errors, text after the document included, and keeps the
  // reason in `erro`.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag
    std::string_view text = e.what();
    if (text.starts_with('[')) {
      if (const auto close = text.find("] "); close != std::string_view::npos) {
        text.remove_prefix(close + 2);
      }
    }
    return fail(std::string(text));
  }

  // To be asked once the parse is over, as a missing member shows only at the end: `{}` parses
  // well and is refused here.
  bool fim_ok() {
    if (!erro.empty()) return false;
    if (!tem_noticias_) return fail("falta o membro \"noticias\"");
    return true;
  }

 private:
  enum class Kind { null, string, other, object, array };
  // What each open container is: the top object, the `noticias` list, one of its items, or
  // something ignored with all it holds.
  enum class Frame { document, lista, item, skipped };
  enum class Slot { raiz, noticias, elemento, membro, ignored };

  bool fail(std::string text) {
    // The first reason wins, so a later failure can't hide the one that stopped the parse.
    if (erro.empty()) erro = std::move(text);
    return false;
  }

  // A list has no keys, so being directly inside `noticias` already means "an item"; in the
  // document and in an item, the last key decides.
  Slot slot() const {
    if (frames_.empty()) return Slot::raiz;
    switch (frames_.back()) {
      case Frame::lista:
        return Slot::elemento;
      case Frame::document:
      case Frame::item:
        return slot_;
      default:
        return Slot::ignored;
    }
  }

  bool value(Kind kind, string_t* text) {
    const bool container = kind == Kind::object || kind == Kind::array;
    // Comes before the slot is looked at, so ignored members count towards the depth too. Plain
    // values open nothing and pass at any level.
    if (container && frames_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      return fail("o documento aninha listas e objetos fundo demais");
    }
    switch (slot()) {
      case Slot::raiz:
        if (kind != Kind::object) return fail("o documento não é um objeto");
        frames_.push_back(Frame::document);
        return true;
      case Slot::noticias:
        if (kind != Kind::array) return fail("o membro \"noticias\" não é uma lista");
        frames_.push_back(Frame::lista);
        return true;
      case Slot::elemento:
        if (kind != Kind::object) return fail("um item da lista não é um objeto");
        // Added before its members arrive, so that `key` and the text case below can write to the
        // last item.
        itens.emplace_back();
        frames_.push_back(Frame::item);
        return true;
      case Slot::membro:
        if (kind == Kind::string) {
          itens.back().membros[membro_] = std::move(*text);
          return true;
        }
        // The value stays empty, as if the member were absent; `key` has already marked it as
        // seen.
        if (kind == Kind::null) return true;
        return fail("o membro \"" + std::string(kMembros[membro_]) +
                    "\" de um item não é texto nem null");
      case Slot::ignored:
        // An ignored container needs its frame too: its end pops one, and a `noticias` key inside
        // it must not be taken for the document's.
        if (container) frames_.push_back(Frame::skipped);
        return true;
    }
    return true;
  }

  bool end() {
    // Every accepted start pushed exactly one frame and a refused one stopped the parse, so there
    // is a frame to pop.
    frames_.pop_back();
    slot_ = Slot::ignored;
    return true;
  }

  std::vector<Frame> frames_;
  Slot slot_ = Slot::ignored;  // what the value after the last key is for
  std::size_t membro_ = 0;     // with Slot::membro: which named member
  bool tem_noticias_ = false;
};

// ---------------------------------------------------------------- cleaning

bool data_valida(std::string_view data) {
  // Counts bytes, so full-width digits, three bytes each, already fail here.
  if (data.size() != 10) return false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const bool digit = data[i] >= '0' && data[i] <= '9';
    if (i == 4 || i == 7 ? data[i] != '-' : !digit) return false;
  }
  return true;
}

std::optional<NewsItem> limpar_item(const RawItem& raw, std::string_view site_url) {
  // Bound by position, in the order of `kMembros`. Date and title are required; a summary that
  // cleans to nothing becomes empty, and a category or link that fails becomes absent.
  const auto& [titulo, resumo, categoria, data, url] = raw.membros;
  if (!data) return std::nullopt;
  const std::string_view dia = trim(*data);
  if (!data_valida(dia)) return std::nullopt;
  auto titulo_limpo = limpar_texto(titulo, 90);
  if (!titulo_limpo) return std::nullopt;

  NewsItem item;
  item.titulo = std::move(*titulo_limpo);
  item.resumo = limpar_texto(resumo, 280).value_or("");
  item.data = std::string(dia);
  item.categoria = limpar_texto(categoria, 24);
  if (url) {
    const std::string_view link = trim(*url);
    // A prefix test alone would accept a longer host name that merely begins with the site's
    // address, so the next character must be "/". The comparison is byte for byte: a host in upper
    // case loses its link, but the item stays.
    if (link == site_url ||
        (link.starts_with(site_url) && link.substr(site_url.size()).starts_with('/'))) {
      item.url = std::string(link);
    }
  }
  return item;
}

// Keeps the member in the output as null, so the page finds all five names in every item.
json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

}  // namespace

void to_json(json& out, const NewsItem& item) {
  out = json{{"titulo", item.titulo},
             {"resumo", item.resumo},
             {"data", item.data},
             {"categoria", optional_text(item.categoria)},
             {"url", optional_text(item.url)}};
}

std::optional<std::string> limpar_texto(const std::optional<std::string>& texto, std::size_t n) {
  if (!texto) return std::nullopt;
  std::string limpo;
  std::size_t caracteres = 0;
  // Recorded as the output grows, so the cut falls between characters. For "abc def" with n = 5 it
  // is 4, just after "abc "; the 7 characters exceed 5 and the result is "abc …". `n` must be at
  // least 1, since `n - 1` is unsigned.
  std::size_t corte = 0;  // bytes of the first n-1 characters
  bool espaco = false;    // white space seen since the last piece
  const std::string_view text = *texto;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode(text.substr(at));
    if (white_space(c)) {
      espaco = true;
    } else {
      // A space is written only once another character follows, and never first, which drops white
      // space at both ends and joins runs.
      if (espaco && !limpo.empty()) {
        limpo += ' ';
        if (++caracteres == n - 1) corte = limpo.size();
      }
      espaco = false;
      limpo.append(text.substr(at, length));
      if (++caracteres == n - 1) corte = limpo.size();
    }
    at += length;
  }
  if (limpo.empty()) return std::nullopt;
  // Known only after the whole text: exactly n characters stay whole, while n + 1 become n - 1 and
  // the ellipsis, n in all.
  if (caracteres > n) {
    limpo.resize(corte);
    limpo += "…";
  }
  return limpo;
}

std::expected<std::vector<NewsItem>, std::string> noticias_do_corpo(std::string_view corpo,
                                                                    std::string_view site_url) {
  if (!valid_utf8(corpo)) {
    return std::unexpected("o corpo das notícias não é texto UTF-8 válido");
  }
  FeedReader reader;
  // The last argument makes the parser refuse anything but white space after the document.
  const bool lido = json::sax_parse(corpo, &reader, json::input_format_t::json, true);
  if (!lido || !reader.fim_ok()) return std::unexpected(std::string(kInvalido) + reader.erro);

  std::vector<NewsItem> itens;
  for (const RawItem& raw : reader.itens) {
    if (auto item = limpar_item(raw, site_url)) itens.push_back(std::move(*item));
  }
  // The fixed-width form makes text order the same as date order. Sorting comes before the cut, so
  // a recent item at the feed's end is not lost.
  std::stable_sort(itens.begin(), itens.end(),
                   [](const NewsItem& a, const NewsItem& b) { return a.data > b.data; });
  if (itens.size() > kMaxNoticias) itens.resize(kMaxNoticias);
  return itens;
}

HttpLimits noticias_limits() {
  // No limit between reads: a slow answer is bounded by the overall time.
  return HttpLimits{.connect = std::chrono::seconds(8),
                    .between_reads = std::nullopt,
                    .overall = std::chrono::seconds(20)};
}

std::expected<std::vector<NewsItem>, std::string> noticias(HttpAgent& agent,
                                                           const NewsSource& source) {
  // `trim` needs valid UTF-8, hence the conversion first. The view it returns is copied within the
  // same expression, before any temporary behind it is gone.
  const std::string url(trim(utf8_lossy(source.url)));
  if (url.empty()) return std::vector<NewsItem>{};
  const HttpRequest request{.method = "GET",
                            .url = url,
                            .headers = {{"User-Agent", source.user_agent}},
                            .limits = noticias_limits()};
  const auto answer = fetch(agent, request, kMaxCorpoNoticias);
  if (!answer) return std::unexpected(std::string(kSemLeitura) + answer.error());
  // Must precede the general test below, which would turn a 404 into an error.
  if (answer->status == 404) return std::vector<NewsItem>{};
  if (answer->status >= 400) {
    return std::unexpected(std::string(kSemLeitura) + "o servidor respondeu com o status HTTP " +
                           std::to_string(answer->status));
  }
  // For a transfer that broke off. A body longer than `kMaxCorpoNoticias` does not end here: its
  // first bytes go on to the parser.
  if (!answer->complete) {
    return std::unexpected(answer->error.empty() ? "a leitura das notícias parou no meio"
                                                 : answer->error);
  }
  return noticias_do_corpo(answer->body, source.site_url);
}

}  // namespace morvala
