#pragma once
// The release manifest ("latest.json") the file host publishes for the launcher:
//
//   {"version": "0.6.0", "notes": "...", "pub_date": "2025-05-01T12:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://...", "signature": "..."},
//                  "linux-x86_64":   {"url": "https://...", "signature": "..."}}}
//
// `version` is a semantic version; `notes` and `pub_date` are optional texts; each platform names
// its installer's https address and `signature`, the base64 of the whole text of the installer's
// minisign signature file. A malformed platform entry spoils only that platform: it is kept with
// the reason, so another platform's launcher still reads its own. The reader is a pure function
// over the document's text.
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "atualizacao/semver.h"

namespace morvala {

struct PlatformRelease {
  std::string url;
  std::string signature;  // base64 of the .minisig file's text, as published
};

struct ReleaseManifest {
  std::string version;
  SemVer semver;
  std::string notes;
  std::string pub_date;
  // Each platform's release, or why its entry is not one (a Portuguese fragment).
  std::map<std::string, std::expected<PlatformRelease, std::string>, std::less<>> platforms;
};

// The manifest, or why the text is not one (a Portuguese fragment).
std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view text);

}  // namespace morvala
