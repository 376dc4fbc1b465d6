#include "servidor/server_list.h"

#include <algorithm>

#include "core/text.h"
#include "platform/files.h"
#include "site/site_client.h"

namespace morvala {

namespace {

constexpr std::size_t kMaxFromFile = 16;
// Far above any real list; a larger file is not ours.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<ServerEntry> valid_entries(const json& array, std::string_view suffix) {
  std::vector<ServerEntry> entries;
  for (const json& value : array) {
    if (auto entry = ler_entrada(value, suffix)) entries.push_back(std::move(*entry));
  }
  return entries;
}

bool has_principal(const std::vector<ServerEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.id == "principal") return true;
  }
  return false;
}

}  // namespace

void to_json(json& out, const ServerEntry& entry) {
  out = json{{"id", entry.id},
             {"nome", entry.nome},
             {"host", entry.host},
             {"porta", entry.porta},
             {"teste", entry.teste}};
}

std::optional<ServerEntry> ler_entrada(const json& value, std::string_view host_suffix) {
  if (!value.is_object()) return std::nullopt;
  const auto id = value.find("id");
  if (id == value.end() || !id->is_string() || !valid_id(id->get_ref<const std::string&>())) {
    return std::nullopt;
  }
  const auto host_value = value.find("host");
  if (host_value == value.end() || !host_value->is_string()) return std::nullopt;
  std::string host = ascii_lower(host_value->get<std::string>());
  if (host.size() > 253 || !host.ends_with(host_suffix)) return std::nullopt;
  for (const char c : host) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
      return std::nullopt;
    }
  }
  const auto porta = value.find("porta");
  if (porta == value.end() || !(porta->is_number_unsigned() || porta->is_number_integer())) {
    return std::nullopt;
  }
  const auto port = porta->get<std::int64_t>();
  if (port < 1 || port > 65535) return std::nullopt;

  ServerEntry entry;
  entry.id = id->get<std::string>();
  entry.host = std::move(host);
  entry.porta = static_cast<std::uint16_t>(port);
  const auto nome = value.find("nome");
  entry.nome = nome != value.end() && nome->is_string()
                   ? utf8_prefix(nome->get_ref<const std::string&>(), 40)
                   : entry.id;
  const auto teste = value.find("teste");
  entry.teste =
      teste != value.end() && teste->is_boolean() ? teste->get<bool>() : entry.id != "principal";
  return entry;
}

ServerListState::ServerListState(Settings settings) : settings_(std::move(settings)) {}

void ServerListState::fill() {
  if (filled_) return;
  filled_ = true;
  lista_ = {settings_.padrao};
  if (const auto text = read_own_file(settings_.folder / "servidores.json", kMaxFileSize)) {
    const auto parsed = parse_json(*text);
    if (parsed && parsed->is_array()) {
      auto entries = valid_entries(*parsed, settings_.host_suffix);
      if (entries.size() > kMaxFromFile) entries.resize(kMaxFromFile);
      if (has_principal(entries)) lista_ = std::move(entries);
    }
  }
  escolhido_ = "principal";
  if (const auto text = read_own_file(settings_.folder / "servidor.txt", kMaxFileSize)) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto start = text->find_first_not_of(kSpace);
    const auto end = text->find_last_not_of(kSpace);
    const std::string id = start == std::string::npos ? "" : text->substr(start, end - start + 1);
    if (valid_id(id)) escolhido_ = id;
  }
}

void ServerListState::guardar_lista() {
  std::error_code ec;
  std::filesystem::create_directories(settings_.folder, ec);
  if (ec) return;
  (void)replace_file(settings_.folder / "servidores.json", dump_json(json(lista_)));
}

void ServerListState::guardar_escolha() {
  std::error_code ec;
  std::filesystem::create_directories(settings_.folder, ec);
  if (ec) return;
  (void)replace_file(settings_.folder / "servidor.txt", escolhido_);
}

ServerEntry ServerListState::atual() {
  for (const auto& entry : lista_) {
    if (entry.id == escolhido_) return entry;
  }
  return lista_.empty() ? settings_.padrao : lista_.front();
}

ServerEntry ServerListState::servidor_atual() {
  std::lock_guard lock(mutex_);
  fill();
  return atual();
}

std::vector<ServerEntry> ServerListState::lista_de_servidores() {
  std::lock_guard lock(mutex_);
  fill();
  return lista_;
}

std::string ServerListState::com_servidor(std::string_view caminho) {
  std::lock_guard lock(mutex_);
  fill();
  std::string path(caminho);
  if (escolhido_ == "principal") return path;
  path += path.find('?') == std::string::npos ? '?' : '&';
  return path + "servidor=" + percent_encode(escolhido_);
}

void ServerListState::aplicar_lista_do_site(const json& servidores, const json& servidor) {
  if (!servidores.is_array()) return;
  auto nova = valid_entries(servidores, settings_.host_suffix);
  if (nova.empty()) return;
  std::string escolha = nova.front().id;
  if (servidor.is_string()) {
    for (const auto& entry : nova) {
      if (entry.id == servidor.get_ref<const std::string&>()) escolha = entry.id;
    }
  }
  std::lock_guard lock(mutex_);
  fill();
  if (nova != lista_) {
    lista_ = std::move(nova);
    guardar_lista();
  }
  if (escolha != escolhido_) {
    escolhido_ = std::move(escolha);
    guardar_escolha();
  }
}

void ServerListState::atualizar_lista_publica(SiteClient& site) {
  {
    std::lock_guard lock(refresh_mutex_);
    const auto now = settings_.clock->now();
    if (ultima_atualizacao_ &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *ultima_atualizacao_).count() <=
            59) {
      return;
    }
    ultima_atualizacao_ = now;
  }
  const auto answer = site.request(Method::get, "/v0/servidores.json", std::nullopt, false);
  if (!answer || !answer->is_object()) return;
  const auto servidores = answer->find("servidores");
  if (servidores == answer->end() || !servidores->is_array()) return;
  std::vector<ServerEntry> publica;
  for (auto& entry : valid_entries(*servidores, settings_.host_suffix)) {
    if (!entry.teste && publica.size() < kMaxFromFile) publica.push_back(std::move(entry));
  }
  if (!has_principal(publica)) return;

  std::lock_guard lock(mutex_);
  fill();
  std::vector<ServerEntry> merged = publica;
  for (const auto& known : lista_) {
    const bool listed = std::any_of(publica.begin(), publica.end(),
                                    [&](const ServerEntry& e) { return e.id == known.id; });
    if (known.teste && !listed) merged.push_back(known);
  }
  if (merged == lista_) return;
  lista_ = std::move(merged);
  guardar_lista();
}

std::expected<ServerEntry, CommandError> ServerListState::escolher(const std::string& id) {
  std::lock_guard lock(mutex_);
  fill();
  for (const auto& entry : lista_) {
    if (entry.id == id) {
      escolhido_ = id;
      guardar_escolha();
      return entry;
    }
  }
  return std::unexpected(erro_launcher("Servidor desconhecido."));
}

HostCache::HostCache(Resolver resolver) : resolver_(std::move(resolver)) {}

std::string HostCache::resolver_host(const std::string& host, std::uint16_t porta) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = cache_.find(host); it != cache_.end()) return it->second;
  }
  const auto address = resolver_(host, porta);
  if (!address) return host;
  std::lock_guard lock(mutex_);
  cache_[host] = *address;
  return *address;
}

}  // namespace morvala
