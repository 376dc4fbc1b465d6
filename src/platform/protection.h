#pragma once
// Protection of small secrets for the current user on this machine (the launcher key).
//
// On Linux: AES-256-GCM under a 32-byte key kept in the user's config folder
// ($XDG_CONFIG_HOME or ~/.config, then "Morvala/chave-local"), a file only that user can read
// (0600, folder 0700), created by the first `protect`. `entropy` is bound to the blob as
// associated data. A blob made by another user or on another machine (another key file), made
// with other entropy, or damaged, does not open.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

// The blob for `plaintext`; the error is a short description of what failed.
std::expected<std::string, std::string> protect_for_user(std::string_view plaintext,
                                                         std::string_view entropy);

// The plaintext, or nothing when the blob does not open.
std::optional<std::string> unprotect_for_user(std::string_view blob, std::string_view entropy);

}  // namespace morvala
