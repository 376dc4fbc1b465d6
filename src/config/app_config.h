#pragma once
// AppConfig: the launcher's fixed settings, read once from the TOML text embedded at build.
//
// The process entry parses and validates the embedded text once (`embedded_app_config`) and hands
// the read-only record to the launcher's context, which every command and thread reads. A faulty
// text can only come from a faulty build; start-up reports it before anything else runs.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvala {

struct AppConfig {
  struct Launcher {
    std::string nome;
  } launcher;
  struct Site {
    std::string url;  // https, without trailing "/"
  } site;
  struct Servidor {
    std::string host;
    std::uint16_t porta = 0;
    std::string senha;
    std::string masterlist;
  } servidor;
  struct Noticias {
    std::string url;  // empty: news switched off
  } noticias;
  struct Comunidade {
    std::string discord;
  } comunidade;
  struct Cliente {
    std::string pasta;
    std::string loader;
    std::string dll;
    std::string esquema;
    struct Download {
      std::string url;
      std::string sha256;  // 64 lower-case hexadecimal digits
      std::uint64_t tamanho = 0;
      std::string raiz;
    } download;
  } cliente;
};

// Parses and validates a configuration text; the error is the message to report.
std::expected<AppConfig, std::string> parse_app_config(std::string_view text);

// The embedded configuration of this build (defined by the generated embedded_config.cpp).
extern const std::string_view kEmbeddedConfig;

// The embedded configuration, parsed and checked once per process (concurrent first callers
// wait for the one parse); start-up reads the error from here to report it.
const std::expected<AppConfig, std::string>& embedded_app_config();

}  // namespace morvala
