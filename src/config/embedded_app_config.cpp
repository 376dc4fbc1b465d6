// Kept apart from the reader, so that only executables that embed a configuration need one.
#include "config/app_config.h"

namespace morvala {

const std::expected<AppConfig, std::string>& embedded_app_config() {
  // A function-local static: built once, and concurrent first callers wait for it.
  static const auto loaded = parse_app_config(kEmbeddedConfig);
  return loaded;
}

}  // namespace morvala
