/*
 * Finds crash folders under the given roots and turns them into the entries of a list. Listing
 * filters each root's entries by id, kind and presence of a dump, reads the error message, then
 * sorts and cuts the result. Looking up one folder applies the same id rule and root order.
 * Nothing is kept between calls.
 */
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

// Whether the folder lists at least one dump file; an unreadable folder holds none.
bool has_dump(const std::filesystem::path& folder) {
  const auto entries = list_folder(folder);
  return entries && std::ranges::any_of(*entries, [](const FolderEntry& entry) {
           return is_dump_name(utf8_lossy(entry.name));
         });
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
  std::vector<CrashEntry> found;
  std::set<std::string, std::less<>> taken;
  for (const auto& raiz : raizes) {
    const auto entries = list_folder(raiz);
    if (!entries) continue;
    for (const FolderEntry& entry : *entries) {
      std::string id = utf8_lossy(entry.name);
      // The name and kind are tested first, as has_dump has to list the folder.
      if (!crash_id_valido(id) || entry.kind != EntryKind::folder) continue;
      if (!has_dump(entry.path)) continue;
      // Claims the id only after the dump check: a folder without a dump in an earlier root must
      // not hide a real crash of the same id in a later one.
      if (!taken.insert(id).second) continue;
      // Negative times become 0 before the cast; unsigned, they would wrap to huge values and sort
      // as newest.
      found.push_back(CrashEntry{
          .id = id,
          .quando = entry.written_ms > 0 ? static_cast<std::uint64_t>(entry.written_ms) : 0,
          .erro = read_erro(entry.path),
          .enviado = sent.contains(id),
      });
    }
  }
  // Stable, so crashes with equal times stay in the order they were found; the cut must follow the
  // sort to drop the oldest ones.
  std::ranges::stable_sort(found, std::ranges::greater{}, &CrashEntry::quando);
  if (found.size() > kMaxCrashes) found.resize(kMaxCrashes);
  return found;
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
