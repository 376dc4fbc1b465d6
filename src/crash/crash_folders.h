#pragma once
// The game's crash reports on this computer: where the crash reporter leaves them, which
// folders are real reports, and the list the crash dialog shows.
//
// A crash is a folder directly inside one of the crash roots, named by its id, holding at least
// one dump file. Nothing found here is an error: missing roots, unreadable folders and a broken
// `CrashUserData.json` only leave entries out or fields empty. Links inside a root are neither
// followed nor taken as crash folders. Read-only; safe from any thread (an upload may append to
// the sent list meanwhile).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "platform/environment.h"

namespace morvala {

// The most crashes the dialog lists.
inline constexpr std::size_t kMaxCrashes = 15;
// The most characters of the game's error message kept.
inline constexpr std::size_t kMaxErro = 120;

struct CrashEntry {
  std::string id;
  std::uint64_t quando = 0;  // folder's last write, ms since 1970 (0 before 1970)
  std::optional<std::string> erro;
  bool enviado = false;

  friend bool operator==(const CrashEntry&, const CrashEntry&) = default;
};

// {"id", "quando", "erro" (text or null), "enviado"} in this order.
void to_json(json& out, const CrashEntry& entry);

// A crash id: 1 to 64 characters, each an ASCII letter, a digit, "_" or "-".
bool crash_id_valido(std::string_view id);

// The crash roots, in the order they are searched: the ArcaneMP client's, then the older
// client's, both under LOCALAPPDATA. None when LOCALAPPDATA is not set.
std::vector<std::filesystem::path> pastas_de_crash(const Environment& env);

// The game's error message from the text of `CrashUserData.json`: its `ErrorMessage` trimmed and
// cut to 120 characters, or nothing when the text is not such an object or the message is empty.
std::optional<std::string> erro_do_crash(std::string_view crash_user_data);

// The crashes under `raizes` (first root wins for an id found twice), newest first, at most 15;
// `enviado` tells whether the id is in `enviados`.
std::vector<CrashEntry> listar_crashes(const std::vector<std::filesystem::path>& raizes,
                                       const std::vector<std::string>& enviados);

// The folder of crash `id`: the first root under which `id` names a folder (not a link). Nothing
// when the id breaks the id rule or no root holds it.
std::optional<std::filesystem::path> pasta_do_crash(
    const std::vector<std::filesystem::path>& raizes, std::string_view id);

}  // namespace morvala
