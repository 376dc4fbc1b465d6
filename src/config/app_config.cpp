/*
 * Turns TOML text into a checked AppConfig or a single error message. Every key is first read
 * through a Reader that remembers only its first fault, so the reads need no test of their own and
 * one check follows them all. Only then are the integers unwrapped, the site address and the hash
 * normalised, and the values checked one after another, the first failure being returned. Syntax
 * and Reader faults carry the kInvalido prefix; the later value checks return their own text
 * without it.
 */
#include "config/app_config.h"

#include <toml++/toml.h>

#include <limits>
#include <optional>

namespace morvala {

namespace {

constexpr std::string_view kInvalido = "launcher.toml embutido inválido";

// Reads typed keys out of the parsed text, keeping the first problem as the reader's description.
class Reader {
 public:
  explicit Reader(const toml::table& root) : root_(root) {}

  // A fault returns the same empty string as a key set to "", so only error() tells them apart.
  std::string text(std::string_view table, std::string_view key) {
    const toml::node* node = find(table, key);
    if (!node) return {};
    if (const auto* s = node->as_string()) return s->get();
    fail(std::string(table) + "." + std::string(key) + " precisa ser um texto");
    return {};
  }

  // Accepts 0 to max inclusive. Each nullopt goes with a recorded fault, which lets the caller
  // dereference the result once error() is known to be empty.
  std::optional<std::int64_t> integer(std::string_view table, std::string_view key,
                                      std::int64_t max) {
    const toml::node* node = find(table, key);
    if (!node) return std::nullopt;
    const auto* i = node->as_integer();
    if (!i) {
      fail(std::string(table) + "." + std::string(key) + " precisa ser um número inteiro");
      return std::nullopt;
    }
    // Checked before any narrowing: 70000 cast to 16 bits would otherwise become port 4464.
    if (i->get() < 0 || i->get() > max) {
      fail(std::string(table) + "." + std::string(key) + " fora do intervalo de 0 a " +
           std::to_string(max));
      return std::nullopt;
    }
    return i->get();
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // The table is a dotted path, so "cliente.download" reaches the nested table, while the key is
  // looked up as one plain name in it.
  const toml::node* find(std::string_view table, std::string_view key) {
    const toml::node* node = root_.at_path(table).node();
    if (!node || !node->is_table()) {
      fail("falta a tabela [" + std::string(table) + "]");
      return nullptr;
    }
    const toml::node* value = node->as_table()->get(key);
    if (!value) fail("falta a chave " + std::string(table) + "." + std::string(key));
    return value;
  }

  // Later faults are dropped: a missing [servidor] fails for each of its keys but is reported
  // once.
  void fail(std::string description) {
    if (!error_) error_ = std::move(description);
  }

  // Borrowed, so the parsed table must outlive the Reader and the node pointers find returns.
  const toml::table& root_;
  std::optional<std::string> error_;
};

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// ASCII letters, digits, "-" and "." only, so the bytes of an accented letter fail. An empty host
// passes, as the loop never runs.
bool host_valido(std::string_view host) {
  for (unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Upper-case digits fail here, so the caller lower-cases the hash first.
bool sha256_valido(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::expected<AppConfig, std::string> parse_app_config(std::string_view text) {
  toml::table root;
  // The parser reports syntax errors by throwing; they become an ordinary error value here.
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(std::string(kInvalido) + ": " + std::string(e.description()));
  }

  Reader r(root);
  AppConfig c;
  c.launcher.nome = r.text("launcher", "nome");
  c.site.url = r.text("site", "url");
  c.servidor.host = r.text("servidor", "host");
  const auto porta = r.integer("servidor", "porta", std::numeric_limits<std::uint16_t>::max());
  c.servidor.senha = r.text("servidor", "senha");
  c.servidor.masterlist = r.text("servidor", "masterlist");
  c.noticias.url = r.text("noticias", "url");
  c.comunidade.discord = r.text("comunidade", "discord");
  c.cliente.pasta = r.text("cliente", "pasta");
  c.cliente.loader = r.text("cliente", "loader");
  c.cliente.dll = r.text("cliente", "dll");
  c.cliente.esquema = r.text("cliente", "esquema");
  c.cliente.download.url = r.text("cliente.download", "url");
  c.cliente.download.sha256 = r.text("cliente.download", "sha256");
  const auto tamanho =
      r.integer("cliente.download", "tamanho", std::numeric_limits<std::int64_t>::max());
  c.cliente.download.raiz = r.text("cliente.download", "raiz");
  // Must stay ahead of the two dereferences below, since porta and tamanho are empty after a
  // fault.
  if (r.error()) return std::unexpected(std::string(kInvalido) + ": " + *r.error());
  c.servidor.porta = static_cast<std::uint16_t>(*porta);
  c.cliente.download.tamanho = static_cast<std::uint64_t>(*tamanho);

  while (!c.site.url.empty() && c.site.url.back() == '/') c.site.url.pop_back();
  if (c.site.url.empty() || !starts_with(c.site.url, "https://")) {
    return std::unexpected("site.url precisa ser https");
  }
  if (!host_valido(c.servidor.host)) {
    return std::unexpected("servidor.host com caracteres inválidos");
  }
  // Zero lies within the Reader's range, so it has to be refused separately, as with tamanho
  // below.
  if (c.servidor.porta == 0) return std::unexpected("servidor.porta inválida");
  if (!starts_with(c.comunidade.discord, "https://discord.gg/") &&
      !starts_with(c.comunidade.discord, "https://discord.com/invite/")) {
    return std::unexpected("comunidade.discord precisa ser um convite https do Discord");
  }
  // Lower-cased in place, so the stored hash has one spelling whatever the text used.
  for (char& ch : c.cliente.download.sha256) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  if (!starts_with(c.cliente.download.url, "https://")) {
    return std::unexpected("cliente.download.url precisa ser https");
  }
  if (!sha256_valido(c.cliente.download.sha256)) {
    return std::unexpected("cliente.download.sha256 inválido");
  }
  if (c.cliente.download.tamanho == 0) {
    return std::unexpected("cliente.download.tamanho inválido");
  }
  return c;
}

}  // namespace morvala
