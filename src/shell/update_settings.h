#pragma once
// The self-update's settings this executable was built with (MORVALA_UPDATE_ENDPOINT and
// MORVALA_UPDATE_PUBKEY), defined by a source the build generates for each executable.
#include <string>
#include <string_view>

#include "atualizacao/updater.h"

namespace morvala {

extern const std::string_view kUpdateEndpoint;   // empty: beside the client download
extern const std::string_view kUpdatePublicKey;  // empty: the update check fails, saying so

inline UpdateSettings built_update_settings() {
  return UpdateSettings{.endpoint = std::string(kUpdateEndpoint),
                        .public_key = std::string(kUpdatePublicKey)};
}

}  // namespace morvala
