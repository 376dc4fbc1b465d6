#pragma once
// AppConfig: the launcher's fixed settings, read once from the TOML text embedded at build.
//
// `app_config()` parses and validates the embedded text on first use under a once-only guard and
// returns the same read-only record to every thread afterwards. A faulty text can only come from
// a faulty build; `parse_app_config` lets the start-up code report it before anything else runs.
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

// The embedded configuration, parsed and checked once per process; start-up reads the error
// from here to report it before anything else runs.
const std::expected<AppConfig, std::string>& embedded_app_config();

// The process-wide record built from kEmbeddedConfig. If the text is faulty the process stops
// with the message on the standard error stream and exit code 1 (start-up checks it first, so
// the player sees a dialog instead).
const AppConfig& app_config();

}  // namespace morvala
