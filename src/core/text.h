#pragma once
// Small text helpers shared by the modules: percent-encoding of URL parts, UTF-8 checks, and
// paths to and from UTF-8.
// Pure functions, safe from any thread.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvala {

// Writes every byte that is not an ASCII letter, digit, "-", ".", "_" or "~" as "%" followed by
// two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// Turns "%" followed by two hexadecimal digits into that byte; any other "%" stays as it is.
// The result is raw bytes (not checked as UTF-8).
std::string percent_decode(std::string_view text);

bool valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The first `count` characters (code points) of a valid UTF-8 text.
std::string utf8_prefix(std::string_view text, std::size_t count);

// A path from UTF-8 text, and the UTF-8 text of a path. (On Windows a narrow std::string is read
// and written in the ANSI code page, which loses every name outside it.)
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string utf8_of_path(const std::filesystem::path& path);

}  // namespace morvala
