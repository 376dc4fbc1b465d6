#pragma once
// The launcher's self-update: find a newer version in the release manifest, download its
// installer into a private folder, verify the installer's minisign signature against the key
// this build carries, and start it. Nothing that failed verification is ever started.
//
// Both steps are blocking and use the process's HTTP agent; they keep no state between calls, so
// an install checks the manifest again. Errors are Portuguese texts for the player.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "platform/http_agent.h"

namespace morvala {

// Fixed at build time (MORVALA_UPDATE_ENDPOINT, MORVALA_UPDATE_PUBKEY).
struct UpdateSettings {
  // The release manifest's https address; empty: `default_update_endpoint` of the client
  // download address.
  std::string endpoint;
  // Base64 of the minisign public key file's text (its comment line and key line): 152
  // characters for a key file minisign wrote. Empty: every check fails, saying so.
  std::string public_key;
};

// The origin (scheme, host and port) of `download_url` followed by "/launcher/latest.json".
std::string default_update_endpoint(std::string_view download_url);

// `settings` with its endpoint filled in from `download_url` when it is empty.
UpdateSettings with_default_endpoint(UpdateSettings settings, std::string_view download_url);

// The time allowed for the manifest request, from the start to the last byte.
inline constexpr std::chrono::seconds kUpdateRequestTimeout{20};
// The largest manifest read, and the largest installer downloaded.
inline constexpr std::size_t kMaxManifest = 1024 * 1024;
inline constexpr std::uint64_t kMaxInstaller = 1024ull * 1024 * 1024;

// A newer version the manifest offers for this platform.
struct UpdateOffer {
  std::string versao;     // the manifest's version
  std::string atual;      // the running launcher's version
  std::string url;        // the installer's address
  std::string signature;  // base64 of its .minisig text, as published
};

// No offer when the manifest's version is not greater than `current_version`; the error when
// the key is missing or invalid, or the manifest cannot be fetched or read.
std::expected<std::optional<UpdateOffer>, std::string> check_for_update(
    HttpAgent& agent, const UpdateSettings& settings, std::string_view current_version);

struct InstallSteps {
  // The private folder the installer is saved in (emptied first).
  std::filesystem::path folder;
  // After each piece of the installer received: bytes so far, announced length if any.
  std::function<void(std::uint64_t feito, std::optional<std::uint64_t> total)> progress;
  // Starts the verified installer (detached, in passive mode); the error is the system's.
  std::function<std::expected<void, std::string>(const std::filesystem::path& installer)> start;
  // A dropped download waits on this clock (none: the system's) before resuming with Range,
  // up to three times; `waiting` is told each wait as it begins, and whether no attempt has had an
  // answer from the host yet (no connection was ever made).
  Clock* clock = nullptr;
  std::function<void(std::uint64_t feito, std::optional<std::uint64_t> total,
                     std::chrono::seconds wait, bool never_connected)>
      waiting;
  // Ends the download, or a wait before resuming, at once.
  std::stop_token stop;
};

// Downloads, verifies and starts the offered installer. The error is the fragment that follows
// "Não foi possível atualizar o launcher: ".
std::expected<void, std::string> install_update(HttpAgent& agent, const UpdateSettings& settings,
                                                const UpdateOffer& offer,
                                                const InstallSteps& steps);

}  // namespace morvala
