#pragma once
#include <string>
#include <string_view>

namespace morvala {

// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// URL-safe base64 (A-Z, a-z, 0-9, "-", "_") without padding.
std::string base64url(std::string_view bytes);

// Whether two secrets are equal, taking the same time wherever they differ (only their lengths,
// which are not secret, end the comparison early).
bool same_secret(std::string_view a, std::string_view b);

}  // namespace morvala
