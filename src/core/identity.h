#pragma once
// The launcher's identity as the desktop sees it.
#include <string_view>

namespace morvala {

inline constexpr std::string_view kProductName = "Morvala";
inline constexpr std::string_view kVersion = MORVALA_VERSION;  // from the build
// Reverse-domain identifier of the community's domain; the single-instance guard keys on it.
inline constexpr std::string_view kApplicationId = "br.com.morvala.launcher";

}  // namespace morvala
