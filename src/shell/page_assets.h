#pragma once
// The page's files, embedded in the executable by the build as Brotli-compressed bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvala {

struct PageAsset {
  std::string_view path;  // relative to the page folder, "/"-separated
  std::string_view mime;
  std::size_t size;         // bytes once decompressed
  std::string_view packed;  // Brotli stream
};

// The table, generated at build from the page folder.
std::span<const PageAsset> page_assets();

const PageAsset* find_page_asset(std::string_view path);

// The file's bytes; nullopt if the embedded stream is damaged.
std::optional<std::string> unpack(const PageAsset& asset);

// The page's Content-Security-Policy, sent with every embedded file.
extern const std::string_view kContentPolicy;

// The origin the page is served from; every other address stays out of the launcher's view.
inline constexpr std::string_view kPageOrigin = "morvala://app/";

struct PageResponse {
  int status = 404;  // 200 or 404
  std::string mime;
  std::string content_policy;
  std::string body;
};

// The answer to a request for `uri` under kPageOrigin: the embedded file ("index.html" for the
// bare origin) with the content policy, or 404 for anything else.
PageResponse serve_page_file(std::string_view uri);

}  // namespace morvala
