/*
 * Turns the manifest's JSON text into a ReleaseManifest, checking version, notes, date and
 * platforms in that order. A failure at the top level ends the read with its reason, so a document
 * with several faults reports the first one met. Platform entries go through their own reader, and
 * its outcome, good or bad, is stored in the map.
 */
#include "atualizacao/manifest.h"

#include "core/json.h"

namespace morvala {

namespace {

// An optional text member: absent or null reads as "".
std::expected<std::string, std::string> optional_text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected(std::string("\"") + name + "\" não é um texto");
  return it->get<std::string>();
}

std::expected<PlatformRelease, std::string> read_platform(const std::string& name,
                                                          const json& entry) {
  const std::string where = "a plataforma \"" + name + "\"";
  if (!entry.is_object()) return std::unexpected(where + " não é um objeto");
  const auto url = entry.find("url");
  if (url == entry.end() || !url->is_string()) {
    return std::unexpected(where + " não tem \"url\"");
  }
  const std::string address = url->get<std::string>();
  if (!address.starts_with("https://") || address.size() == 8) {
    return std::unexpected(where + " tem um endereço que não é https");
  }
  const auto signature = entry.find("signature");
  if (signature == entry.end() || !signature->is_string() ||
      signature->get<std::string>().empty()) {
    return std::unexpected(where + " não tem \"signature\"");
  }
  return PlatformRelease{.url = address, .signature = signature->get<std::string>()};
}

}  // namespace

std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view text) {
  const auto document = parse_json(text);
  if (!document || !document->is_object()) return std::unexpected("não é um objeto JSON");
  ReleaseManifest manifest;

  const auto version = document->find("version");
  if (version == document->end() || !version->is_string()) {
    return std::unexpected("falta \"version\"");
  }
  manifest.version = version->get<std::string>();
  const auto semver = parse_semver(manifest.version);
  if (!semver) {
    return std::unexpected("\"" + manifest.version + "\" não é uma versão semântica");
  }
  manifest.semver = *semver;

  auto notes = optional_text(*document, "notes");
  if (!notes) return std::unexpected(notes.error());
  manifest.notes = std::move(*notes);
  auto pub_date = optional_text(*document, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  manifest.pub_date = std::move(*pub_date);

  const auto platforms = document->find("platforms");
  if (platforms == document->end() || !platforms->is_object()) {
    return std::unexpected("falta \"platforms\"");
  }
  for (const auto& [name, entry] : platforms->items()) {
    // The result is stored without being looked at: an error becomes the map's value for that name
    // instead of ending the read. An empty object leaves the map empty and is still a manifest.
    manifest.platforms.emplace(name, read_platform(name, entry));
  }
  return manifest;
}

}  // namespace morvala
