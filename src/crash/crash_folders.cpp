#include "crash/crash_folders.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "crash/trim.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace morvala {

namespace {

// The largest `CrashUserData.json` read; the reporter writes a few kilobytes.
constexpr std::size_t kMaxCrashUserData = 4 * 1024 * 1024;

// Changes ASCII letters only, leaving the bytes of UTF-8 characters untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_dump_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  // ".gzip" counts only after ".dmp": "dump.gzip" is no dump.
  return lower.ends_with(".dmp") || lower.ends_with(".dmp.gzip") || lower.ends_with(".runtime-xml");
}

// Whether the folder lists at least one dump file; an unreadable folder holds none. The listing
// stops at the first dump, and holds one entry at a time whatever the folder holds.
bool has_dump(const std::filesystem::path& folder) {
  bool found = false;
  (void)visit_folder(folder, [&](const FolderEntry& entry) {
    found = is_dump_name(utf8_lossy(entry.name));
    return !found;
  });
  return found;
}

// Whether `folder`, found under a crash root, is a crash: named by a valid id, a folder itself
// (not a link), holding a dump.
bool is_crash(const std::string& id, EntryKind kind, const std::filesystem::path& folder) {
  return crash_id_valido(id) && kind == EntryKind::folder && has_dump(folder);
}

std::optional<std::string> read_erro(const std::filesystem::path& folder) {
  const auto text = read_own_file(folder / "CrashUserData.json", kMaxCrashUserData);
  if (!text) return std::nullopt;
  return erro_do_crash(*text);
}

}  // namespace

void to_json(json& out, const CrashEntry& entry) {
  // A missing message is written as null, so the "erro" member is present either way.
  out = json{{"id", entry.id},
             {"quando", entry.quando},
             {"erro", entry.erro ? json(*entry.erro) : json(nullptr)},
             {"enviado", entry.enviado}};
}

bool crash_id_valido(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  // With no dot, slash, backslash or colon allowed, a valid id joined to a root names a direct
  // child of it.
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::vector<std::filesystem::path> pastas_de_crash(const Environment& env) {
  const auto local = env("LOCALAPPDATA");
  if (!local) return {};
  const std::filesystem::path jogo = path_from_utf8(*local) / "Hogwarts Legacy";
  return {jogo / "ArcaneMP" / "Saved" / "Crashes", jogo / "HogwartsMP" / "Saved" / "Crashes"};
}

std::optional<std::string> erro_do_crash(std::string_view crash_user_data) {
  const auto document = parse_json(crash_user_data);
  if (!document || !document->is_object()) return std::nullopt;
  const auto it = document->find("ErrorMessage");
  if (it == document->end() || !it->is_string()) return std::nullopt;
  // Trimmed before the cut, so leading spaces do not use up the 120 characters.
  const std::string_view message = trim_whitespace(it->get_ref<const std::string&>());
  if (message.empty()) return std::nullopt;
  return utf8_prefix(message, kMaxErro);
}

std::vector<CrashEntry> listar_crashes(const std::vector<std::filesystem::path>& raizes,
                                       const std::vector<std::string>& enviados) {
  const std::set<std::string, std::less<>> sent(enviados.begin(), enviados.end());
  // The newest crashes so far, newest first (ties in the order found), never more than the
  // dialog shows: a root of any size is walked with this much in memory.
  struct Found {
    CrashEntry crash;
    std::filesystem::path folder;
  };
  std::vector<Found> found;
  for (std::size_t r = 0; r < raizes.size(); ++r) {
    (void)visit_folder(raizes[r], [&](const FolderEntry& entry) {
      const std::uint64_t quando =
          entry.written_ms > 0 ? static_cast<std::uint64_t>(entry.written_ms) : 0;
      const auto place = std::ranges::find_if(
          found, [&](const Found& kept) { return kept.crash.quando < quando; });
      // Older than every crash kept, and those fill the list: not looked into.
      if (place == found.end() && found.size() >= kMaxCrashes) return true;
      std::string id = utf8_lossy(entry.name);
      if (!is_crash(id, entry.kind, entry.path)) return true;
      // The first root wins for an id found twice.
      for (std::size_t before = 0; before < r; ++before) {
        const std::filesystem::path earlier = raizes[before] / entry.path.filename();
        if (is_crash(id, entry_kind(earlier).value_or(EntryKind::other), earlier)) return true;
      }
      found.insert(place,
                   Found{.crash = {.id = std::move(id), .quando = quando}, .folder = entry.path});
      if (found.size() > kMaxCrashes) found.pop_back();
      return true;
    });
  }
  // Only the crashes listed have their files read.
  std::vector<CrashEntry> listed;
  for (Found& kept : found) {
    kept.crash.erro = read_erro(kept.folder);
    kept.crash.enviado = sent.contains(kept.crash.id);
    listed.push_back(std::move(kept.crash));
  }
  return listed;
}

std::optional<std::filesystem::path> pasta_do_crash(
    const std::vector<std::filesystem::path>& raizes, std::string_view id) {
  // Checked before any path is built from the id.
  if (!crash_id_valido(id)) return std::nullopt;
  for (const auto& raiz : raizes) {
    // The entry itself: a link or junction in a crash's place is never entered.
    const std::filesystem::path pasta = raiz / std::string(id);
    // A file or link of that name does not end the search; the next root is still tried.
    if (entry_kind(pasta) == EntryKind::folder) return pasta;
  }
  return std::nullopt;
}

}  // namespace morvala
