#pragma once
#include <expected>
#include <string>

namespace morvala {

// Hands an address to the desktop's default handler (the system browser for https).
// The error is the system's description.
std::expected<void, std::string> open_url_in_system_browser(const std::string& url);

}  // namespace morvala
