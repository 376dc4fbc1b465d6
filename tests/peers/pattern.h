#pragma once
// The pattern: deterministic bytes for test bodies that are never held in memory whole.
//
// Byte i is byte (i mod 8) of the little-endian 64-bit word mix(i / 8), mix being SplitMix64's
// finaliser, so no stretch of it repeats at a short distance: a body resumed at the wrong
// offset, or a piece written twice, no longer matches the pattern.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace morvala::test {

char pattern_byte(std::uint64_t index);
// Bytes [from, from + out.size()) of the pattern.
void fill_pattern(std::uint64_t from, std::span<char> out);
std::string pattern_bytes(std::uint64_t from, std::size_t count);

// SHA-256 of the pattern's first `size` bytes, as 64 lower-case hexadecimal digits.
std::string pattern_sha256(std::uint64_t size);
// SHA-256 of a file's bytes, as 64 lower-case hexadecimal digits ("" when it cannot be read).
std::string file_sha256(const std::filesystem::path& path);

// Writes the pattern's first `size` bytes to `path` (creating its folders), in pieces.
void write_pattern_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace morvala::test
