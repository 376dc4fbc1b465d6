// The release manifest the file host publishes: an accepted one has a semantic version that
// reads back the same, and every well-formed platform an https address and a signature.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "atualizacao/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto manifest =
      morvala::read_release_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!manifest) return 0;
  const auto semver = morvala::parse_semver(manifest->version);
  if (!semver || morvala::compare_semver(*semver, manifest->semver) != 0 ||
      semver->build != manifest->semver.build) {
    __builtin_trap();
  }
  for (const auto& [name, release] : manifest->platforms) {
    if (!release) continue;  // a malformed entry spoils only its own platform
    if (!release->url.starts_with("https://") || release->url.size() <= 8 ||
        release->signature.empty()) {
      __builtin_trap();
    }
  }
  return 0;
}
