#pragma once
#include <string>
#include <string_view>

namespace morvala {

// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// URL-safe base64 (A-Z, a-z, 0-9, "-", "_") without padding.
std::string base64url(std::string_view bytes);

}  // namespace morvala
