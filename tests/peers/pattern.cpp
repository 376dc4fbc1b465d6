/*
 * Generates the test pattern, and hashes or writes it and other files piece by piece, so the
 * memory used does not grow with the size. Both pattern_sha256 and write_pattern_file walk from 0
 * to `size` and ask fill_pattern for each piece by its absolute offset, so no state passes from
 * one piece to the next. The two hash functions share the context set-up and the hex output.
 */
#include "pattern.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace morvala::test {

namespace {

std::uint64_t mix(std::uint64_t word) {
  word += 0x9e3779b97f4a7c15ULL;
  word = (word ^ (word >> 30)) * 0xbf58476d1ce4e5b9ULL;
  word = (word ^ (word >> 27)) * 0x94d049bb133111ebULL;
  return word ^ (word >> 31);
}

// A multiple of 8, so pieces that start from offset 0 stay word-aligned and skip fill_pattern's
// slow head loop.
constexpr std::size_t kPiece = 1 << 20;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext new_sha256() {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 unavailable");
  }
  return context;
}

// Finalises the context, so it must be the last use of it.
std::string hex_digest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace

char pattern_byte(std::uint64_t index) {
  // Index 10 takes word mix(1) and shifts it right by 16 bits, which leaves its third byte.
  return static_cast<char>(mix(index / 8) >> (8 * (index % 8)));
}

void fill_pattern(std::uint64_t from, std::span<char> out) {
  // With from = 5 and 20 bytes, the head writes bytes 5 to 7, two words cover 8 to 23, and the
  // tail writes byte 24.
  std::size_t i = 0;
  // Unaligned head, then whole words, then the tail.
  for (; i < out.size() && (from + i) % 8 != 0; ++i) out[i] = pattern_byte(from + i);
  for (; i + 8 <= out.size(); i += 8) {
    std::uint64_t word = mix((from + i) / 8);
    for (int b = 0; b < 8; ++b, word >>= 8) out[i + b] = static_cast<char>(word);
  }
  for (; i < out.size(); ++i) out[i] = pattern_byte(from + i);
}

std::string pattern_bytes(std::uint64_t from, std::size_t count) {
  std::string bytes(count, '\0');
  fill_pattern(from, bytes);
  return bytes;
}

std::string pattern_sha256(std::uint64_t size) {
  const auto context = new_sha256();
  std::vector<char> piece(kPiece);
  for (std::uint64_t done = 0; done < size;) {
    // The minimum is taken in 64 bits and then narrowed, so a large `size` is not truncated first.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
    fill_pattern(done, std::span(piece.data(), n));
    EVP_DigestUpdate(context.get(), piece.data(), n);
    done += n;
  }
  return hex_digest(context.get());
}

std::string file_sha256(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const auto context = new_sha256();
  std::vector<char> piece(kPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually comes up short and ends the loop; gcount keeps stale buffer bytes out
    // of the hash.
    EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(in.gcount()));
  }
  return hex_digest(context.get());
}

void write_pattern_file(const std::filesystem::path& path, std::uint64_t size) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> piece(kPiece);
  for (std::uint64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - done));
    fill_pattern(done, std::span(piece.data(), n));
    out.write(piece.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace morvala::test
