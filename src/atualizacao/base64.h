#pragma once
// Standard base64 (RFC 4648, "+" and "/", "=" padding), decoded strictly: the text's length is a
// multiple of four, padding appears only at its end, and the bits padding leaves over are zero,
// so each byte string has exactly one accepted text.
#include <optional>
#include <string>
#include <string_view>

namespace morvala {

std::optional<std::string> decode_base64(std::string_view text);

}  // namespace morvala
