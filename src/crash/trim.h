#pragma once
// Trimming of surrounding white space, as the crash texts need it (sent list lines, the game's
// error message, the player's note). Pure; safe from any thread.
#include <string_view>

namespace morvala {

// `text` without the white space at both ends: the characters Unicode calls White_Space (ASCII
// space, tab and line ends, NEL, no-break spaces, the typographic spaces, the line and paragraph
// separators, the ideographic space). Bytes that are not valid UTF-8 are never taken away.
std::string_view trim_whitespace(std::string_view text);

}  // namespace morvala
